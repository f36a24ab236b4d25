/*
 * Compares the version routines with the build's version for the running program, and expects
 * empty texts for a file that carries no version. The same values are asked for through the
 * version object and through the free functions, so both ways have to agree. The override of the
 * program version is shared by the whole process, so the test that sets it also clears it.
 */
#include "framework/base/fileversion.h"

#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The build's version with four parts.
QString fourPartVersion()
{
    QStringList parts = QString::fromLatin1(TESSMAR_VERSION).split(u'.');
    while (parts.size() < 4)
        parts.append(u"0"_s);
    return parts.mid(0, 4).join(u'.');
}

} // namespace

TEST(FileVersion, TheProgramCarriesTheBuildVersion)
{
    TFileVerQZ own;
    EXPECT_TRUE(own.VS_FIXEDFILEINFOValid());
    EXPECT_EQ(own.VS_FIXEDFILEINFO().dwSignature, 4277077181u);
    EXPECT_EQ(own.TranslationText(), u"040504E2"_s);
    EXPECT_EQ(own.GetFileVersInfo(u"FileVersion"), QString::fromLatin1(TESSMAR_VERSION));
    EXPECT_EQ(own.GetFileVersInfo(u"\\StringFileInfo\\040504E2\\productname", true), u"Tessmar"_s);
    EXPECT_EQ(own.GetFileVersInfo(u"Missing"), QString());
    // 1029 is hexadecimal 0405, the first half of the translation text 040504E2 above.
    EXPECT_EQ(own.GetLocaleInfo(0), 1029u);

    EXPECT_EQ(GetFileVersionText({}), fourPartVersion());
    // The link is resolved to the real path, so the program named by its own file must answer like
    // the empty name.
    EXPECT_EQ(GetFileVersionText(QFileInfo(u"/proc/self/exe"_s).canonicalFilePath()),
              fourPartVersion());
    EXPECT_EQ(GetFileVersionText({}, true), QString::fromLatin1(TESSMAR_VERSION));
    EXPECT_EQ(GetAppVersionText(), fourPartVersion());
}

TEST(FileVersion, OtherFilesHaveNoVersion)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"other.exe"_s);
    writeFile(name, "MZ");
    TFileVerQZ other(name);
    EXPECT_FALSE(other.VS_FIXEDFILEINFOValid());
    EXPECT_EQ(other.GetFileVersInfo(u"FileVersion"), QString());
    EXPECT_EQ(GetFileVersionText(name), QString());
    EXPECT_EQ(GetFileVersionText(scratch.filePath(u"missing"_s)), QString());
    // Without a version in the file the given default 1033 comes back.
    EXPECT_EQ(FileLocale(name, 1033), 1033u);
}

TEST(FileVersion, AnOverrideStandsInForTheProgramVersion)
{
    SetAppVersionTextOverride(u"9.8.7.6");
    EXPECT_EQ(GetAppVersionText(), u"9.8.7.6"_s);
    // An empty text ends the override; left in place it would reach later tests of this process.
    SetAppVersionTextOverride({});
    EXPECT_EQ(GetAppVersionText(), fourPartVersion());
}
