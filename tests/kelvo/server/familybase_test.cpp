/*
 * Checks helpers shared by the programs of the family: mapping folder keys to paths, naming output
 * and backup files, describing files, turning rows of escape sequences into XML, and scrambling
 * with the family key. Folder lookups go through a process-wide hook, which the tests install for
 * their own duration. The escape sequence tests check the written text and also read it back,
 * since the data must survive both XML and the $ encoding.
 */
#include "kelvo/server/familybase.h"

#include "framework/base/errorobject.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/stringlist.h"
#include "kelvo/server/kelvoserverhooks.h"

#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One folder is returned without a final slash and the other with it, so callers are tested on
// both. An empty string means that the folder is not known. The comparison is exact, so a key in
// lower case is found only if the caller raises it to upper case first.
QString fixtureFolder(QStringView Key)
{
    if (Key == u"SRVTSMDIR")
        return u"/srv/kelvo/tessmar"_s;
    if (Key == u"CMNDATDIR")
        return u"/srv/kelvo/common/"_s;
    return QString();
}

// The caller has to hold the returned object in a variable. When it is destroyed the hooks are
// emptied, and the folders are unknown again.
ScopedRestore familyFolders()
{
    TKelvoServerHooks hooks;
    hooks.FamilyFolder = &fixtureFolder;
    InstallKelvoServerHooks(hooks);
    return ScopedRestore([] { InstallKelvoServerHooks({}); });
}

// The data of each element of an escape set as its readers take it: the element text,
// "$"-decoded.
QStringList escSeqReadBack(const QString &Xml)
{
    auto doc = XMLDocCreate();
    // Unreadable XML gives a marker entry instead of an empty list, so a failed comparison shows
    // the cause.
    TALXMLNode root;
    if (!LoadXMLTextRoot(doc.get(), Xml, root, u"escseq") || !root)
        return {u"<unreadable>"_s};
    QStringList data;
    for (TALXMLNode n = root.FirstChild(); !n.isNull(); n = n.NextSibling())
        data << DecodeDollarHex(n.Text());
    return data;
}

} // namespace

TEST(FamilyBase, FolderOfKeyMapsKeysAndTakesOtherTextAsFolder)
{
    const auto keep = familyFolders();
    struct Case
    {
        QString key;
        QString expected;
    } cases[] = {
        {u"srvtsmdir"_s, u"/srv/kelvo/tessmar/"_s},
        {u"CMNDATDIR"_s, u"/srv/kelvo/common/"_s},
        {u"CLIDATDIR"_s, u"/default/"_s}, // family folder not known
        {QString(), u"/default/"_s},
        {u"/tmp/out"_s, u"/tmp/out/"_s},
    };
    // The results end in exactly one slash: it is added to /srv/kelvo/tessmar and not doubled on
    // /srv/kelvo/common/. Text that is no key, such as /tmp/out, is taken as the folder itself.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(FolderOfKey(c.key, u"/default"), c.expected);
    }
}

TEST(FamilyBase, FolderNamedByServerMustBeAFolderKey)
{
    const auto keep = familyFolders();
    TErr err;
    QString folder;
    EXPECT_TRUE(FolderOfKeyChecked(u"SrvTsmDir", u"/default", folder, &err));
    EXPECT_EQ(folder, u"/srv/kelvo/tessmar/"_s);
    EXPECT_TRUE(FolderOfKeyChecked(u"", u"/default", folder, &err));
    EXPECT_EQ(folder, u"/default/"_s);
    // Neither the key in mixed case nor the empty one, which takes the default, may have added an
    // error so far.
    EXPECT_EQ(err.AddCounterGeneral(), 0);
    // Unlike FolderOfKey, this form refuses a plain path. It also empties the folder, which still
    // held the default from the call above.
    EXPECT_FALSE(FolderOfKeyChecked(u"/etc", u"/default", folder, &err));
    EXPECT_TRUE(folder.isEmpty());
    EXPECT_NE(err.XLastError(), 0);
}

TEST(FamilyBase, FamilyMacrosReplaceOnlyKnownFolders)
{
    // This part runs before the hook is installed, so no folder is known yet and the text must
    // stay as it is.
    QString text = u"%CMNDATDIR%a.txt"_s;
    FamilyPathMacros(text);
    EXPECT_EQ(text, u"%CMNDATDIR%a.txt"_s) << "folders not known yet";
    const auto keep = familyFolders();
    // Macro names are found in any case. The one for CLIDATDIR stays in the text because the hook
    // knows no folder for it.
    text = u"%cmndatdir%a.txt;%CLIDATDIR%b;%SRVTSMDIR%c"_s;
    FamilyPathMacros(text);
    EXPECT_EQ(text, u"/srv/kelvo/common/a.txt;%CLIDATDIR%b;/srv/kelvo/tessmar/c"_s);
}

TEST(FamilyBase, OutputFileNameDefaults)
{
    struct Case
    {
        QString param, defaultName, expected;
    } cases[] = {
        {QString(), QString(), u"/base/result.csv"_s},
        {QString(), u"/x/out.txt"_s, u"/base/out.txt"_s},
        {u"sub/r.csv"_s, QString(), u"/base/sub/r.csv"_s},
        {u"/abs/r.csv"_s, u"d.csv"_s, u"/abs/r.csv"_s},
    };
    // Only the file name of the default is used, so /x/out.txt becomes /base/out.txt. A relative
    // parameter keeps its subfolder below the base, and an absolute one overrides both the base
    // and the default.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.param.toStdString());
        EXPECT_EQ(ResolveOutputFilePath(c.param, c.defaultName, u"/base/"), c.expected);
    }
}

TEST(FamilyBase, BackupNamesGetTimeStampOrExtension)
{
    ScratchDir dir;
    const QString folder = dir.path() + u'/';
    // The word dummy, with blanks around it, asks for a generated name instead of being used as
    // one.
    const QString dummy = KelvoBackupFileName(u" dummy ", u".zip", folder);
    EXPECT_TRUE(dummy.startsWith(folder + u"KelvoBackup_"_s)) << dummy.toStdString();
    EXPECT_TRUE(dummy.endsWith(u".zip"));
    // The time in the name changes with each run, so its length is compared with that of a sample
    // name.
    EXPECT_EQ(dummy.size(), folder.size() + QStringView(u"KelvoBackup_20240101_120000.zip").size());
    // The extension is added only where the name has none: save becomes save.zip, while save.7z is
    // kept.
    EXPECT_EQ(KelvoBackupFileName(u"save", u".zip", folder), folder + u"save.zip"_s);
    EXPECT_EQ(KelvoBackupFileName(u"save.7z", u".zip", folder), folder + u"save.7z"_s);
    // A name that is an existing folder gets a generated file inside it, and the folder argument
    // is then ignored. The 12 is the length of KelvoBackup_.
    EXPECT_EQ(KelvoBackupFileName(dir.path(), u".zip", u"/other/").left(folder.size() + 12),
              folder + u"KelvoBackup_"_s);
    EXPECT_TRUE(FdbBackupFileName().startsWith(u"brantova_fdb_"));
}

TEST(FamilyBase, FileInfoDescribesFileInItsExactForm)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"a.txt"_s);
    writeFile(file, "abc");
    // For a missing file the automatic form returns nothing, while the form with explicit options
    // reports it as not found.
    EXPECT_TRUE(FileInfoXMLAuto(dir.filePath(u"none.txt"_s)).isEmpty());
    EXPECT_EQ(FileInfoXML(dir.filePath(u"none.txt"_s), 16),
              u"<fileinfo <notfound/>>filename=\"none.txt\"</fileinfo>"_s);
    // Tab and line breaks in the name are kept as references, not read back as blanks.
    EXPECT_EQ(FileInfoXML(dir.filePath(u"a\tb\n.txt"_s), 16),
              u"<fileinfo <notfound/>>filename=\"a&#9;b&#10;.txt\"</fileinfo>"_s);
    // Option value 3 asks for the size and the checksum. The number is the CRC-32 of the three
    // bytes abc.
    EXPECT_EQ(FileInfoXML(file, 3), u"<fileinfo <size>3</size><crc>891568578</crc>></fileinfo>"_s);
    const QString automatic = FileInfoXMLAuto(file);
    EXPECT_FALSE(automatic.contains(u"<vers>"));
    EXPECT_TRUE(automatic.contains(u"<datetime>"));
    EXPECT_TRUE(automatic.endsWith(u">filename=\"a.txt\"</fileinfo>"));
    EXPECT_EQ(FileInfoXML(file, 0), u"<fileinfo/>"_s);
    EXPECT_EQ(FileCRC32(dir.filePath(u"none"_s), false), 0u);
    // The second argument decides how a file that cannot be read is reported: false gives 0, true
    // throws.
    EXPECT_THROW(FileCRC32(dir.filePath(u"none"_s), true), std::exception);
}

TEST(FamilyBase, EscSeqRowsGroupedById)
{
    TStringList byID;
    QString xml;
    // Mode 0 takes rows of id, tag and data separated by 0x1F. The literals are split because a
    // hex escape runs on as long as hex digits follow, so the c of cut or the 1 of 1B would
    // otherwise become part of the character.
    EscSeqRowsToXML({u"1\x1F"
                     u"cut\x1F"
                     u"1B 69"_s,
                     u"2\x1F"
                     u"bell\x1F"_s,
                     u"1\x1F"
                     u"init\x1F"
                     u"<1B>"_s},
                    &byID, &xml, 0);
    // The first and third rows share the id 1 and are joined in row order, while the row between
    // them forms its own set. The plain xml result holds all three in the order given.
    EXPECT_EQ(byID.Values(u"1"), u"<escseq><cut>1B 69</cut><init>&#60;1B&#62;</init></escseq>"_s);
    EXPECT_EQ(byID.Values(u"2"), u"<escseq><bell/></escseq>"_s);
    EXPECT_EQ(xml, u"<escseq><cut>1B 69</cut><bell/><init>&#60;1B&#62;</init></escseq>"_s);
    // The separator the ";" becomes is written in the "$" form an XML text can hold.
    EscSeqRowsToXML({u"cut=a;b"_s}, &byID, &xml, 1);
    // In mode 1 a row is a tag, an equals sign and the data. It carries no id, so it is filed
    // under 0.
    EXPECT_EQ(byID.Values(u"0"), u"<escseq><cut>a$1Eb</cut></escseq>"_s);
    EXPECT_EQ(DecodeDollarHex(u"a$1Eb"), u"a\x1E"
                                         u"b"_s);
}

TEST(FamilyBase, EscSeqSetsStayWellFormed)
{
    struct Case
    {
        QStringList rows;
        QString expected;
    };
    const Case cases[] = {
        // An empty row, a row without a tag and one whose tag is no element name are skipped.
        {{QString()}, u"<escseq></escseq>"_s},
        {{u"1\x1F\x1F"
          u"#27"_s,
          u"1\x1F"
          u"a b\x1F"
          u"#27"_s,
          u"1\x1F"
          u"cut\x1F"
          u"#29"_s},
         u"<escseq><cut>#29</cut></escseq>"_s},
        // Control codes and CR in the data keep their meaning through the "$" form.
        {{u"1\x1F"
          u"b\x1F"
          u"#27#69#49\x1E#27\r#69\x01"_s},
         u"<escseq><b>#27#69#49$1E#27$0D#69$01</b></escseq>"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows.join(u'|').toStdString());
        TStringList byID;
        QString xml;
        EscSeqRowsToXML(c.rows, &byID, &xml, 0);
        // Skipped rows leave no trace: with nothing else given, the result is an empty escseq
        // element.
        EXPECT_EQ(xml, c.expected);
        EXPECT_TRUE(IsParsableXML(xml, false));
    }
    // An id with the name-value separator of the list stays out of it.
    TStringList byID;
    byID.SetNameValueSeparator(QChar(29));
    QString xml;
    EscSeqRowsToXML({u"a\x1D"
                     u"b\x1F"
                     u"cut\x1F"
                     u"&"_s},
                    &byID, &xml, 0);
    // The separator set above is 0x1D, which this id contains, so an entry under it would be split
    // in the wrong place. The row still appears in the common XML.
    EXPECT_EQ(byID.Count(), 0);
    EXPECT_EQ(xml, u"<escseq><cut>&#38;</cut></escseq>"_s);
}

TEST(FamilyBase, EscSeqDataReadsBackThroughDollarDecoding)
{
    const QString cases[] = {
        u"$\r41"_s,   // "$" before an encoded character
        u"\x01$0D"_s, // "$" after one, then text that looks like an escape
        u"#27#69$"_s, // "$" at the end
        u"$$"_s,      u"$$0041"_s,      u"$24$1E\x1E"_s,         u"a$\x1E$b"_s,
        u"<$&$>"_s,   u"\u20AC$\x02"_s, u"\U0001F600$\uFFFE$"_s, u"\uFEFFa\uFEFF"_s,
    };
    for (const QString &data : cases) {
        SCOPED_TRACE(data.toStdString());
        QString xml;
        // The list by id is optional, and null is passed because only the XML is read back.
        EscSeqRowsToXML({u"1\x1F"
                         u"b\x1F"_s +
                         data},
                        nullptr, &xml, 0);
        // The data must return unchanged, including text such as $1E that looks like an escape but
        // was there from the start.
        EXPECT_EQ(escSeqReadBack(xml), QStringList{data});
    }
    // Mode 1: the ";" that becomes the separator reads back as that separator.
    QString xml;
    // Both semicolons become 0x1E, while the $1E typed between them must come back as three
    // characters, distinct from a real separator.
    EscSeqRowsToXML({u"b=$;$1E;\r$"_s}, nullptr, &xml, 1);
    EXPECT_EQ(escSeqReadBack(xml), QStringList{u"$\x1E$1E\x1E\r$"_s});
}

TEST(FamilyBase, FamilyKeyScramblesBothWays)
{
    // The key is a process-wide setting, so its present value is kept and put back when the test
    // ends.
    const auto keep = saveSetting(KelvoFamilyKey, SetKelvoFamilyKey);
    SetKelvoFamilyKey(12345);
    const QString scrambled = ScrambleTwinCharsKelvo(u"heslo");
    EXPECT_EQ(UnscrambleTwinCharsKelvo(scrambled), u"heslo"_s);
    EXPECT_EQ(DecodePasswordParamKelvo(scrambled), u"heslo"_s);
    // A leading equals sign marks the rest as plain text, which is returned without unscrambling.
    EXPECT_EQ(DecodePasswordParamKelvo(u"=plain"), u"plain"_s);
    SetKelvoFamilyKey(54321);
    // Text scrambled under 12345 must not be readable under another key, which shows that the key
    // really takes part.
    EXPECT_NE(UnscrambleTwinCharsKelvo(scrambled), u"heslo"_s);
}
