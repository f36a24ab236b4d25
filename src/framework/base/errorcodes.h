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

// Ranges: codes up to cErrCodeInfo, 800..899 and 50000..59999 are information, not errors;
// 40000..49999 are errors that stay out of the error log file.
inline constexpr int32_t cErrCodeConnInfoFirst = 800;
inline constexpr int32_t cErrCodeConnInfoLast = 899;
inline constexpr int32_t cErrCodeNoErrLogFirst = 40000;
inline constexpr int32_t cErrCodeNoErrLogLast = 49999;
inline constexpr int32_t cErrCodeAppInfoFirst = 50000;
inline constexpr int32_t cErrCodeAppInfoLast = 59999;

// 0..5: no error, an information without its own text, the generic errors.
inline constexpr int32_t cErrCodeOK = 0;
inline constexpr int32_t cErrCodeInfo = 1;
inline constexpr int32_t cErrCodeGenericText = 2; // "Chyba:%s"
inline constexpr int32_t cErrCodeGeneric = 4;     // no default text

// 101..165: framework errors.
inline constexpr int32_t cErrCodeException = 101;           // "Chyba aplikace" (a caught exception)
inline constexpr int32_t cErrCodeFileNotFound = 103;        // "Soubor %s nebyl nalezen"
inline constexpr int32_t cErrCodeUserAbort = 104;           // "Přerušeno uživatelem"
inline constexpr int32_t cErrCodeFileIO = 105;              // "Chyba IO u souboru %s"
inline constexpr int32_t cErrCodeMailNotSent = 106;         // "Chyba odesílání emailu %s"
inline constexpr int32_t cErrCodeArchiveNotCreated = 107;   // "Archiv nebyl vytvořen %s"
inline constexpr int32_t cErrCodePortInit = 109;            // "Nelze inicializovat port %s"
inline constexpr int32_t cErrCodeArchiveNotExtracted = 110; // "Archiv nelze rozbalit %s"
inline constexpr int32_t cErrCodeServiceStart = 112;        // "Nelze spustit službu %s"
inline constexpr int32_t cErrCodeServiceStop = 113;         // "Nelze zastavit službu %s"
inline constexpr int32_t cErrCodeFileAccess = 114;          // "Chyba přístupu k souboru %s"
inline constexpr int32_t cErrCodeFatalText = 115;           // "Fatální chyba: %s"
inline constexpr int32_t cErrCodeBadResult = 116;           // "Chybný výsledek"
inline constexpr int32_t cErrCodeAppWaitTimeout = 117; // "Chyba Timeout při čekání na aplikaci %s"
inline constexpr int32_t cErrCodeLanguageMismatch =
    120; // "Rozdílné nastavení systémového jazyka ..."
inline constexpr int32_t cErrCodeBadObjectState = 122;      // "Chybný stav objektu %s"
inline constexpr int32_t cErrCodeCannotDeleteFolders = 123; // "Nelze mazat složky %s"
inline constexpr int32_t cErrCodeTargetFolderMissing = 125; // "Cílová složka neexistuje"
inline constexpr int32_t cErrCodeBadSeparator = 126;        // "Chybný oddělovač"
inline constexpr int32_t cErrCodeBadSyntax = 127;           // "Chybná syntaxe %s"
inline constexpr int32_t cErrCodeScriptFuncNotFound = 128;  // "Funkce %s scriptu nenalezena"
inline constexpr int32_t cErrCodeScriptEmpty = 129; // "Script je prázdný nebo soubor neexistuje"
inline constexpr int32_t cErrCodeBadData = 133;     // "Chybná data"
inline constexpr int32_t cErrCodeTransformInit = 137;    // "Nelze inicializovat transformaci (%s)"
inline constexpr int32_t cErrCodeReadNotConnected = 138; // "Chyba čtení, nepřipojen"
inline constexpr int32_t cErrCodeReadGeneral = 139;      // "Chyba čtení obecná"
inline constexpr int32_t cErrCodeReadException = 140;    // "Chyba čtení exception"
inline constexpr int32_t cErrCodeNotSupported = 141;     // "Nepodporovaná funkce"
inline constexpr int32_t cErrCodeDiskFull = 145;         // "Nedostatek místa na disku %s;"
inline constexpr int32_t cErrCodeTransformEmpty = 147; // "Transformační šablona je prázdná (%s)"
inline constexpr int32_t cErrCodeServiceInstall = 151;    // "Nelze nainstalovat službu %s"
inline constexpr int32_t cErrCodeServiceUninstall = 152;  // "Nelze odinstalovat službu %s"
inline constexpr int32_t cErrCodeServiceControl = 153;    // "Nelze ovládat službu %s"
inline constexpr int32_t cErrCodePrivilege = 154;         // "Nelze nastavit oprávnění %s"
inline constexpr int32_t cErrCodeProcessNotStarted = 155; // "Nelze spustit proces %s"
inline constexpr int32_t cErrCodeNoPrivilege = 156; // "Process nemá dostatečná oprávnění %s"
inline constexpr int32_t cErrCodeReadTooMuch = 162; // "Chyba čtení, načteno více dat"

// 601..663: XML documents, libraries and signatures.
inline constexpr int32_t cErrCodeXmlLoad = 601;       // "Chyba při načítání XML %s"
inline constexpr int32_t cErrCodeXmlNode = 602;       // "Chyba node"
inline constexpr int32_t cErrCodeXmlDataLoad = 610;   // "Chyba při načítání dat z XML %s"
inline constexpr int32_t cErrCodeXmlSort = 612;       // "Chyba seřazení XML"
inline constexpr int32_t cErrCodeBadDataDetail = 613; // "Chybná data. %s"
inline constexpr int32_t cErrCodeXslTransform = 614;  // "Chyba transofrmace %"
inline constexpr int32_t cErrCodeXslBad = 615;        // "Chybná šablona XSL transformace %s"
inline constexpr int32_t cErrCodeXslNotFound = 616;   // "Nenalezena šablona XSL transformace %s"

// 701..708: database.
inline constexpr int32_t cErrCodeSql = 701;            // "Chyba SQL příkazu"
inline constexpr int32_t cErrCodeBadColumnValue = 703; // "Chybná hodnota sloupce v tabulce %s"
inline constexpr int32_t cErrCodeNoExportImport = 704; // "V tabulce %s není umožněno ..."
inline constexpr int32_t cErrCodeCannotUpdate = 705;   // "Nelze aktualizovat"

// 801..802: connection information.
inline constexpr int32_t cErrCodeReadTimeout = 802; // "Chyba čtení, čas vypršel"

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
inline constexpr int32_t cErrCodeFileNotDeleted = 108;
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
