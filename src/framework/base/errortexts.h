// The error-text table: code -> text template ("%s" marks the detail, "\r\n" a line break).
// Built from the framework table, "QZerrors.ini" in the program folder, the application table
// and "<program>.errors.ini" in the program folder, in that order; a later row replaces an
// earlier one and an empty row removes the code. Loaded once, on first use, under a
// process-wide re-entrant lock.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// The built-in tables (Qt resources).
inline constexpr QStringView cErrorTableResource = u":/errors/qzerrors.ini";
inline constexpr QStringView cAppErrorTableResource = u":/errors/qzapperrors.ini";
// The override files beside the program: the framework one, and the program's name with this
// ending.
inline constexpr QStringView cErrorTableFileName = u"QZerrors.ini";
inline constexpr QStringView cAppErrorTableFileExt = u".errors.ini";

// Merges the four sources into the table (without clearing it) and marks it loaded.
void LoadErrorTexts();
// The code's text, else the major code's text (dotted codes), else "%s" with a detail or
// "Neznámá chyba %s" without one. Loads the table first when needed.
QString GetErrorTemplate(int32_t Code, QStringView Detail);
// The user text of an error: Detail alone for codes below 2; the template with "%s" removed
// for an empty Detail; Detail alone when it already holds the template's fixed text before or
// after "%s"; otherwise the template filled with Detail (the part after a character 30 goes to
// a second "%s").
QString ComposeErrorText(int32_t Code, QStringView Detail);
void ComposeErrorText(int32_t Code, QStringView Detail, QString &Result);
// The code as text through ParseErrCode with default 2.
QString ComposeErrorTextStr(QStringView CodeText, QStringView Detail);

// Merges one table text in the ini form into the table (what LoadErrorTexts does per source).
void MergeErrorTexts(QStringView Text);
// Drops the table and its loaded flag (framework stop); the next lookup loads it again.
void FreeErrorTexts();
