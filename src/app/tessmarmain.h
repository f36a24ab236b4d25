// The program's run from entry to exit, shared by tessmar and tessmar-admin.
#pragma once

int TessmarMain(int argc, char *argv[]);
