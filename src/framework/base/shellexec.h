// Starting documents and programs the way the desktop does, the program associated with a file
// type, the system's special folders and the search for a file in the standard folders.
#pragma once

#include "framework/base/appkeys.h"

#include <QString>
#include <QStringView>

// The folder of a special-folder number (CSIDL) with a trailing "/"; empty when it has no
// counterpart here.
void GetSpecialFolder(int CSIDL, QString &Dir);
// Verb "open" (or empty), "edit" or "explore": a program file is started with Params (split
// by the Windows command-line rules) in Dir; anything else (document, folder, URL) is opened
// with xdg-open. Other verbs have no counterpart and answer False. Wnd and ShowCmd are not used.
bool ShellExecuteVerb(HWND Wnd, QStringView FileName, QStringView Verb, QStringView Params,
                      QStringView Dir, int ShowCmd);
// The file name unquoted first; the verb defaults to "open".
bool ShellOpenFile(HWND Wnd, QStringView FileName, QStringView Verb = {}, QStringView Params = {},
                   QStringView Dir = {});
// The program the desktop associates with the extension (without dot); empty when none.
void FindAssociatedExe(QStringView Ext, QString &ExePath);
// Starts the program associated with "html" with the file as its argument; False when there
// is none.
bool OpenHtmlFile(QStringView FileName);
// The first folder holding FileName: PreferredDir, the program's "lib/" folder, the program
// folder, then the system's program and library folders; else DefaultDir normalised (empty
// when DefaultDir is empty).
void FindFileInStdDirs(QStringView FileName, QStringView PreferredDir, QStringView DefaultDir,
                       QString &Dir);
// The folder found for FileName's name (a folder given with it searched first) + the name, or
// FileName as it is when not found.
void FindFileInStdDirsPath(QStringView FileName, QString &FullName);
QString FindFileInStdDirsPath(QStringView FileName);
