// Version information of program files. Executables carry no version resource on Linux: the
// program's own file answers with the version compiled in from the build (TESSMAR_VERSION,
// Czech language, code page 1250); any other file has none.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

struct TVS_FIXEDFILEINFO
{
    uint32_t dwSignature = 0;
    uint32_t dwStrucVersion = 0;
    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
    uint32_t dwProductVersionMS = 0;
    uint32_t dwProductVersionLS = 0;
    uint32_t dwFileFlagsMask = 0;
    uint32_t dwFileFlags = 0;
    uint32_t dwFileOS = 0;
    uint32_t dwFileType = 0;
    uint32_t dwFileSubtype = 0;
    uint32_t dwFileDateMS = 0;
    uint32_t dwFileDateLS = 0;
};

constexpr uint32_t VS_FFI_SIGNATURE = 0xFEEF04BD;

class TFileVerQZ
{
public:
    // Empty: the program's own file.
    explicit TFileVerQZ(QStringView FileNameOrEmpty = {});
    ~TFileVerQZ();
    TFileVerQZ(const TFileVerQZ &) = delete;
    TFileVerQZ &operator=(const TFileVerQZ &) = delete;

    const TVS_FIXEDFILEINFO &VS_FIXEDFILEINFO();
    bool VS_FIXEDFILEINFOValid();
    // 8 hex digits, language then code page; without a translation entry the user's default
    // locale id and the ANSI code page.
    QString TranslationText() const;
    // The trimmed value at "\StringFileInfo\" + translation + "\" + QueryValue (or at QueryValue
    // itself with fParametrIsFullInfoPath); empty when missing.
    QString GetFileVersInfo(QStringView QueryValue, bool fParametrIsFullInfoPath = false) const;
    // The locale id of the translation; fLCIdDefault when none, the user's default when 0 too.
    uint32_t GetLocaleInfo(uint32_t fLCIdDefault) const;

private:
    struct Resource;
    std::unique_ptr<Resource> FBuffer; // nullptr: no version resource
    TVS_FIXEDFILEINFO fVS_FIXEDFILEINFO;
    bool fFixedRead = false;
};

uint32_t FileLocale(QStringView FileName, uint32_t fLCIdDefault);
uint32_t AppLocale(uint32_t fLCIdDefault, bool fRefresh = false);
// "major.minor.release.build" from the fixed part (unless aFromStringInfo), else or when that
// is empty the string value "FileVersion".
void GetFileVersionText(QStringView FileName, bool aFromStringInfo, QString &Version);
QString GetFileVersionText(QStringView FileName, bool aFromStringInfo = false);
// The program's version text: an override when one is set, else the own file's version
// (worked out once).
void GetAppVersionText(QString &Version);
QString GetAppVersionText();
// A version text that stands in for the program's own while set; an empty text clears it.
void SetAppVersionTextOverride(QStringView Version);
