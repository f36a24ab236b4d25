// Small shared routines: text resources, numbers given as values or percentages, GUID texts,
// handle checks, the checksum of an ini file's lines, the daily service code and the
// process-image-name functions.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// Reads the data resource Name into Text: the bytes read through the ANSI code page, cut before
// the first character 0 with CutAtZero. Resources are looked up under Instance, a resource root
// (":/rcdata/" when empty); a Name beginning with ":/" is a full resource path. True when the
// resource exists; with ReRaise a missing or unreadable resource raises std::runtime_error instead
// of answering False.
[[nodiscard]] bool LoadRCDataText(const QString &Name, QString &Text, bool CutAtZero = true,
                                  const QString &Instance = QString(), bool ReRaise = false);

// Trimmed decimal digits (an optional "+") that fit in 64 bits unsigned, else Default.
uint64_t TextToUInt64Def(QStringView Text, uint64_t Default);
// Trimmed text, a trailing "%" removed, must be an integer. With "%" or AlwaysPercent the value
// is Offset + Base * n / 100 rounded to the nearest integer.
[[nodiscard]] bool TryStrToIntOrPercent(QStringView Text, int32_t &Value, int32_t Base,
                                        int32_t Offset = 0, bool AlwaysPercent = false);
// Every "/" becomes ":".
QString SlashToColon(QStringView Text);
// A new GUID "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; Flags bit 0 drops the braces, bit 1 gives
// lower case. Empty when none can be made.
QString NewGUIDText(int Flags = 0);
// Neither 0 nor -1.
bool HandleIsValid(intptr_t Handle);

// CRC-32 of the text's lines joined without line breaks. SkipComments drops empty lines and
// lines beginning (trimmed) with ";" or "//"; lines matching an item of SkipPatterns (masks
// separated by the character 31, case ignored) are dropped; IgnoreWhiteSpace leaves out tabs,
// spaces, CR and LF.
uint32_t LinesCRC32(QStringView Text, bool SkipComments, bool IgnoreWhiteSpace,
                    QStringView SkipPatterns = {});

// Today's eight-digit service code: the day and month digits of the local date, reversed,
// interleaved with four fixed digits. Built on demand and never stored.
QString BuildDailySuperUserCode();
// The four fixed digits of the code (a setting; "4862" until set). Only four decimal digits
// are accepted.
QString dailySuperUserCodeDigits();
[[nodiscard]] bool setDailySuperUserCodeDigits(QStringView Digits);

// The program file of a process (Process is its id). The name is copied into Buffer when it is
// shorter than Size characters; the result is its length, 0 on failure.
uint32_t GetProcessImageFileNameDyn(intptr_t Process, QString &Buffer, uint32_t Size);
// The same with Size in and out: the capacity, then the length copied. Nonzero on success.
int32_t QueryFullProcessImageNameDyn(intptr_t Process, uint32_t Flags, QString &Buffer,
                                     uint32_t &Size);
