/*
 * Writes ini values to scratch files and to ini objects in memory, then compares the exact bytes
 * or reads the values back. The flags passed to the read and write routines decide whether a
 * default is written back and whether a value is scrambled. The idents "*" and "**" stand for a
 * whole section instead of one key. Where a file must stay untouched, its inode is compared before
 * and after the call. The last test changes the application ini and the application folder, which
 * the whole process shares, and so works under guards that put them back.
 */
#include "framework/base/inifiles.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "platform/paths.h"
#include "support/appinistate.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// IniReadValue hands its result out through the last parameter; this form lets a test compare it
// directly.
QString readValue(TCustomIniFile &ini, QStringView section, QStringView ident, QStringView def,
                  int flags)
{
    QString value;
    IniReadValue(ini, section, ident, def, flags, value);
    return value;
}

} // namespace

// A missing key gives the default; flag 4 writes it back, flag 8 only into an existing file.
TEST(IniFiles, MissingValuesAreWrittenBackAsTheFlagsSay)
{
    struct Case
    {
        int flags;
        bool fileExists;
        QByteArray after; // empty: no file
    };
    // A default goes into a section of its own, added after a blank line when the file already has
    // text.
    const Case cases[] = {
        {0, false, {}},
        {0, true, "[Other]\r\nx=1\r\n"},
        {iniWriteDefault, false, "[Main]\r\nKey=dflt\r\n"},
        {iniWriteDefault, true, "[Other]\r\nx=1\r\n\r\n[Main]\r\nKey=dflt\r\n"},
        {iniWriteDefaultIfExists, false, {}},
        {iniWriteDefaultIfExists, true, "[Other]\r\nx=1\r\n\r\n[Main]\r\nKey=dflt\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " exists " << c.fileExists);
        ScratchDir dir;
        const QString file = dir.filePath(u"sub/a.ini"_s);
        // The folder is made just for the cases with a file, so iniWriteDefault without one has to
        // create "sub" as well.
        if (c.fileExists) {
            QDir().mkpath(dir.filePath(u"sub"_s));
            writeFile(file, "[Other]\r\nx=1\r\n");
        }
        EXPECT_EQ(IniReadStringDef(u"Main", u"Key", u"dflt", c.flags, file), u"dflt"_s);
        // Has to come before the next read: with iniWriteDefault and no file, that one adds an
        // [Other] section and would change the bytes compared here.
        EXPECT_EQ(readFile(file, {}), c.after);
        EXPECT_EQ(IniReadStringDef(u"Other", u"x", u"dflt", c.flags, file),
                  c.fileExists ? u"1"_s : u"dflt"_s);
    }
    ScratchDir dir;
    EXPECT_EQ(IniReadStringDef(u"Main", u" ", u"dflt", iniWriteDefault, dir.filePath(u"b.ini"_s)),
              u"dflt"_s)
        << "a blank ident reads nothing";
    // Even iniWriteDefault must not create a file for a blank ident.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"b.ini"_s)));
}

// Leading and trailing blanks survive through quotes, and so does a value that is quoted itself.
TEST(IniFiles, ValuesKeepTheirBlanksAndQuotes)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"q.ini"_s);
    struct Case
    {
        const char16_t *value;
        const char *line;
    };
    // Reading takes off one outer pair of quotes. A value that has its own pair is therefore
    // stored with two, or it would come back without them.
    const Case cases[] = {
        {u"  two blanks ", "A=\"  two blanks \""},
        {u"\"quoted\"", "B=\"\"quoted\"\""},
        {u"in \"middle\"", "C=in \"middle\""},
    };
    for (const Case &c : cases) {
        // The position in the table gives the ident: A, B, C. The expected line of a new case has
        // to start with the next letter, and c must stay a reference for the subtraction to work.
        const QString ident = QString(QChar(u'A' + int(&c - cases)));
        // The key is missing at first, so this read stores the value as its default. The later
        // read passes another default, which shows that the value comes from the file.
        EXPECT_EQ(IniReadStringDef(u"S", ident, c.value, iniWriteDefault, file),
                  QString::fromUtf16(c.value));
        EXPECT_TRUE(readFile(file).contains(c.line)) << c.line;
        EXPECT_EQ(IniReadStringDef(u"S", ident, u"other", 0, file), QString::fromUtf16(c.value));
    }
    // An empty text and blanks inside a value need no quotes.
    EXPECT_EQ(IniQuoteValue(u""), u""_s);
    EXPECT_EQ(IniQuoteValue(u"a b"), u"a b"_s);
}

TEST(IniFiles, WritesOnlyWhatChanged)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"w.ini"_s);
    ASSERT_TRUE(IniWriteValue(u"S", u"k", 12, 0, file));
    // Works as a sign of writing because a rewrite puts a new file in the place of the old one.
    const ino_t inode = inodeOf(file);
    // The first write passed the number 12, this one the text "12". They compare as equal, since
    // the ini holds text.
    ASSERT_TRUE(IniWriteValue(u"S", u"k", u"12"_s, 0, file));
    EXPECT_EQ(inodeOf(file), inode) << "the same value is not written again";

    // An empty value keeps its key in the file; it does not delete it.
    ASSERT_TRUE(IniWriteValue(u"S", u"empty", QString(), 0, file));
    EXPECT_EQ(readFile(file), QByteArray("[S]\r\nk=12\r\nempty=\r\n"));
    ASSERT_TRUE(IniWriteValue(u"S", u"nothing", QVariant(), 0, file));
    EXPECT_TRUE(readFile(file).endsWith("nothing=\r\n")) << "Null is written empty";

    ASSERT_TRUE(IniWriteValue(u"T", u"sub", u"v"_s, 0, dir.filePath(u"new/dir/w.ini"_s)))
        << "the folder is created";
}

// "*" is the whole section as name=value lines, "**" an indexed list.
TEST(IniFiles, WholeSectionsAndIndexedLists)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"s.ini"_s);
    // The default comes back as it was given, without a line break at its end. The same list read
    // from the file ends each line with one.
    EXPECT_EQ(IniReadStringDef(u"L", u"**", u"x\r\ny", iniWriteDefault, file), u"x\r\ny"_s);
    EXPECT_EQ(readFile(file), QByteArray("[L]\r\n0=x\r\n1=y\r\n"));
    EXPECT_EQ(IniReadStringDef(u"L", u"**", {}, 0, file), u"x\r\ny\r\n"_s);

    writeFile(file, "[L]\r\n2=c\r\nname=dropped\r\n0=a\r\n\r\n[P]\r\nb=2\r\na=\"1\"\r\n");
    // Lines are ordered by their index, not by their place in the file. Index 1 is missing and
    // gives an empty line, and "name" is no index and is dropped.
    EXPECT_EQ(IniReadStringDef(u"L", u"**", {}, 0, file), u"a\r\n\r\nc\r\n"_s);
    // A section read by "*" keeps the order of the file, and its values lose their quotes.
    EXPECT_EQ(IniReadStringDef(u"P", u"*", {}, 0, file), u"b=2\r\na=1\r\n"_s);

    const ino_t inode = inodeOf(file);
    // The file holds a="1" and the text a=1; they count as equal because the values are compared
    // without quotes.
    ASSERT_TRUE(IniWriteValue(u"P", u"*", u"b=2\r\na=1"_s, 0, file));
    EXPECT_EQ(inodeOf(file), inode) << "an equal section is not rewritten";
    // Writing "*" replaces the section: b is gone afterwards, and the blank in front of the 1
    // survives.
    ASSERT_TRUE(IniWriteValue(u"P", u"*", u"z=9\r\na= 1"_s, 0, file));
    EXPECT_EQ(IniReadStringDef(u"P", u"*", {}, 0, file), u"z=9\r\na= 1\r\n"_s);
    ASSERT_TRUE(IniWriteValue(u"L", u"**", u"q\r\n\r\nr"_s, 0, file));
    EXPECT_EQ(IniReadStringDef(u"L", u"**", {}, 0, file), u"q\r\n\r\nr\r\n"_s);
    // An empty text removes the section with its header. The next lines also show that section
    // names are found in either case: "l" finds [L].
    ASSERT_TRUE(IniWriteValue(u"P", u"*", QString(), 0, file));
    EXPECT_FALSE(IniSectionExists(file, u"P"));
    EXPECT_TRUE(IniSectionExists(file, u"l"));
    // A default for "*" is stored as separate keys, so k can then be read alone.
    EXPECT_EQ(IniReadStringDef(u"P", u"*", u"k=d", iniWriteDefault, file), u"k=d"_s);
    EXPECT_EQ(IniReadStringDef(u"P", u"k", {}, 0, file), u"d"_s);
}

TEST(IniFiles, TypedReads)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"t.ini"_s);
    writeFile(file, "[B]\r\na=ano\r\nb=Yes\r\nc=ne\r\nd=maybe\r\ne=1\r\n"
                    "[I]\r\nhex=$1F\r\nbad=12x\r\n"
                    "[C]\r\nname=clRed\r\nrgb=#00FF00\r\nbad=nocolor\r\n");
    struct BoolCase
    {
        const char16_t *ident;
        bool def, expected;
    };
    // The default counts just for a missing key. A text that is present but not understood reads
    // as false: "maybe" gives false although its default is true.
    const BoolCase bools[] = {{u"a", false, true},       {u"b", false, true},
                              {u"c", true, false},       {u"d", true, false},
                              {u"e", false, true},       {u"missing", true, true},
                              {u"missing", false, false}};
    for (const BoolCase &c : bools)
        EXPECT_EQ(IniReadBoolDef(u"B", QStringView(c.ident), c.def, 0, file), c.expected)
            << QString::fromUtf16(c.ident).toStdString();
    // A true default is written back as 1.
    EXPECT_TRUE(IniReadBoolDef(u"B", u"new", true, iniWriteDefault, file));
    EXPECT_EQ(IniReadStringDef(u"B", u"new", {}, 0, file), u"1"_s);

    // The $ marks a hexadecimal number: 1F is 16 + 15 = 31.
    EXPECT_EQ(IniReadIntegerDef(u"I", u"hex", 0, 0, file), 31);
    // The text has to be a number as a whole: 12x gives the default 7, not 12.
    EXPECT_EQ(IniReadIntegerDef(u"I", u"bad", 7, 0, file), 7);
    EXPECT_EQ(IniReadIntegerDef(u"I", u"missing", -3, iniWriteDefault, file), -3);
    EXPECT_EQ(IniReadStringDef(u"I", u"missing", {}, 0, file), u"-3"_s);

    EXPECT_EQ(IniReadColorDef(u"C", u"name", 0, 0, file), MakeRGBColor(255, 0, 0));
    EXPECT_EQ(IniReadColorDef(u"C", u"rgb", 0, 0, file), MakeRGBColor(0, 255, 0));
    // Unlike a boolean, a color that cannot be read gives the default.
    EXPECT_EQ(IniReadColorDef(u"C", u"bad", 5, 0, file), 5);
    EXPECT_EQ(IniReadColorDef(u"C", u"new", MakeRGBColor(1, 2, 3), iniWriteDefault, file),
              MakeRGBColor(1, 2, 3));
    // A color is written as # and two hexadecimal digits each for red, green and blue.
    EXPECT_EQ(IniReadStringDef(u"C", u"new", {}, 0, file), u"#010203"_s);
}

// Protected values are stored scrambled (also a default written back) and read back plain;
// for "*" each value is scrambled on its own, the names stay readable.
TEST(IniFiles, ProtectedValuesAreStoredScrambled)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"p.ini"_s);
    for (const int flags : {iniProtectMode2, iniProtectMode1}) {
        SCOPED_TRACE(flags);
        // Each mode gets its own key, so the second round does not find the value of the first.
        const QString ident = u"pw"_s + QString::number(flags);
        ASSERT_TRUE(IniWriteValue(u"S", ident, u"secret ěš"_s, flags, file));
        // Read without the protect flag, the value comes as it is stored in the file.
        const QString stored = IniReadStringDef(u"S", ident, {}, 0, file);
        EXPECT_FALSE(stored.isEmpty());
        EXPECT_FALSE(stored.contains(u"secret"));
        EXPECT_EQ(IniReadStringDef(u"S", ident, {}, flags, file), u"secret ěš"_s);

        const QString dflt = u"d"_s + QString::number(flags);
        // The caller gets the default in plain form while the file gets it scrambled, as the two
        // reads below show.
        EXPECT_EQ(IniReadStringDef(u"S", dflt, u"initial", flags | iniWriteDefault, file),
                  u"initial"_s);
        EXPECT_NE(IniReadStringDef(u"S", dflt, {}, 0, file), u"initial"_s);
        EXPECT_EQ(IniReadStringDef(u"S", dflt, {}, flags, file), u"initial"_s);
    }
    // A long value in the Base64 form stays on one line.
    const QString longText = QString(120, u'ž');
    // Even at one byte a letter, 120 letters take 160 Base64 characters. A line break among them
    // would end the ini value early, and the text would not come back whole.
    ASSERT_TRUE(IniWriteValue(u"S", u"long", longText, iniProtectMode1, file));
    EXPECT_EQ(IniReadStringDef(u"S", u"long", {}, iniProtectMode1, file), longText);
    ASSERT_TRUE(IniWriteValue(u"L", u"*", u"a="_s + longText, iniProtectMode1, file));
    EXPECT_EQ(IniReadStringDef(u"L", u"*", {}, iniProtectMode1, file),
              u"a="_s + longText + u"\r\n"_s);

    ASSERT_TRUE(IniWriteValue(u"W", u"*", u"user=alice\r\npass=bob"_s, iniProtectMode2, file));
    EXPECT_EQ(IniReadStringDef(u"W", u"*", {}, iniProtectMode2, file),
              u"user=alice\r\npass=bob\r\n"_s);
    // The key is found by its plain name, but its value is not the plain one.
    EXPECT_TRUE(IniReadStringDef(u"W", u"user", {}, 0, file).size() > 0);
    EXPECT_NE(IniReadStringDef(u"W", u"user", {}, 0, file), u"alice"_s);
}

// The control code is the CRC-32 (as zlib computes it) of the Windows-1250 bytes of the file's
// lines without empty, comment and CONTROLCODE lines; a code changed by hand is rewritten.
TEST(IniFiles, ControlCodeMatchesZlibAndIsRepaired)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"cc.ini"_s);
    // The file does not exist yet, so there is nothing to compute a code from.
    EXPECT_FALSE(UpdateIniControlCode(file));
    // The bytes C8 and FD are letters of Windows-1250. The literal is split after \xC8 because the
    // "e" that follows would be read as one more hexadecimal digit.
    writeFile(file, QByteArray("; comment\r\n[General]\r\nName=\xC8"
                               "esk\xFD\r\n\r\n"
                               "// other comment\r\n[Data]\r\nx=1\r\n"));
    // Python computes the code independently of the tested routine. The kept lines are joined
    // without line breaks, here [General], the Name line, [Data] and x=1. The CONTROLCODE line is
    // left out, so the code does not depend on itself.
    const QString crcScript = uR"(import sys, zlib
text = open(sys.argv[1], encoding='cp1250').read()
keep = [l for l in text.splitlines() if l.strip() and not l.strip().startswith((';', '//'))
        and not l.upper().startswith('CONTROLCODE=')]
print(zlib.crc32(''.join(keep).encode('cp1250')))
)"_s;
    ASSERT_TRUE(UpdateIniControlCode(file));
    EXPECT_EQ(IniReadStringDef(u"General", u"CONTROLCODE", {}, 0, file).toUtf8(),
              pythonOutput(crcScript, {file}).trimmed());
    const ino_t inode = inodeOf(file);
    EXPECT_TRUE(UpdateIniControlCode(file));
    EXPECT_EQ(inodeOf(file), inode) << "a correct code is not rewritten";

    ASSERT_TRUE(IniWriteValue(u"General", u"CONTROLCODE", u"12345"_s, 0, file));
    // Changing the data as well makes the right code differ from the first one, so bringing back
    // the old code would not pass.
    ASSERT_TRUE(IniWriteValue(u"Data", u"x", u"2"_s, 0, file));
    EXPECT_TRUE(UpdateIniControlCode(file));
    EXPECT_EQ(IniReadStringDef(u"General", u"CONTROLCODE", {}, 0, file).toUtf8(),
              pythonOutput(crcScript, {file}).trimmed());
}

TEST(IniFiles, DataIniReportsChanges)
{
    TDataIniFile ini(u"[A]\r\nk=1\r\n");
    QStringList events;
    bool save = false;
    // Both handlers are called for one change, this one first. It leaves saved at false, and the
    // second one decides through the variable save.
    ini.fOnDataChanged = [&](TDataIniFile *sender, const QString &data, bool &saved) {
        EXPECT_EQ(sender, &ini);
        EXPECT_FALSE(saved);
        events << u"proc:"_s + data;
    };
    ini.fOnDataChangedObj = [&](TDataIniFile *, const QString &, bool &saved) {
        events << u"obj"_s;
        saved = save;
    };
    EXPECT_FALSE(ini.DataChanged);
    // Section and key are found in either case.
    EXPECT_EQ(ini.ReadString(u"a", u"K", {}), u"1"_s);

    // Writing an equal value and deleting a missing key are no changes and must not call the
    // handlers.
    ini.WriteString(u"A", u"k", u"1");
    ini.DeleteKey(u"A", u"missing");
    EXPECT_TRUE(events.isEmpty()) << "nothing changed";

    ini.WriteString(u"A", u"k", u"2");
    EXPECT_EQ(events, (QStringList{u"proc:[A]\r\nk=2\r\n"_s, u"obj"_s}));
    // No handler set saved, so the change stays marked as open.
    EXPECT_TRUE(ini.DataChanged);
    EXPECT_EQ(ini.fDataBackup, u"[A]\r\nk=2\r\n"_s);

    save = true;
    ini.EraseSection(u"A");
    EXPECT_FALSE(ini.DataChanged) << "a handler saved the data";
    // Two changes so far, with two handler calls each.
    EXPECT_EQ(events.size(), 4);

    events.clear();
    // Loading new data is not reported as a change, while the Clear below is.
    ini.SetData(u"[B]\r\nv=\"q\"\r\n");
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(ini.ReadString(u"B", u"v", {}), u"\"q\""_s) << "in-memory values keep quotes";
    ini.Clear();
    EXPECT_EQ(events.size(), 2);
    EXPECT_EQ(ini.Data(), QString());
}

// Through IniReadValue the in-memory ini counts as existing and gets no quoting.
TEST(IniFiles, InMemoryIniThroughTheFrameworkRoutines)
{
    TMemIniFile ini;
    // There is no file behind this ini, yet iniWriteDefaultIfExists stores the default.
    EXPECT_EQ(readValue(ini, u"S", u"k", u" x ", iniWriteDefaultIfExists), u" x "_s);
    EXPECT_EQ(ini.Text(), u"[S]\r\nk= x \r\n"_s);
    // The list replaces the section, so the key k written above is gone from the final text.
    EXPECT_TRUE(IniWriteValueTo(ini, u"S", u"**", u"a\r\nb"_s, 0));
    EXPECT_EQ(readValue(ini, u"S", u"**", {}, 0), u"a\r\nb\r\n"_s);
    EXPECT_EQ(ini.Text(), u"[S]\r\n0=a\r\n1=b\r\n"_s);
}

// A whole section of 100,000 keys reads in one pass, first line of a name winning, values
// neither unquoted nor otherwise changed.
TEST(IniFiles, InMemoryWholeSectionOfManyKeys)
{
    // Large enough that searching the lines again for each key would make the test very slow.
    constexpr int count = 100'000;
    QString text = u"[S]\r\n"_s;
    // Each name comes twice, differing in case: k5="5" and then K5=dup. The 200,000 lines
    // therefore give 100,000 pairs, and "dup" must not show up.
    for (int i = 0; i < count; ++i)
        text += u"k%1=\"%1\"\r\nK%1=dup\r\n"_s.arg(i);
    TMemIniFile ini;
    ini.SetStrings(text.split(u"\r\n"_s));
    QStringList pairs;
    ini.ReadSectionValues(u"s", pairs);
    ASSERT_EQ(pairs.size(), count);
    EXPECT_EQ(pairs.first(), u"k0=\"0\""_s);
    EXPECT_EQ(pairs.last(), u"k%1=\"%1\""_s.arg(count - 1));
    QStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, QStringList{u"S"_s});
}

TEST(IniFiles, FileNamesResolve)
{
    ScratchDir dir;
    // Has to be set before AppDir is asked, so that the program's folder is the scratch folder.
    const ScopedEnv appDir("TESSMAR_APPDIR", QFile::encodeName(dir.path()));
    const QString app = AppDir();
    const QString name = AppNameNoExt();
    const QString cwd = currentFolder();
    struct Case
    {
        const char16_t *file, *defaultDir;
        QString expected;
    };
    // A bare name goes into the default folder, or into the program's folder when that is blank. A
    // relative name with a folder starts from the current folder, and its backslash becomes a
    // slash. An empty name or one that ends in a slash gets the program's name with .ini.
    const Case cases[] = {
        {u"x.ini", u"/d/", u"/d/x.ini"_s},
        {u"x.ini", u"  ", app + u"x.ini"_s},
        {u"sub\\x.ini", u"/d/", cwd + u"sub/x.ini"_s},
        {u"/abs/y.ini", u"/d/", u"/abs/y.ini"_s},
        {u"/abs/", u"/d/", u"/abs/"_s + name + u".ini"_s},
        {u"", u"/d/", u"/d/"_s + name + u".ini"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResolveIniFileName(QStringView(c.file), QStringView(c.defaultDir)), c.expected)
            << QString::fromUtf16(c.file).toStdString();

    // The application ini: named by the "set.ini" file when no override is given.
    const auto keep = keepAppIni();
    TApplicationQZDefaults &defaults = ApplicationQZDefaults();
    defaults.IniFileDefaultOverride.clear();
    writeFile(app + name + u".set.ini"_s, "[Program]\r\nIniFileName=/etc/other\\cfg.ini\r\n");
    // A changed override or "set.ini" file takes effect when this is called again.
    InitAppIniName();
    EXPECT_EQ(GetAppIniFile(), u"/etc/other/cfg.ini"_s);
    EXPECT_EQ(GetAppIniDir(), u"/etc/other/"_s);
    // A single blank stands for the application ini itself, and the default folder is not used.
    EXPECT_EQ(ResolveIniFileName(u" ", u"/d/"), u"/etc/other/cfg.ini"_s);

    // An override that ends in a slash is a folder, and the program's name with .ini is added to
    // it.
    defaults.IniFileDefaultOverride = app;
    InitAppIniName();
    EXPECT_EQ(GetAppIniFile(), app + name + u".ini"_s);
    EXPECT_EQ(GetAppIniDir(), app);
    // Without a file argument the value goes to the application ini, as the next line checks.
    ASSERT_TRUE(IniWriteValue(u"Application", u"k", u"v"_s));
    EXPECT_TRUE(readFile(app + name + u".ini"_s).contains("k=v"));
    EXPECT_EQ(ResolveIniFileNameDef(u"other.ini"), app + u"other.ini"_s);
}
