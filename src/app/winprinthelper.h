// The program as the painter of its own WIN jobs when it runs without a display
// (framework/devices/wintiskhelper.h): a headless run starts only a core application, and each
// WIN job is painted by this program started again with the helper switch, on Qt's offscreen
// platform.
#pragma once

// The helper call: the program's one argument is the helper switch.
bool IsWinPrintHelperCall(int argc, char *argv[]);
// Paints one job read from standard input; the answer goes to standard output, and anything
// else the process writes there goes to standard error instead.
int WinPrintHelperMain(int argc, char *argv[]);
// This run's WIN jobs go to helpers started from this program.
void UseWinPrintHelper();
