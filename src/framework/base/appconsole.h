// Console output. Attributes are the 4-bit colour codes (low nibble text, high nibble
// background: 7 grey, 12 light red, 14 yellow, 15 white); on a terminal they become ANSI
// colour sequences, elsewhere the text is written plain.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdio>

// The current attribute and the width of standard output, or Default when it is no terminal.
int ConsoleTextAttribute(int Default);
int ConsoleWidth(int Default);
// Writes a line end.
void ConsoleNewLine();
// The terminal's scroll-back cannot be sized from here: nothing happens.
void ConsoleEnsureHeight(int MinLines, int MaxLines);
// Under the console lock: control characters other than tab, CR and LF become "_"; an error
// code that is coloured as an error sets attribute 12; an Attributes >= 0 is set; a Column
// >= 0 moves the cursor to that column of the current row; the text is written; with
// aNewLine a line end follows unless the column plus the text's length equals the width.
// Afterwards the attribute becomes 15 while F12 is down, 14 after an error text, else the
// remembered one.
void ConsoleWriteText(QStringView Text, int ErrCode, int Attributes, int Column, bool aNewLine);
void ConsoleWriteLn(QStringView Text, int ErrCode = 0, int Attributes = -1, int Column = -1);
// The status sink: the terminal's title becomes Text (followed by "|" and the former title
// with fAppendOld), cut to 150 characters.
void ConsoleSetTitle(QStringView Text, bool fAppendOld);
QString ConsoleTitle();

// Where the console writes (standard output unless redirected, tests).
void SetConsoleStream(FILE *Stream);
