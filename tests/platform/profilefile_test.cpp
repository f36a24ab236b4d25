/*
 * Checks INI handling in two layers. The ProfileDocument tests work on text in memory: lookups,
 * listings, and edits judged by the text they leave. The ProfileFile functions take a path on each
 * call, so their tests look at bytes on disk, encodings, what is remembered between calls, and a
 * file locked by another process. Python writes and reads some of the same files as an independent
 * witness. Edits are mostly compared as whole texts or whole files, so a change to a line that
 * should have stayed shows up too.
 */
#include "platform/profilefile.h"

#include "support/lockholder.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

TEST(ProfileDocument, ReadsWithPlatformRules)
{
    // Each line tries one rule. k0 stands before the first section and cannot be reached through
    // Main; [ main ] is Main again once blanks and case are set aside, so late is hidden behind
    // the first section; a line without = is no key, and neither is one that starts with a
    // semicolon.
    const QString text = u"k0=outside\r\n"
                         "[Main]\r\n"
                         "  Name =  value with blanks  \r\n"
                         "q=\"  quoted  \"\r\n"
                         "s='single'\r\n"
                         "half=\"open\r\n"
                         "twice=\"\"x\"\"\r\n"
                         ";c=comment\r\n"
                         "dup=first\r\n"
                         "DUP=second\r\n"
                         "empty=\r\n"
                         "foreign line\r\n"
                         "[ main ]\r\n"
                         "late=hidden\r\n"
                         "[Other]\r\n"
                         "x=1\r\n"_s;
    const ProfileDocument doc(text);
    struct Case
    {
        // Plain pointers, so that nullptr can mean a missing key while an empty literal means a
        // key whose value is empty.
        const char16_t *section, *key;
        bool strip;
        const char16_t *expected; // nullptr: missing
    };
    // Strip takes off one pair of equal quotes and nothing more: the doubly quoted x keeps its
    // inner pair, a lone opening quote stays, and blanks inside the quotes survive.
    const Case cases[] = {
        {u"main", u"NAME", true, u"value with blanks"},
        {u"Main", u"q", true, u"  quoted  "},
        {u"Main", u"q", false, u"\"  quoted  \""},
        {u"Main", u"s", true, u"single"},
        {u"Main", u"half", true, u"\"open"},
        {u"Main", u"twice", true, u"\"x\""},
        {u"Main", u";c", true, nullptr},
        {u"Main", u"dup", true, u"first"},
        {u"Main", u"empty", true, u""},
        {u"Main", u"foreign line", true, nullptr},
        {u"Main", u"late", true, nullptr}, // the first section of a name wins
        {u"Main", u"k0", true, nullptr},
        {u"Other", u"x", true, u"1"},
        {u"None", u"x", true, nullptr},
    };
    for (const Case &c : cases) {
        const auto value = doc.value(QStringView(c.section), QStringView(c.key), c.strip);
        SCOPED_TRACE(
            (QString::fromUtf16(c.section) + u'/' + QString::fromUtf16(c.key)).toStdString());
        if (!c.expected) {
            EXPECT_FALSE(value.has_value());
        } else {
            // Must stop the test here: the next line reads the value, which is undefined for an
            // empty optional.
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(*value, QString::fromUtf16(c.expected));
        }
    }
    EXPECT_EQ(doc.sectionNames(), (QStringList{u"Main"_s, u"Other"_s}));
    // The first line of a name decides its spelling: dup is listed once and DUP not at all.
    EXPECT_EQ(doc.keyNames(u"MAIN"), (QStringList{u"Name"_s, u"q"_s, u"s"_s, u"half"_s, u"twice"_s,
                                                  u"dup"_s, u"empty"_s}));
    EXPECT_TRUE(doc.hasSection(u"other"));
    EXPECT_FALSE(doc.hasKey(u"other", u"y"));
}

// Listing stays linear: 200,000 sections and a section of 200,000 keys, each name also
// repeated in another case, keep file order and the first line of a name.
TEST(ProfileDocument, ListsLargeFilesInFileOrderFirstMatchWins)
{
    constexpr int count = 200'000;
    // Letters beyond ASCII are matched in any case too: čÍSLO is Číslo again and must add no key
    // of its own.
    QString text = u"[Čaj]\r\nČíslo=1\r\nčÍSLO=2\r\nq=\"x\"\r\n"_s;
    for (int i = 0; i < count; ++i)
        text += u"k%1=%2\r\nK%1=dup\r\n"_s.arg(i).arg(i);
    for (int i = 0; i < count; ++i)
        text += u"[s%1]\r\n[S%1]\r\n"_s.arg(i);
    text += u"[čAJ]\r\nlate=1\r\n"_s;
    const ProfileDocument doc(text);

    const QStringList sections = doc.sectionNames();
    // The 200,000 s names and Čaj; the headers with a capital S and the final [čAJ] repeat names
    // already listed.
    ASSERT_EQ(sections.size(), count + 1);
    EXPECT_EQ(sections.first(), u"Čaj"_s);
    EXPECT_EQ(sections[1], u"s0"_s);
    EXPECT_EQ(sections.last(), u"s%1"_s.arg(count - 1));

    const QStringList keys = doc.keyNames(u"čaj");
    // Číslo, q and the 200,000 k names. The key late is absent because it stands under the second
    // header of that name.
    ASSERT_EQ(keys.size(), count + 2);
    EXPECT_EQ(keys.mid(0, 3), (QStringList{u"Číslo"_s, u"q"_s, u"k0"_s}));
    EXPECT_EQ(keys.last(), u"k%1"_s.arg(count - 1));

    const QStringList pairs = doc.sectionPairs(u"ČAJ", true);
    ASSERT_EQ(pairs.size(), keys.size());
    EXPECT_EQ(pairs.mid(0, 3), (QStringList{u"Číslo=1"_s, u"q=x"_s, u"k0=0"_s}));
    EXPECT_EQ(doc.sectionPairs(u"ČAJ", false)[1], u"q=\"x\""_s);
    EXPECT_EQ(pairs.last(), u"k%1=%1"_s.arg(count - 1));
}

// Edits change only the lines they concern; everything else keeps its bytes.
TEST(ProfileDocument, EditsKeepOtherLines)
{
    struct Case
    {
        const char *name;
        QString before;
        std::function<bool(ProfileDocument &)> edit;
        QString after;
    };
    // A replaced value runs to the end of its line, so "; x" goes with old. A new key follows the
    // section's last key, ahead of the blank line and comment that lead to the next section, and
    // takes the file's line ending, or CRLF when the text is empty. Removing a section leaves the
    // blank lines and comments before the next header; for the last section the blank line above
    // it goes as well. With B named twice, the blank line between the two also disappears, and [A]
    // ends the text.
    const Case cases[] = {
        {"replace keeps key spelling and spacing", u"; top\r\n[A]\r\nKey = old ; x\r\nz=1\r\n"_s,
         [](ProfileDocument &d) { return d.setValue(u"a", u"key", u"new"); },
         u"; top\r\n[A]\r\nKey = new\r\nz=1\r\n"_s},
        {"LF file stays LF", u"[A]\nk=1\n"_s,
         [](ProfileDocument &d) { return d.setValue(u"A", u"j", u"2"); }, u"[A]\nk=1\nj=2\n"_s},
        {"new key after the section's last key", u"[A]\r\nk=1\r\n\r\n; about B\r\n[B]\r\n"_s,
         [](ProfileDocument &d) { return d.setValue(u"A", u"n", u"2"); },
         u"[A]\r\nk=1\r\nn=2\r\n\r\n; about B\r\n[B]\r\n"_s},
        {"new key in an empty section", u"[A]\r\n[B]\r\nx=1"_s,
         [](ProfileDocument &d) { return d.setValue(u"A", u"n", u"2"); },
         u"[A]\r\nn=2\r\n[B]\r\nx=1"_s},
        {"new key after a last line without end", u"[A]\r\nk=1"_s,
         [](ProfileDocument &d) { return d.setValue(u"A", u"n", u"2"); },
         u"[A]\r\nk=1\r\nn=2\r\n"_s},
        {"new section after a blank line", u"[A]\r\nk=1"_s,
         [](ProfileDocument &d) { return d.setValue(u"B", u"n", u"2"); },
         u"[A]\r\nk=1\r\n\r\n[B]\r\nn=2\r\n"_s},
        {"first section in an empty text", QString(),
         [](ProfileDocument &d) { return d.setValue(u"B", u"n", u""); }, u"[B]\r\nn=\r\n"_s},
        {"remove every line of a key", u"[A]\r\nk=1\r\nx=2\r\nK=3\r\n"_s,
         [](ProfileDocument &d) { return d.removeKey(u"a", u"k"); }, u"[A]\r\nx=2\r\n"_s},
        {"remove a middle section, the next one keeps its comment",
         u"[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n\r\n; about C\r\n[C]\r\nc=3\r\n"_s,
         [](ProfileDocument &d) { return d.removeSection(u"b"); },
         u"[A]\r\na=1\r\n\r\n\r\n; about C\r\n[C]\r\nc=3\r\n"_s},
        {"remove the last section with its separating blank line",
         u"[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"_s,
         [](ProfileDocument &d) { return d.removeSection(u"B"); }, u"[A]\r\na=1\r\n"_s},
        {"remove every section of a name", u"[A]\r\na=1\r\n[B]\r\n[a]\r\nb=2\r\n"_s,
         [](ProfileDocument &d) { return d.removeSection(u"A"); }, u"[B]\r\n"_s},
        {"remove a twice-named last section that took the earlier one's blank line",
         u"[A]\r\na=1\r\n[B]\r\nb=2\r\n\r\n[b]\r\nb=3\r\n"_s,
         [](ProfileDocument &d) { return d.removeSection(u"B"); }, u"[A]\r\na=1\r\n"_s},
        {"remove an empty name found twice at the end",
         u"[M[yi\u0092[ther = \"quo\r\n[]ted\" \r\n\r\n[]"_s,
         [](ProfileDocument &d) { return d.removeSection(u""); },
         u"[M[yi\u0092[ther = \"quo\r\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProfileDocument doc(c.before);
        EXPECT_TRUE(c.edit(doc));
        EXPECT_EQ(doc.text(), c.after);
    }
}

// A value with a line break, or a key or section that would read back as something else, would
// change the file's structure: such writes are refused and change nothing.
TEST(ProfileDocument, RefusesWhatALineCannotHold)
{
    struct Case
    {
        const char16_t *section, *key, *value;
    };
    // What each would turn into: a value with a line break would start lines of its own, and a
    // bare \n is enough for that; A] would close its header early; k=j would read back as key k
    // with the value j=x; the key with the semicolon would become a comment, and [k the start of a
    // header.
    const Case refused[] = {
        {u"A", u"k", u"x\r\n[Evil]\r\ny=1"},
        {u"A", u"k", u"x\ny"},
        {u"A\nB", u"k", u"x"},
        {u"A]", u"k", u"x"},
        {u"A", u"k=j", u"x"},
        {u"A", u" ;k", u"x"},
        {u"A", u"[k", u"x"},
    };
    for (const Case &c : refused) {
        ProfileDocument doc(u"[A]\r\nk=1\r\n"_s);
        EXPECT_FALSE(doc.setValue(QStringView(c.section), QStringView(c.key), QStringView(c.value)))
            << QString::fromUtf16(c.key).toStdString();
        EXPECT_EQ(doc.text(), u"[A]\r\nk=1\r\n"_s);
    }
}

TEST(ProfileFile, WritesOnlyOnChangeAndOnlyTheChangedLine)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"a.ini"_s);
    // The endings are mixed, CRLF above and LF in the last section, so a rewrite that evened them
    // out would show.
    const QByteArray original = "; settings\r\n[Main]\r\nA=1\r\nB = two\r\n\r\n[Other]\nC=3\n";
    writeFile(file, original);
    // A file replaced by a new one under the same name gets another inode, which equal bytes alone
    // would not reveal.
    const ino_t inode = inodeOf(file);

    // Writing the value already there and deleting what does not exist both count as success, and
    // neither touches the file.
    EXPECT_TRUE(ProfileFile::writeString(file, u"MAIN", u"b", u"two"));
    EXPECT_TRUE(ProfileFile::deleteKey(file, u"Main", u"missing"));
    EXPECT_TRUE(ProfileFile::eraseSection(file, u"Missing"));
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(inodeOf(file), inode) << "an unchanged file is not rewritten";

    EXPECT_TRUE(ProfileFile::writeString(file, u"main", u"B", u"three"));
    EXPECT_EQ(readFile(file),
              QByteArray("; settings\r\n[Main]\r\nA=1\r\nB = three\r\n\r\n[Other]\nC=3\n"));
    EXPECT_EQ(ProfileFile::readString(file, u"Main", u"b", u"-"), u"three"_s);
}

TEST(ProfileFile, MissingFilesAndFolders)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"new.ini"_s);
    EXPECT_EQ(ProfileFile::readString(file, u"A", u"k", u"def"), u"def"_s);
    EXPECT_TRUE(ProfileFile::deleteKey(file, u"A", u"k"));
    EXPECT_FALSE(QFileInfo::exists(file)) << "deleting from a missing file creates nothing";
    EXPECT_TRUE(ProfileFile::writeString(file, u"A", u"k", u"v"));
    EXPECT_EQ(readFile(file), QByteArray("[A]\r\nk=v\r\n"));
    // Folders are not created on the way: a missing one makes the write fail.
    EXPECT_FALSE(ProfileFile::writeString(dir.filePath(u"no/such/dir/x.ini"_s), u"A", u"k", u"v"));
}

// Files written here read the same through Python's configparser, and files written by it
// read the same here; a change made here leaves configparser's other lines alone.
TEST(ProfileFile, CrossReadsWithConfigParser)
{
    ScratchDir dir;
    const QString ours = dir.filePath(u"ours.ini"_s);
    ASSERT_TRUE(ProfileFile::writeString(ours, u"Main", u"name", u"Tessmar"));
    ASSERT_TRUE(ProfileFile::writeString(ours, u"Main", u"path", u"C:\\data\\x.csv"));
    ASSERT_TRUE(ProfileFile::writeString(ours, u"Second", u"count", u"42"));
    const QString theirs = dir.filePath(u"theirs.ini"_s);
    // With one argument the script prints the file as section|key|value; with a second it also
    // writes a file of its own there. RawConfigParser turns key names into lower case when
    // reading, so limit is printed for Limit, while optionxform = str keeps the case in what it
    // writes.
    const QString readScript = uR"(import configparser, sys
c = configparser.RawConfigParser()
c.read(sys.argv[1], encoding='cp1250')
for s in c.sections():
    for k, v in c.items(s):
        print(f'{s}|{k}|{v}')
if len(sys.argv) > 2:
    w = configparser.RawConfigParser()
    w.optionxform = str
    w['General'] = {'Mode': 'fast', 'Limit': '10'}
    w['Paths'] = {'Root': '/srv/data'}
    with open(sys.argv[2], 'w', encoding='cp1250') as f:
        w.write(f)
)"_s;
    EXPECT_EQ(pythonOutput(readScript, {ours, theirs}),
              QByteArray("Main|name|Tessmar\nMain|path|C:\\data\\x.csv\nSecond|count|42\n"));

    const QByteArray before = readFile(theirs);
    EXPECT_EQ(ProfileFile::readString(theirs, u"general", u"mode", {}), u"fast"_s);
    EXPECT_EQ(ProfileFile::readString(theirs, u"Paths", u"ROOT", {}), u"/srv/data"_s);
    EXPECT_EQ(ProfileFile::sectionNames(theirs), (QStringList{u"General"_s, u"Paths"_s}));

    ASSERT_TRUE(ProfileFile::writeString(theirs, u"General", u"Limit", u"20"));
    // Derived from the bytes before the change, so the blanks that configparser puts around = have
    // to survive.
    QByteArray expected = before;
    expected.replace("Limit = 10", "Limit = 20");
    EXPECT_EQ(readFile(theirs), expected);
    EXPECT_EQ(pythonOutput(readScript, {theirs}),
              QByteArray("General|mode|fast\nGeneral|limit|20\nPaths|root|/srv/data\n"));
}

// ANSI files are Windows-1250; a UTF-8 or UTF-16 LE byte order mark is honoured and kept.
TEST(ProfileFile, EncodingsFollowTheByteOrderMark)
{
    ScratchDir dir;
    const QString czech = u"Žluťoučký kůň"_s;
    struct Case
    {
        const char *codec; // Python's name; utf-8-sig and utf-16 write a byte order mark
        const char *bom;
    };
    const Case cases[] = {{"cp1250", ""}, {"utf-8-sig", "\xEF\xBB\xBF"}, {"utf-16", "\xFF\xFE"}};
    // Laid out as the text followed by file and codec in turn, so the first script picks the files
    // with argv[2::2] and the codecs with argv[3::2]. The last script is given mid(1), without the
    // text, and so starts at 1 and 2.
    QStringList args{czech};
    for (const Case &c : cases)
        args << dir.filePath(QString::fromLatin1(c.codec) + u".ini"_s)
             << QString::fromLatin1(c.codec);
    pythonOutput(uR"(import sys
for f, codec in zip(sys.argv[2::2], sys.argv[3::2]):
    open(f, 'w', encoding=codec, newline='').write('[Sekce]\r\nJméno=' + sys.argv[1] + '\r\n')
)"_s,
                 args);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codec);
        const QString file = dir.filePath(QString::fromLatin1(c.codec) + u".ini"_s);
        EXPECT_EQ(ProfileFile::readString(file, u"SEKCE", u"jméno", {}), czech);
        ASSERT_TRUE(ProfileFile::writeString(file, u"Sekce", u"Další", u"čeština ěščřžýáíé"));
        EXPECT_TRUE(readFile(file).startsWith(QByteArray(c.bom)));
    }
    const QByteArray decoded = pythonOutput(uR"(import sys
for f, codec in zip(sys.argv[1::2], sys.argv[2::2]):
    print(open(f, encoding=codec, newline='').read(), end='|')
)"_s,
                                            args.mid(1));
    const QString expected = u"[Sekce]\r\nJméno="_s + czech + u"\r\nDalší=čeština ěščřžýáíé\r\n|"_s;
    EXPECT_EQ(QString::fromUtf8(decoded), expected + expected + expected);
}

// A line that a change leaves alone keeps its bytes, also what its encoding cannot decode (a
// byte that is no UTF-8, a lone surrogate of UTF-16, a NUL); the changed line is written anew.
TEST(ProfileFile, UnchangedLinesKeepTheirBytes)
{
    ScratchDir dir;
    struct Case
    {
        const char *name;
        QByteArray before;
        QByteArray after;
    };
    // Puts a zero byte behind each character, which is how UTF-16 LE writes Latin text.
    const auto utf16 = [](const QByteArray &Latin) {
        QByteArray out;
        for (const char c : Latin)
            out += QByteArray(1, c) + QByteArray(1, '\0');
        return out;
    };
    const QByteArray nul(1, '\0');
    const Case cases[] = {
        {"utf-8", "\xEF\xBB\xBF; caf\xE9\r\n[A]\r\nbad=\xFF\xFE\r\nn=a" + nul + "b\r\nk=1\r\n",
         "\xEF\xBB\xBF; caf\xE9\r\n[A]\r\nbad=\xFF\xFE\r\nn=a" + nul + "b\r\nk=2\r\n"},
        {"utf-16", "\xFF\xFE" + utf16("[A]\r\nx=") + "\x00\xD8" + utf16("\r\nk=1\r\n"),
         "\xFF\xFE" + utf16("[A]\r\nx=") + "\x00\xD8" + utf16("\r\nk=2\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromLatin1(c.name) + u".ini"_s);
        writeFile(file, c.before);
        ASSERT_TRUE(ProfileFile::writeString(file, u"A", u"k", u"2"));
        EXPECT_EQ(readFile(file).toHex(), c.after.toHex());
    }
}

// A U+FEFF right after the mark is text: it survives decoding and a rewrite.
TEST(ProfileFile, SecondByteOrderMarkIsText)
{
    // The size is given for the first because a literal taken as a C string would end at its first
    // zero byte. Two of its 10 bytes are the mark, and the other 8 make four code units: U+FEFF,
    // [, a and ].
    for (const QByteArray &bytes :
         {QByteArray("\xFF\xFE\xFF\xFE[\0a\0]\0", 10), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[a]")}) {
        // Starts as Ansi, so any other answer must come from the mark that was read.
        ProfileEncoding encoding = ProfileEncoding::Ansi;
        const QString text = decodeProfileBytes(bytes, encoding);
        EXPECT_EQ(text, u"\uFEFF[a]"_s);
        ProfileEncoding again = ProfileEncoding::Ansi;
        EXPECT_EQ(decodeProfileBytes(encodeProfileText(text, encoding), again), text);
        // The same encoding is found again only if encodeProfileText put the mark back in front.
        EXPECT_EQ(again, encoding);
    }
}

// The parsed file is cached, but a change by anyone else is seen at the next read.
TEST(ProfileFile, SeesChangesMadeBehindItsBack)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"c.ini"_s);
    writeFile(file, "[A]\r\nk=1\r\n");
    EXPECT_EQ(ProfileFile::readString(file, u"A", u"k", {}), u"1"_s);
    writeFile(file, "[A]\r\nk=2\r\n"); // same size, rewritten in place
    EXPECT_EQ(ProfileFile::readString(file, u"A", u"k", {}), u"2"_s);
    QFile::remove(file);
    // A removed file is not answered from what was read before either; the default comes back.
    EXPECT_EQ(ProfileFile::readString(file, u"A", u"k", u"gone"), u"gone"_s);
}

// A file whose content byte another process keeps locked (a rewrite in place that does not
// end): the first read waits for the limit and keeps what was last read of the file; later
// reads do not wait again and keep it too. Writes fail at once.
TEST(ProfileFile, HeldFileKeepsWhatWasLastReadWithoutWaitingAgain)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"held.ini"_s);
    writeFile(file, "[S]\r\nk=1\r\n");
    // Without this read there would be nothing to fall back on once the file is held.
    ASSERT_EQ(ProfileFile::readString(file, u"S", u"k", u"-"), u"1"_s);
    // Replaced behind its back, then held.
    writeFile(file + u".new"_s, "[S]\r\nk=2\r\n");
    // What was read before is now out of date: the file says 2, so the 1 expected below can come
    // only from the earlier read.
    ASSERT_EQ(::rename(QFile::encodeName(file + u".new"_s).constData(),
                       QFile::encodeName(file).constData()),
              0);
    LockHolder holder(file, {u"write-lock-0"_s, u"write-lock-1"_s});
    ASSERT_TRUE(holder.holds()) << holder.errors().constData();
    EXPECT_EQ(ProfileFile::readString(file, u"S", u"k", u"-"), u"1"_s);
    // Started after the first held read, which is the one allowed to wait; the five reads and the
    // write have to fit into one second together.
    QElapsedTimer took;
    took.start();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ProfileFile::readString(file, u"S", u"k", u"-"), u"1"_s);
    EXPECT_FALSE(ProfileFile::writeString(file, u"S", u"k", u"3"));
    EXPECT_LT(took.elapsed(), 1000) << "a second wait for the same file";
    holder.letGo();
    // The 2 shows both that the file is read again once the lock is gone and that the refused
    // write left no 3 behind.
    EXPECT_EQ(ProfileFile::readString(file, u"S", u"k", u"-"), u"2"_s);
}
