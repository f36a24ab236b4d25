/*
 * Works out version texts and locale ids of program files. A TFileVerQZ object fills a version
 * resource in memory when the file asked about is the running program and holds none for another
 * file, so its queries then end in empty texts or default locales. The free functions build a
 * short-lived object for each question. Answers about the program itself are kept in one cache
 * shared by all threads under its lock, where an override text goes before the computed version.
 */
#include "fileversion.h"

#include "framework/base/appidentity.h"
#include "framework/base/localestartup.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QFileInfo>
#include <QHash>

#include <mutex>

using namespace Qt::StringLiterals;

#ifndef TESSMAR_VERSION
#define TESSMAR_VERSION "0.0.0"
#endif

namespace {

constexpr uint16_t langCzech = 0x0405;
constexpr uint16_t codePageAnsi = 1250;

// Compares canonical paths, so a symbolic link to the program counts as the program. A missing
// file has an empty canonical path and matches nothing, not even another missing file.
bool sameFile(QStringView a, const QString &b)
{
    const QString ca = QFileInfo(nativePath(a)).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

bool isOwnProgram(QStringView FileName)
{
    return FileName.isEmpty() || sameFile(FileName, AppExeName()) ||
           sameFile(FileName, QFileInfo(runningProgramFile()).canonicalFilePath());
}

// Each field is read and written only with lock held. The lock is not recursive, so code that runs
// under it must not call GetAppVersionText or AppLocale again.
struct AppVersionCache
{
    std::mutex lock;
    bool computed = false;
    QString version;
    QString override;
    bool localeComputed = false;
    uint32_t locale = 0;
};

AppVersionCache &appCache()
{
    static AppVersionCache cache;
    return cache;
}

} // namespace

// The version resource the build gives the program's own file.
struct TFileVerQZ::Resource
{
    TVS_FIXEDFILEINFO fixed;
    uint16_t language = 0;
    uint16_t codePage = 0;
    QHash<QString, QString> strings; // full query path -> value
};

TFileVerQZ::TFileVerQZ(QStringView FileNameOrEmpty)
{
    // FBuffer stays nullptr for another file; the queries below test for that.
    if (!isOwnProgram(FileNameOrEmpty))
        return;
    FBuffer = std::make_unique<Resource>();
    Resource &r = *FBuffer;
    const QString version = QString::fromLatin1(TESSMAR_VERSION);
    // Missing or non-numeric items count as 0, and items after the fourth are ignored: "3.12.5"
    // gives 3, 12, 5, 0, packed as 0x0003000C and 0x00050000.
    uint16_t parts[4] = {0, 0, 0, 0};
    const QStringList items = version.split(u'.');
    for (int i = 0; i < 4 && i < items.size(); ++i)
        parts[i] = uint16_t(items[i].toUInt());
    r.fixed.dwSignature = VS_FFI_SIGNATURE;
    r.fixed.dwStrucVersion = 0x00010000;
    r.fixed.dwFileVersionMS = uint32_t(parts[0]) << 16 | parts[1];
    r.fixed.dwFileVersionLS = uint32_t(parts[2]) << 16 | parts[3];
    r.fixed.dwProductVersionMS = r.fixed.dwFileVersionMS;
    r.fixed.dwProductVersionLS = r.fixed.dwFileVersionLS;
    r.fixed.dwFileFlagsMask = 0x3F;
    r.fixed.dwFileType = 1; // application
    r.language = langCzech;
    r.codePage = codePageAnsi;
    // Language and code page must be set before this call, as TranslationText reads them from
    // FBuffer. They give "040504E2" here; the lookup in GetFileVersInfo builds the same prefix, so
    // the keys match.
    const QString prefix = u"\\StringFileInfo\\"_s + TranslationText() + u'\\';
    r.strings.insert(prefix + u"FileVersion"_s, version);
    r.strings.insert(prefix + u"ProductVersion"_s, version);
    r.strings.insert(prefix + u"ProductName"_s, u"Tessmar"_s);
}

TFileVerQZ::~TFileVerQZ() = default;

// Copies the fixed part on the first call. Without a resource the structure stays all zero, which
// VS_FIXEDFILEINFOValid recognises by the missing signature.
const TVS_FIXEDFILEINFO &TFileVerQZ::VS_FIXEDFILEINFO()
{
    if (!fFixedRead) {
        fFixedRead = true;
        if (FBuffer)
            fVS_FIXEDFILEINFO = FBuffer->fixed;
    }
    return fVS_FIXEDFILEINFO;
}

bool TFileVerQZ::VS_FIXEDFILEINFOValid()
{
    return VS_FIXEDFILEINFO().dwSignature == VS_FFI_SIGNATURE;
}

QString TFileVerQZ::TranslationText() const
{
    uint32_t language, codePage;
    if (FBuffer && (FBuffer->language || FBuffer->codePage)) {
        language = FBuffer->language;
        codePage = FBuffer->codePage;
    } else {
        language = UserDefaultLCID();
        codePage = uint32_t(ansiCodePage().number());
    }
    // The masks keep each number within four hex digits, so the text has eight.
    return u"%1%2"_s.arg(language & 0xFFFF, 4, 16, QChar(u'0'))
        .arg(codePage & 0xFFFF, 4, 16, QChar(u'0'))
        .toUpper();
}

QString TFileVerQZ::GetFileVersInfo(QStringView QueryValue, bool fParametrIsFullInfoPath) const
{
    if (!FBuffer)
        return {};
    const QString path = fParametrIsFullInfoPath ? QueryValue.toString()
                                                 : u"\\StringFileInfo\\"_s + TranslationText() +
                                                       u'\\' + QueryValue.toString();
    // Walks all entries because the path is compared without regard to case, which a hash lookup
    // would not do.
    for (auto it = FBuffer->strings.cbegin(); it != FBuffer->strings.cend(); ++it) {
        if (SameText(it.key(), path))
            return Trim(it.value());
    }
    return {};
}

uint32_t TFileVerQZ::GetLocaleInfo(uint32_t fLCIdDefault) const
{
    uint32_t lcid = FBuffer ? FBuffer->language : 0;
    if (lcid == 0)
        lcid = fLCIdDefault;
    if (lcid == 0)
        lcid = UserDefaultLCID();
    return lcid;
}

uint32_t FileLocale(QStringView FileName, uint32_t fLCIdDefault)
{
    return TFileVerQZ(FileName).GetLocaleInfo(fLCIdDefault);
}

// The first call decides the stored value; later calls ignore fLCIdDefault unless fRefresh is set.
uint32_t AppLocale(uint32_t fLCIdDefault, bool fRefresh)
{
    AppVersionCache &c = appCache();
    std::lock_guard guard(c.lock);
    if (!c.localeComputed || fRefresh) {
        c.locale = FileLocale({}, fLCIdDefault);
        c.localeComputed = true;
    }
    return c.locale;
}

void GetFileVersionText(QStringView FileName, bool aFromStringInfo, QString &Version)
{
    Version.clear();
    TFileVerQZ info(FileName);
    if (!aFromStringInfo && info.VS_FIXEDFILEINFOValid()) {
        const TVS_FIXEDFILEINFO &f = info.VS_FIXEDFILEINFO();
        Version = u"%1.%2.%3.%4"_s.arg(f.dwFileVersionMS >> 16)
                      .arg(f.dwFileVersionMS & 0xFFFF)
                      .arg(f.dwFileVersionLS >> 16)
                      .arg(f.dwFileVersionLS & 0xFFFF);
    }
    if (Version.isEmpty())
        Version = info.GetFileVersInfo(u"FileVersion");
}

QString GetFileVersionText(QStringView FileName, bool aFromStringInfo)
{
    QString version;
    GetFileVersionText(FileName, aFromStringInfo, version);
    return version;
}

void GetAppVersionText(QString &Version)
{
    AppVersionCache &c = appCache();
    std::lock_guard guard(c.lock);
    // Tested before the computed version, which stays cached and is back in use once the override
    // is cleared.
    if (!c.override.isEmpty()) {
        Version = c.override;
        return;
    }
    if (!c.computed) {
        // Runs with the lock held, which is possible because this function does not touch the
        // cache.
        GetFileVersionText({}, false, c.version);
        c.computed = true;
    }
    Version = c.version;
}

QString GetAppVersionText()
{
    QString version;
    GetAppVersionText(version);
    return version;
}

void SetAppVersionTextOverride(QStringView Version)
{
    AppVersionCache &c = appCache();
    std::lock_guard guard(c.lock);
    c.override = Version.toString();
}
