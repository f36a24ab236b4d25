// Error codes: plain codes (101, 11013) and dotted codes "E" + major [+ "." + minor], held as
// 10000000 + major * 100 + minor; information ranges, the registered code lists and the
// "OK"/"ERR" result texts.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// The first dotted code is E000.01; every code from here on is dotted.
inline constexpr int32_t cErrCodeDottedBase = 10000000;
inline constexpr int32_t cErrCodeDottedFirst = 10000001;

// Well-known codes: generic error without a default text, generic "Chyba:%s", a caught
// exception, the user abort.
inline constexpr int32_t cErrCodeGeneric = 4;
inline constexpr int32_t cErrCodeGenericText = 2;
inline constexpr int32_t cErrCodeException = 101;
inline constexpr int32_t cErrCodeUserAbort = 104;

// A plain number, or "E" + major [+ "." + minor] (minor 0..99, else 0); Default when the
// number part is not a number, is -1, or a dotted major does not fit.
int32_t ParseErrCode(QStringView Text, int32_t Default);
// Decimal below 10000001, else "E" + major (at least 3 digits) + "." + minor (2 digits).
// fBracket gives "[" + text + "]:"; fEmptyIfOK gives an empty text for codes <= 1.
QString FormatErrCode(int32_t Code, bool fBracket, bool fEmptyIfOK);
// A dotted code's major number; any other code itself.
int32_t ErrCodeMain(int32_t Code);
int32_t ErrCodeMainFromText(QStringView Text);

// Codes <= 1, 800..899, 50000..59999 and the registered information codes.
bool IsInfoCode(int32_t Code);
bool IsUserAbortCode(int32_t Code);
// An error that goes to the error log file: not 40000..49999 and not an information code.
bool IsErrLogCode(int32_t Code);
// The main code is registered as a no-error-file code.
bool IsNoErrFileCode(int32_t Code);
// Not 0, not an information code, not registered as a no-error-colour code.
bool IsErrorColourCode(int32_t Code);

// Each registers the main code once; the lists live until the program ends.
void RegisterInfoCode(int32_t Code);
void RegisterInfoCodeStr(QStringView CodeText);
void RegisterNoErrFileCode(int32_t Code, bool fAlsoNoErrColor);
void RegisterNoErrFileCodeStr(QStringView CodeText, bool fAlsoNoErrColor);

// The result text of a code: "OK" for code 0, "ERR" for any other, then "#" and the body when
// it is not empty. The body is the (composed when fCompose) detail, after "[code]:" for an
// error code, trimmed, with "#" and "$" written as "$23" and "$24".
QString GetResultTextEx(int32_t Code, QStringView Detail, bool fCompose, bool fIncludePrefixOKERR);
// GetResultTextEx with the prefix, composed when fCompose or Detail is empty.
QString GetResultText(int32_t Code, QStringView Detail, bool fCompose);
// The number between "[" and "]" of an "ERR" reply text (Default when it is not a number); 0
// for any other text.
int32_t ResultTextErrCode(QStringView ResultText, int32_t Default);

// Codes of the command-file processor: its files, the server address and connection, the
// login, the server's replies and commands nobody knows.
inline constexpr int32_t cErrCodeFileNotFound = 103;
inline constexpr int32_t cErrCodeFileNotDeleted = 108;
inline constexpr int32_t cErrCodeFileAccess = 114;
inline constexpr int32_t cErrCodeNotLoggedIn = 11010;
inline constexpr int32_t cErrCodeCannotConnect = 11012;
inline constexpr int32_t cErrCodeNotConnected = 11013;
inline constexpr int32_t cErrCodeBadPort = 14001;
inline constexpr int32_t cErrCodeBadIPAddress = 14002;
inline constexpr int32_t cErrCodeServerReplyError = 14005;
inline constexpr int32_t cErrCodeUnknownCommand = 14006;
inline constexpr int32_t cErrCodeBadServerAddress = 16016;
inline constexpr int32_t cErrCodeWrongClientType = 16017;
inline constexpr int32_t cErrCodeLoginRefused = 40004;
inline constexpr int32_t cErrCodeNoLoginRight = 50005;
