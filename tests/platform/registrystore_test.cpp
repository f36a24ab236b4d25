/*
 * Checks a store that keeps registry roots as text files in the export format, by calling it and
 * by looking at the files it leaves. The fixture points the store at a scratch directory, so a
 * test can plant a file by hand, change it through the store, and compare the bytes or the
 * answers. Three judges are used: a Python reader that shares no code with the store, exact byte
 * comparison, and a folded map of the whole root compared with a predicted one. The later tests
 * cover generated input, size limits, file modes, and a second process that edits or locks the
 * same file.
 */
#include "platform/registrystore.h"

#include "support/lockholder.h"
#include "support/peerwait.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <map>
#include <random>

#include <grp.h>
#include <unistd.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// An independent reader of the export format: {key: {name: [type, value]}}, with texts
// decoded, integers as numbers and binary data as hex.
const QString pythonRegReader = uR"PY(import json, re, sys
raw = open(sys.argv[1], 'rb').read()
text = raw[2:].decode('utf-16-le') if raw.startswith(b'\xff\xfe') else raw.decode('utf-8-sig')
lines, out, key = [], {}, None
for line in text.splitlines():
    if lines and lines[-1].endswith('\\') and '=hex' in lines[-1]:
        lines[-1] = lines[-1][:-1] + line.strip()
    else:
        lines.append(line)
assert lines[0] == 'Windows Registry Editor Version 5.00', lines[0]
def unq(s):
    return re.sub(r'\\(.)', r'\1', s)
for line in lines[1:]:
    if not line.strip() or line.startswith(';'):
        continue
    if line.startswith('['):
        key = line[1:line.rindex(']')]
        out.setdefault(key, {})
        continue
    m = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
    assert m, line
    name = '' if m.group(1) == '@' else unq(m.group(2))
    data = m.group(3)
    if data.startswith('"'):
        val = ('S', unq(data[1:-1]))
    elif data.startswith('dword:'):
        val = ('I', int(data[6:], 16))
    elif data.startswith('hex(2):') or data.startswith('hex(1):'):
        b = bytes(int(x, 16) for x in data[7:].split(',') if x)
        val = ('E' if data[4] == '2' else 'S', b.decode('utf-16-le').rstrip('\0'))
    elif data.startswith('hex:'):
        val = ('B', data[4:].replace(',', ''))
    else:
        val = ('?', data)
    out[key][name] = val
print(json.dumps(out, sort_keys=True))
)PY"_s;

// GoogleTest builds a new fixture for each test, so no test sees files left by another. The
// directory is declared before the environment override because the override's value comes from
// its path; members are destroyed in reverse, so the override ends while the directory still
// exists.
class RegistryStoreTest : public ::testing::Test
{
protected:
    // Tests that plant or inspect a file by hand go through this path; RootsMapToFiles checks that
    // the store itself picks the same one.
    QString hkcuFile() const { return m_dir.filePath(u"HKCU.reg"_s); }

    ScratchDir m_dir;
    ScopedEnv m_registryDir{"KELVO_REGISTRY_DIR", QFile::encodeName(m_dir.path())};
};

// Sets the kind and the text and leaves the other fields as a new RegValue has them. The
// round-trip test compares those fields too, so a store that filled in a number or bytes for a
// text would fail there.
RegValue text(QString s, RegValueKind kind = RegValueKind::String)
{
    RegValue v;
    v.kind = kind;
    v.text = std::move(s);
    return v;
}

// Takes an unsigned 32-bit number, the range of a dword, so 0xFFFFFFFE stays 4294967294 and does
// not turn negative.
RegValue number(uint32_t n)
{
    RegValue v;
    v.kind = RegValueKind::Integer;
    v.number = n;
    return v;
}

// The bytes are taken as they are, zeros included; a caller with zeros in a literal has to give
// the length, as the Blob case does.
RegValue binary(QByteArray b)
{
    RegValue v;
    v.kind = RegValueKind::Binary;
    v.bytes = std::move(b);
    return v;
}

} // namespace

// Every kind of value, written here, reads back here and through an independent reader with the
// same type and value.
TEST_F(RegistryStoreTest, ValuesRoundTripThroughTheExportFormat)
{
    // The key does not exist yet, so the first write also has to make it and its parents.
    const QString key = u"Software\\Brantova\\Kelvo\\Tessmar"_s;
    struct Case
    {
        // An empty name stands for the key's default value, which the file writes as @ instead of
        // a quoted name.
        const char16_t *name;
        RegValue value;
        QJsonArray seen; // what the independent reader finds
    };
    // The Lines text holds a line break, and the Python reader splits the file into lines first,
    // so a plain quoted text would come apart. It can pass only if the store writes it as hex(1),
    // which the reader also reports as S. Big is compared as a double, which holds any 32-bit
    // integer exactly.
    const Case cases[] = {
        {u"Plain", text(u"C:\\Data\\\"quoted\" ěšč"_s), {u"S"_s, u"C:\\Data\\\"quoted\" ěšč"_s}},
        {u"", text(u"default value"_s), {u"S"_s, u"default value"_s}},
        {u"Lines", text(u"first\r\nsecond"_s), {u"S"_s, u"first\r\nsecond"_s}},
        {u"Expand", text(u"%APPDIR%\\x"_s, RegValueKind::ExpandString), {u"E"_s, u"%APPDIR%\\x"_s}},
        {u"Count", number(10), {u"I"_s, 10}},
        {u"Big", number(0xFFFFFFFEu), {u"I"_s, double(0xFFFFFFFEu)}},
        {u"Blob", binary(QByteArray("\x00\x01\xFF", 3)), {u"B"_s, u"0001ff"_s}},
        {u"Name \"with\" \\ marks", text(u"v"_s), {u"S"_s, u"v"_s}},
    };
    // All values are written before the first is checked, so each write must also keep the ones
    // made before it.
    for (const Case &c : cases)
        ASSERT_TRUE(RegistryStore::writeValue(HKEY_CURRENT_USER, key, c.name, c.value));

    const QJsonObject all =
        QJsonDocument::fromJson(pythonOutput(pythonRegReader, {hkcuFile()})).object();
    // The reader does not fold case, so this lookup succeeds only if the file holds the key in the
    // spelling it was written with.
    const QJsonObject values = all[u"HKEY_CURRENT_USER\\"_s + key].toObject();
    for (const Case &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(values[name].toArray(), c.seen);
        // Lower-case key and upper-case name on purpose: the store must find values whatever the
        // case, though the file keeps the first spelling.
        const auto back =
            RegistryStore::readValue(HKEY_CURRENT_USER, key.toLower(), name.toUpper());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->kind, c.value.kind);
        EXPECT_EQ(back->text, c.value.text);
        EXPECT_EQ(back->number, c.value.number);
        EXPECT_EQ(back->bytes, c.value.bytes);
    }
    // Catches a value written twice under two names, or an extra one, which the loop over the
    // cases would not notice.
    EXPECT_EQ(values.size(), qsizetype(std::size(cases)));
}

// A file written by the registry editor (UTF-16 with a byte order mark, long hex values broken
// over lines, types this store does not interpret) is read, and such values survive a rewrite,
// as do its comments and the sections it does not read.
TEST_F(RegistryStoreTest, ReadsEditorExportsAndKeepsForeignTypes)
{
    // The Path bytes are UTF-16 little endian: 25,00 is %, 54,00 is T, and so on up to 63,00 for
    // c. The terminating 00,00 stands on the continued line, so the text comes out as %TEMP%\abc
    // only if the two lines are joined and the terminator is dropped.
    const QString exported =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\App]\r\n"
        "\"Path\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,61,00,62,00,63,00,\\\r\n"
        "  00,00\r\n"
        "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
        "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        "@=\"dflt\"\r\n"
        "; a comment\r\n\r\n"
        "[-HKEY_CURRENT_USER\\Software\\Removed]\r\n"
        "\"Gone\"=\"x\"\r\n"_s;
    // FF FE marks little endian, and the string's memory is copied as it stands, so the test
    // expects a little-endian machine. The size is doubled because a QString counts 16-bit units.
    writeFile(hkcuFile(),
              QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(exported.utf16()),
                                                  exported.size() * 2));

    const auto path = RegistryStore::readValue(HKEY_CURRENT_USER, u"software\\app", u"PATH");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->kind, RegValueKind::ExpandString);
    EXPECT_EQ(path->text, u"%TEMP%\\abc"_s);
    EXPECT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, u"Software\\App", u"")->text, u"dflt"_s);
    EXPECT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, u"Software\\App", u"Multi")->kind,
              RegValueKind::Other);
    // A section whose name starts with a minus does not make the key, nor do the values under it.
    EXPECT_FALSE(RegistryStore::keyExists(HKEY_CURRENT_USER, u"Software\\Removed"));

    ASSERT_TRUE(RegistryStore::writeValue(HKEY_CURRENT_USER, u"Software\\App", u"New", number(1)));
    EXPECT_TRUE(QFile(hkcuFile()).open(QIODevice::ReadOnly));
    const QJsonObject values = QJsonDocument::fromJson(pythonOutput(pythonRegReader, {hkcuFile()}))
                                   .object()[u"HKEY_CURRENT_USER\\Software\\App"_s]
                                   .toObject();
    // The Python reader returns a type it does not know as a question mark and the raw data, so
    // these two lines compare the written text itself, not a decoded meaning.
    EXPECT_EQ(values[u"Multi"_s].toArray(), (QJsonArray{u"?"_s, u"hex(7):61,00,00,00,00,00"_s}));
    EXPECT_EQ(values[u"Q"_s].toArray(), (QJsonArray{u"?"_s, u"hex(b):01,00,00,00,00,00,00,00"_s}));
    EXPECT_EQ(values[u"Path"_s].toArray(), (QJsonArray{u"E"_s, u"%TEMP%\\abc"_s}));
    EXPECT_EQ(values[u"New"_s].toArray(), (QJsonArray{u"I"_s, 1}));
    const QByteArray after = readFile(hkcuFile());
    // The rewrite must stay in the encoding it found. The two bytes of the mark are cut off before
    // decoding; a file turned into UTF-8 would decode to nonsense and fail the checks below.
    QStringDecoder utf16(QStringDecoder::Utf16LE);
    const QString text = utf16.decode(QByteArrayView(after).sliced(2));
    // The new value goes straight after the section's last value, the default one, and so ahead of
    // the comment that followed it.
    EXPECT_TRUE(text.contains(u"@=\"dflt\"\r\n\"New\"=dword:00000001\r\n; a comment\r\n"_s))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"[-HKEY_CURRENT_USER\\Software\\Removed]\r\n\"Gone\"=\"x\"\r\n"_s));
}

// Key names match without regard to case, and the spelling that came first is the one listed.
TEST_F(RegistryStoreTest, KeysNestListAndDelete)
{
    // Four calls build one tree. SOFT\c joins the existing Soft, and /Soft/a/Other/ shows that
    // slashes separate names and that outer ones are dropped, so Other lands under the A made by
    // the second call. Soft then has A, b and c, and A has deep and Other.
    for (const char16_t *key : {u"Soft\\b", u"Soft\\A\\deep", u"SOFT\\c", u"/Soft/a/Other/"})
        ASSERT_TRUE(RegistryStore::createKey(HKEY_CURRENT_USER, QStringView(key)));
    QStringList names;
    ASSERT_TRUE(RegistryStore::subKeyNames(HKEY_CURRENT_USER, u"soft", names));
    EXPECT_EQ(names, (QStringList{u"A"_s, u"b"_s, u"c"_s})) << "alphabetical, first spelling";
    ASSERT_TRUE(RegistryStore::subKeyNames(HKEY_CURRENT_USER, u"Soft\\a", names));
    EXPECT_EQ(names, (QStringList{u"deep"_s, u"Other"_s}));
    // A missing key is a failure, not an empty list, so a caller can tell it from a key without
    // children.
    EXPECT_FALSE(RegistryStore::subKeyNames(HKEY_CURRENT_USER, u"Soft\\none", names));

    // With the last argument false the write must not make a missing key, and the next line checks
    // that nothing was left behind. Without that argument the key is made, as the first write of
    // the round-trip test relies on.
    EXPECT_FALSE(
        RegistryStore::writeValue(HKEY_CURRENT_USER, u"Soft\\none", u"x", number(1), false));
    EXPECT_FALSE(RegistryStore::keyExists(HKEY_CURRENT_USER, u"Soft\\none"));
    ASSERT_TRUE(RegistryStore::writeValue(HKEY_CURRENT_USER, u"Soft\\A\\deep", u"x", number(1)));
    EXPECT_TRUE(RegistryStore::deleteValue(HKEY_CURRENT_USER, u"Soft\\A\\deep", u"X"));
    EXPECT_FALSE(RegistryStore::readValue(HKEY_CURRENT_USER, u"Soft\\A\\deep", u"x"));

    // Deleting a key takes its whole subtree, here deep and Other, and leaves its sibling b.
    EXPECT_TRUE(RegistryStore::deleteKey(HKEY_CURRENT_USER, u"soft\\a"));
    EXPECT_FALSE(RegistryStore::keyExists(HKEY_CURRENT_USER, u"Soft\\A\\deep"));
    EXPECT_TRUE(RegistryStore::keyExists(HKEY_CURRENT_USER, u"Soft\\b"));
    // Deleting what is already gone answers false, and so does deleting the root itself, which is
    // what the empty key means.
    EXPECT_FALSE(RegistryStore::deleteKey(HKEY_CURRENT_USER, u"Soft\\a"));
    EXPECT_FALSE(RegistryStore::deleteKey(HKEY_CURRENT_USER, u""));
    // A section name has to fit on one line of the file, so a name with a line break is refused
    // and not written as two lines.
    EXPECT_FALSE(RegistryStore::createKey(HKEY_CURRENT_USER, u"Soft\\bad\nname"));
}

// Repeats one name as a path: three levels give k\k\k. The first level has no backslash before it,
// so the count of levels equals the count of names.
QString nestedKey(int levels, const QString &name = u"k"_s)
{
    QStringList parts;
    for (int i = 0; i < levels; ++i)
        parts.append(name);
    return parts.join(u'\\');
}

// Deeper than 512 levels or a key name over 255 characters: every call refuses, with a reason.
// A batch lands whole, or not at all when one of its keys is bad.
TEST_F(RegistryStoreTest, WriteValuesIsAllOrNone)
{
    // Neither key exists beforehand, so a batch makes keys as a single write does; the empty name
    // in the second entry sets the default value.
    ASSERT_TRUE(
        RegistryStore::writeValues(HKEY_CURRENT_USER, {{u"Soft\\a"_s, u"x"_s, number(1)},
                                                       {u"Soft\\b\\c"_s, {}, text(u"t"_s)}}));
    EXPECT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, u"soft\\A", u"x")->number, 1u);
    EXPECT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, u"Soft\\b\\c", u"")->text, u"t"_s);
    const QByteArray before = readFile(hkcuFile());
    // The first entry is good and only the second has a bad name. Comparing the file's bytes shows
    // that the good one was not written before the bad one was found.
    EXPECT_FALSE(
        RegistryStore::writeValues(HKEY_CURRENT_USER, {{u"Soft\\d"_s, u"x"_s, number(2)},
                                                       {u"Soft\\e"_s, u"bad\nname"_s, number(3)}}));
    EXPECT_EQ(readFile(hkcuFile()), before);
}

TEST_F(RegistryStoreTest, KeysBeyondTheLimitsAreRefused)
{
    struct Case
    {
        QString key;
        bool allowed;
    };
    // The pairs sit on both sides of each limit: 512 and 513 levels, 255 and 256 characters. In
    // the last case the long name is not the last part of the path, so a check of the final name
    // alone would let it through.
    const Case cases[] = {
        {nestedKey(512), true},
        {nestedKey(513), false},
        {nestedKey(100'000), false},
        {u"Soft\\"_s + QString(255, u'n'), true},
        {u"Soft\\"_s + QString(256, u'n') + u"\\x"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.size());
        EXPECT_EQ(RegistryStore::createKey(HKEY_CURRENT_USER, c.key), c.allowed);
        // The fourth case is allowed and follows two refused ones, so a call that succeeds must
        // also clear the reason left by an earlier failure.
        EXPECT_EQ(RegistryStore::lastError().isEmpty(), c.allowed);
        EXPECT_EQ(RegistryStore::writeValue(HKEY_CURRENT_USER, c.key, u"v", number(7)), c.allowed);
        EXPECT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, c.key, u"v").has_value(), c.allowed);
        // For a refused key this also shows that the failed calls above did not make it.
        EXPECT_EQ(RegistryStore::keyExists(HKEY_CURRENT_USER, c.key), c.allowed);
        EXPECT_EQ(RegistryStore::lastError().isEmpty(), c.allowed);
    }
    // The loop's last call was keyExists on the key with the long name, and its reason still
    // stands here. The call after this one replaces it with the reason about depth, so the order
    // of these checks matters.
    EXPECT_EQ(RegistryStore::lastError(), u"Registry key name longer than 255 characters"_s);
    EXPECT_FALSE(RegistryStore::keyExists(HKEY_CURRENT_USER, nestedKey(513)));
    EXPECT_EQ(RegistryStore::lastError(), u"Registry key deeper than 512 levels"_s);
}

// Sections beyond the limits in the file: 100,000 levels, a 20,000-level key in a 40 KB file, a
// long name. They cannot be read, do not stop the rest from being read and written, are written
// back as they were, and go when a key above them is deleted.
TEST_F(RegistryStoreTest, FileSectionsBeyondTheLimitsAreKeptButNotRead)
{
    const QString deep =
        u"[HKEY_CURRENT_USER\\"_s + nestedKey(100'000, u"d"_s) + u"]\r\n\"v\"=dword:00000001\r\n"_s;
    const QString middle = u"[HKEY_CURRENT_USER\\Soft\\"_s + nestedKey(20'000, u"m"_s) + u"]\r\n"_s;
    const QString longName =
        u"[HKEY_CURRENT_USER\\Soft\\"_s + QString(256, u'n') + u"]\r\n@=\"x\"\r\n"_s;
    writeFile(hkcuFile(),
              (u"Windows Registry Editor Version 5.00\r\n\r\n"_s + deep + u"\r\n"_s + middle +
               u"\r\n[HKEY_CURRENT_USER\\Soft\\ok]\r\n\"a\"=\"1\"\r\n\r\n"_s + longName)
                  .toUtf8());
    // This section stands after the two that are too deep, so the reader has to step over them and
    // go on.
    const auto a = RegistryStore::readValue(HKEY_CURRENT_USER, u"Soft\\ok", u"a");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->text, u"1"_s);
    QStringList names;
    ASSERT_TRUE(RegistryStore::subKeyNames(HKEY_CURRENT_USER, u"Soft", names));
    // The middle section and the long name lie under Soft too, yet neither shows up as a child,
    // not even by the first level of its path.
    EXPECT_EQ(names, QStringList{u"ok"_s});
    // The single level d would be within the limits, but a section that cannot be read does not
    // make its parents either.
    EXPECT_FALSE(RegistryStore::keyExists(HKEY_CURRENT_USER, u"d"));

    ASSERT_TRUE(RegistryStore::writeValue(HKEY_CURRENT_USER, u"Soft\\ok", u"b", number(2)));
    const QString written = QString::fromUtf8(readFile(hkcuFile()));
    EXPECT_TRUE(written.contains(deep));
    EXPECT_TRUE(written.contains(middle));
    EXPECT_TRUE(written.contains(longName));
    EXPECT_TRUE(written.contains(u"\"b\"=dword:00000002"_s));

    // The lower-case name must also match the sections that were kept unread: middle and the long
    // name lie under Soft and go, while the 100,000-level one lies under d and stays.
    ASSERT_TRUE(RegistryStore::deleteKey(HKEY_CURRENT_USER, u"soft"));
    const QString after = QString::fromUtf8(readFile(hkcuFile()));
    EXPECT_TRUE(after.contains(deep));
    EXPECT_FALSE(after.contains(u"Soft"_s, Qt::CaseInsensitive));
}

// A rewrite keeps every line it did not change byte for byte, the lines it cannot read among
// them (a section it reads as the root, a text holding a NUL, bytes that are no UTF-8, a value
// cut off by the end of the file); a changed value is written where it stood, a new one after
// its section's last value, a deleted key's section goes and a new key comes at the end.
TEST_F(RegistryStoreTest, ARewriteKeepsTheLinesItDidNotChange)
{
    // The NUL is added as a QByteArray of its own, because a plain literal would be taken to end
    // there. The App header ends in a bare line feed among CRLF lines, so a rewrite that evened
    // out the line ends would show up in the comparison.
    const QByteArray head = "Windows Registry Editor Version 5.00\r\n\r\n"
                            "[Odd]\r\n\"r\"=\"root value\"\r\n\r\n"
                            "[HKEY_CURRENT_USER\\Software\\App]\n"
                            "  \"Spaced\" = \"kept as written\"\r\n"
                            "\"Nul\"=\"a" +
                            QByteArray(1, '\0') +
                            "b\"\r\n"
                            "\"Bad\"=\"\xff\xfe bytes\"\r\n"
                            "; a comment\r\n";
    // The file ends in a hex value whose backslash promises a further line, with no line end after
    // it. Whatever is appended has to keep clear of that promise.
    const QByteArray tail = "[HKEY_CURRENT_USER\\Software\\Tail]\r\n\"\"=hex\\";
    writeFile(hkcuFile(), head +
                              "\"Change\"=dword:00000001\r\n\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Gone]\r\n\"x\"=\"1\"\r\n\r\n" +
                              tail);
    EXPECT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, u"", u"r")->text, u"root value"_s);

    ASSERT_TRUE(
        RegistryStore::writeValue(HKEY_CURRENT_USER, u"Software\\App", u"Change", number(2)));
    ASSERT_TRUE(
        RegistryStore::writeValue(HKEY_CURRENT_USER, u"Software\\App", u"New", text(u"n"_s)));
    ASSERT_TRUE(RegistryStore::deleteKey(HKEY_CURRENT_USER, u"Software\\Gone"));
    ASSERT_TRUE(RegistryStore::writeValue(HKEY_CURRENT_USER, u"Software\\Fresh", u"v", number(1)));
    // Change keeps its place and New follows it. The two empty lines after New are the one that
    // ended App and the one that stood after the deleted Gone section. After the tail come a line
    // end and an empty line, so the dangling backslash can take up the empty line and not the
    // header of Fresh.
    EXPECT_EQ(readFile(hkcuFile()),
              head + "\"Change\"=dword:00000002\r\n\"New\"=\"n\"\r\n\r\n\r\n" + tail +
                  "\r\n\r\n[HKEY_CURRENT_USER\\Software\\Fresh]\r\n\"v\"=dword:00000001\r\n\r\n");

    ASSERT_TRUE(RegistryStore::deleteValue(HKEY_CURRENT_USER, u"Software\\App", u"Change"));
    const QByteArray after = readFile(hkcuFile());
    // Only the line of Change goes; New moves up to stand directly behind the untouched head.
    EXPECT_TRUE(after.startsWith(head + "\"New\"=\"n\"\r\n\r\n")) << after.constData();
}

// The root as the store's calls show it: each key (folded path) and each value (folded path and
// name) with its kind and data.
using RegView = std::map<QString, QString>;

// Puts all fields into one string, so two values match only if kind, text, number, bytes and raw
// data agree. number(10) gives its kind followed by ||10||, the text, bytes and raw parts being
// empty.
QString describe(const RegValue &v)
{
    return QString::number(int(v.kind)) + u'|' + v.text + u'|' + QString::number(v.number) + u'|' +
           QString::fromLatin1(v.bytes.toHex()) + u'|' + v.raw;
}

// Walks the tree with a list of pending keys instead of recursion, so nesting in the file does not
// deepen the call stack. It starts at the empty key, the root, which is therefore present even for
// an empty file. Paths and names are folded, so two spellings of one key give one entry.
RegView viewOfRoot()
{
    RegView view;
    std::vector<QString> pending{QString()};
    while (!pending.empty()) {
        const QString key = pending.back();
        pending.pop_back();
        view[key.toCaseFolded()] = u"<key>"_s;
        QStringList names;
        // A line break joins path and name in the map key. The store refuses line breaks in names,
        // so the entry of a value cannot be mistaken for that of a subkey.
        if (RegistryStore::valueNames(HKEY_CURRENT_USER, key, names))
            for (const QString &name : names)
                if (const auto v = RegistryStore::readValue(HKEY_CURRENT_USER, key, name))
                    view[(key + u'\n' + name).toCaseFolded()] = describe(*v);
        // The list is used again for the subkeys; if the call fails, the loop is skipped and the
        // value names left in it are not taken for keys.
        if (RegistryStore::subKeyNames(HKEY_CURRENT_USER, key, names))
            for (const QString &sub : names)
                pending.push_back(key.isEmpty() ? sub : key + u'\\' + sub);
    }
    return view;
}

// The view with the value set, its key and the key's parents made.
RegView withValue(RegView view, const QString &Key, const QString &Name, const RegValue &Value)
{
    // Builds the path a level at a time, since writing a value also makes the parents: for a\B it
    // adds a, then a\b. An entry that is already there is simply set again.
    QString path;
    for (const QString &part : Key.split(u'\\', Qt::SkipEmptyParts)) {
        path += (path.isEmpty() ? u""_s : u"\\"_s) + part.toCaseFolded();
        view[path] = u"<key>"_s;
    }
    // With an empty key the path stays empty and the entry is a line break and the name, the same
    // form viewOfRoot gives the root's values.
    view[(path + u'\n' + Name).toCaseFolded()] = describe(Value);
    return view;
}

// A seeded source of registry files as users and other programs leave them: valid and broken
// lines, mixed line ends, UTF-8 or UTF-16 with or without a byte order mark, cut off anywhere,
// odd sizes, NULs; some are plain random bytes.
class RegFileMaker
{
public:
    // The seed alone decides the sequence of the engine. The draws use plain remainders and not
    // the library's distributions, whose results may differ from one library to another.
    explicit RegFileMaker(unsigned Seed) : m_rng(Seed) {}

    // The length comes from the array's type, so a braced list can be passed directly, as line()
    // does for its odd sections.
    template <size_t N> const char *pick(const char *const (&Items)[N])
    {
        return Items[m_rng() % N];
    }
    // The remainder runs from 0 to 99, so 15 is true for 0 to 14, 0 is never true and 100 always
    // is.
    bool chance(int Percent) { return int(m_rng() % 100) < Percent; }

    QByteArray file()
    {
        // One file in ten is 0 to 63 random bytes, half of these behind a UTF-16 mark so that they
        // are decoded as such.
        if (chance(10)) {
            QByteArray bytes(int(m_rng() % 64), '\0');
            for (char &b : bytes)
                b = char(m_rng());
            return (chance(50) ? QByteArray("\xFF\xFE") : QByteArray()) + bytes;
        }
        // CRLF is listed twice, which makes it half of the line ends; a lone line feed and a lone
        // carriage return share the rest.
        static const char *const lineEnds[] = {"\r\n", "\r\n", "\n", "\r"};
        QString text;
        const int lines = int(m_rng() % 14);
        for (int i = 0; i < lines; ++i)
            text += line() + QString::fromLatin1(pick(lineEnds));
        // Half of the files end in a line without a line end, the case where something appended
        // could run into it.
        if (chance(50))
            text += line();
        QByteArray bytes;
        // Half of the texts become UTF-16, and a fifth of those go without the mark, so the
        // encoding cannot be told from the first bytes alone.
        switch (m_rng() % 4) {
        case 0:
            bytes = text.toUtf8();
            break;
        case 1:
            bytes = "\xEF\xBB\xBF" + text.toUtf8();
            break;
        default:
            bytes = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            if (chance(80))
                bytes.prepend("\xFF\xFE");
        }
        // The new length is below the old one, so this cuts at least one byte and can split a
        // UTF-16 unit or a UTF-8 character. The test for emptiness also keeps the remainder from
        // dividing by zero.
        if (chance(15) && !bytes.isEmpty())
            bytes.truncate(qsizetype(m_rng() % bytes.size()));
        if (chance(15))
            bytes.append(char(m_rng()));
        if (chance(10) && !bytes.isEmpty())
            bytes.insert(qsizetype(m_rng() % bytes.size()), '\0');
        return bytes;
    }

    QString key() { return QString::fromUtf8(pick(keys)); }
    QString name() { return QString::fromUtf8(pick(names)); }
    RegValue value()
    {
        // Besides plain texts these are ones that could be mistaken for syntax once written:
        // quotes and backslashes, a line break, a trailing backslash and a whole section header.
        static const char *const texts[] = {"v",
                                            "",
                                            "C:\\Data\\\"q\"",
                                            "a\r\nb",
                                            "ěšč",
                                            "ends in nul\\0",
                                            "hex\\",
                                            "[HKEY_CURRENT_USER\\x]"};
        // A real NUL would end the C string early, so the table spells it as a backslash and a
        // zero, and the pair is turned into the character here.
        const QString t = QString::fromUtf8(pick(texts)).replace(u"\\0"_s, QString(QChar()));
        switch (m_rng() % 4) {
        case 0:
            return text(t);
        case 1:
            return text(t, RegValueKind::ExpandString);
        case 2:
            return number(uint32_t(m_rng()));
        default:
            return binary(t.toUtf8());
        }
    }

private:
    // Few and overlapping on purpose: a\B lies below A when case is ignored, zq0 is the parent of
    // zq0\zq0, and the empty one is the root. Generated files and generated changes draw from the
    // same list and so often meet on one key.
    static constexpr const char *keys[] = {"", "A", "a\\B", "zq0", "zq0\\zq0", "Soft\\App", "New"};
    // The spellings x and X are one value, and the empty name is the default value.
    static constexpr const char *names[] = {"x", "X", "zq0", "", "n\\\"q"};

    QString line()
    {
        // Good data mixed with broken: a dword that is no number, hex values ending in one or two
        // backslashes, a quote left open. Those that end in a backslash can draw the following
        // line into the value.
        static const char *const data[] = {"\"text\"",
                                           "\"a\\\\b\"",
                                           "dword:0000000a",
                                           "dword:zz",
                                           "hex:01,02",
                                           "hex:01,\\",
                                           "hex\\",
                                           "hex\\\\",
                                           "hex(2):41,00,00,00",
                                           "hex(1):41,00,00,00,00,00",
                                           "hex(7):61,00,00,00",
                                           "-",
                                           "\"unterminated"};
        // Sections of a known key and values get two of nine draws each, the other kinds one. The
        // bare continued hex line may follow anything, also a line that does not ask for it.
        switch (m_rng() % 9) {
        case 0:
            return u"Windows Registry Editor Version 5.00"_s;
        case 1:
            return {};
        case 2:
            return u"; comment"_s;
        case 3:
            return u"  03,04,\\"_s;
        case 4:
            return QString::fromUtf8(pick({"[HKEY_CURRENT_USER]", "[Odd]",
                                           "[-HKEY_CURRENT_USER\\A]", "[HKEY_CURRENT_USER\\"}));
        case 5:
        case 6:
            return u"[HKEY_CURRENT_USER\\"_s + key() + u']';
        default:
            // The name goes in without escaping. The four characters n\"q therefore stand for the
            // name n"q in the file, while the same four passed to a store call are the name
            // itself.
            const QString n = name();
            return (n.isEmpty() ? u"@"_s : u'"' + n + u'"') + u'=' + QString::fromUtf8(pick(data));
        }
    }

    std::mt19937 m_rng;
};

// Any run of sets and deletes on any file: a change that answers true reads back as made, and
// every other key and value reads as before; one that answers false leaves them all as they
// were.
TEST_F(RegistryStoreTest, EveryChangeReadsBackAndLeavesTheRestAlone)
{
    // A fixed seed repeats the same files and changes on each run, so the round number in a
    // failure message is enough to find the case again.
    RegFileMaker maker(20261216);
    int sets = 0, setsRefused = 0; // of values the format can hold
    for (int round = 0; round < 300; ++round) {
        const QByteArray input = maker.file();
        ::unlink(QFile::encodeName(hkcuFile()).constData());
        // The old file has just been unlinked, so the input goes into a newly created one.
        writeFile(hkcuFile(), input);
        // Four changes run on one file, so from the second step on the store may be reading its
        // own output mixed with the damaged input.
        for (int step = 0; step < 4; ++step) {
            const RegView before = viewOfRoot();
            RegView expected = before;
            const QString key = maker.key();
            const QString name = maker.name();
            const QString folded = key.toCaseFolded();
            QString done;
            bool ok = false;
            // Six in ten steps set a value; the remaining four are split evenly between deleting a
            // value and deleting a key.
            switch (maker.chance(60) ? 0 : maker.chance(50) ? 1 : 2) {
            case 0: {
                const RegValue value = maker.value();
                done = u"set "_s + key + u" / "_s + name + u" = "_s + describe(value);
                ok = RegistryStore::writeValue(HKEY_CURRENT_USER, key, name, value);
                // Predicted before the answer is looked at; if the call answered false, the view
                // from before is used instead.
                expected = withValue(before, key, name, value);
                // A text ending in NUL cannot be told from its own terminator, so refusing it is
                // right and does not count. Numbers and bytes have an empty text and are counted.
                if (value.text.endsWith(QChar()))
                    break;
                ++sets;
                setsRefused += ok ? 0 : 1;
                break;
            }
            case 1:
                done = u"delete value "_s + key + u" / "_s + name;
                ok = RegistryStore::deleteValue(HKEY_CURRENT_USER, key, name);
                expected.erase(folded + u'\n' + name.toCaseFolded());
                break;
            default:
                done = u"delete key "_s + key;
                ok = RegistryStore::deleteKey(HKEY_CURRENT_USER, key);
                // Takes the key itself, what lies below it and its values. The separators matter:
                // a bare prefix test for a would also take a sibling named ab.
                std::erase_if(expected, [&](const auto &item) {
                    return item.first == folded || item.first.startsWith(folded + u'\\') ||
                           item.first.startsWith(folded + u'\n');
                });
            }
            const RegView after = viewOfRoot();
            // A true answer must give exactly the predicted view and a false one the old view, so
            // a change that was half made fails whichever way it answered.
            if (after != (ok ? expected : before)) {
                ADD_FAILURE() << "round " << round << ", " << done.toStdString() << " answered "
                              << ok << "\ninput: " << input.toHex(' ').constData()
                              << "\nnow:   " << readFile(hkcuFile()).toHex(' ').constData();
                // Stops at the first difference, since later steps would start from a state that
                // is already off. The input is printed as hex because it may hold NULs and broken
                // characters.
                return;
            }
        }
    }
    // A store that refused every change would pass the rest.
    EXPECT_LE(setsRefused * 20, sets) << setsRefused << " of " << sets << " sets refused";
}

// The faults that check found: the write reads back under its own key, the rest as before.
TEST_F(RegistryStoreTest, ChangesReadBackWhateverTheFileEndsIn)
{
    const QByteArray head = "Windows Registry Editor Version 5.00\r\n\r\n";
    struct Case
    {
        const char *what;
        QByteArray input;
        QString key;
        RegValue value;
        bool written;
        QByteArray keptTail; // the file still ends so
    };
    // In the first case the hex line still ends in a backslash, so a section put right after it
    // would be swallowed as its continuation. In the second, half a UTF-16 unit remains after the
    // mark, and text appended behind that odd byte would be out of step by one byte. In the third,
    // the final NUL would be lost on reading, so the write must be refused.
    const Case cases[] = {
        {"a value cut off after a doubled backslash, then a new key",
         head + "[HKEY_CURRENT_USER\\K]\r\n\"x\"=hex\\\\", u"zq0\\zq0"_s, text(u"v"_s), true,
         "[HKEY_CURRENT_USER\\K]\r\n\"x\"=hex\\\\"},
        {"UTF-16 of an odd number of bytes",
         QByteArray("\xFF\xFE\x41", 3),
         u"Soft"_s,
         text(u"v"_s),
         true,
         {}},
        {"a text that ends in NUL", head, u"K"_s, text(u"a"_s + QChar()), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(QFile::encodeName(hkcuFile()).constData());
        writeFile(hkcuFile(), c.input);
        const RegView before = viewOfRoot();
        EXPECT_EQ(RegistryStore::writeValue(HKEY_CURRENT_USER, c.key, u"zq0", c.value), c.written);
        const auto back = RegistryStore::readValue(HKEY_CURRENT_USER, c.key, u"zq0");
        // Holds for the refused write too: it must not leave a shortened text behind under that
        // name.
        ASSERT_EQ(back.has_value(), c.written);
        if (!c.written) {
            EXPECT_EQ(readFile(hkcuFile()), c.input);
            continue;
        }
        EXPECT_EQ(viewOfRoot(), withValue(before, c.key, u"zq0"_s, c.value));
        // Another reader finds it in a file of one encoding.
        const QJsonObject all =
            QJsonDocument::fromJson(pythonOutput(pythonRegReader, {hkcuFile()})).object();
        // The Python reader decodes the whole file strictly in one encoding, so it would fail on
        // an odd byte count or on new text added in another encoding.
        EXPECT_EQ(all[u"HKEY_CURRENT_USER\\"_s + c.key][u"zq0"_s].toArray(),
                  (QJsonArray{u"S"_s, c.value.text}));
        const QByteArray after = readFile(hkcuFile());
        // In the first case the file must still end in the cut-off value, so the new section has
        // to stand ahead of it. The other written case has an empty tail, which matches any file.
        EXPECT_TRUE(after.endsWith(c.keptTail)) << after.toHex(' ').constData();
        // The next run's same write finds the value and leaves the file alone.
        ASSERT_TRUE(RegistryStore::writeValue(HKEY_CURRENT_USER, c.key, u"zq0", c.value));
        EXPECT_EQ(readFile(hkcuFile()), after);
    }
}

// Keys 512 levels deep under many siblings write and read back.
TEST_F(RegistryStoreTest, DeepAndWideTreesRoundTrip)
{
    const QString deepest = nestedKey(512, u"level"_s);
    ASSERT_TRUE(RegistryStore::writeValue(HKEY_CURRENT_USER, deepest, u"v", number(5)));
    // The store's own output is extended by hand, which is faster than 20,000 rewrites and leaves
    // the deep key in the file.
    QString text = QString::fromUtf8(readFile(hkcuFile()));
    // The names run downwards while the numbers run upwards: the first section is k19999 with 0,
    // the last is k0 with 4e1f. Since k0 stands last in the file, the order checked below must
    // come from sorting.
    for (int i = 0; i < 20'000; ++i)
        text += u"[HKEY_CURRENT_USER\\wide\\k%1]\r\n\"n\"=dword:%2\r\n\r\n"_s.arg(19'999 - i)
                    .arg(i, 8, 16, QChar(u'0'));
    writeFile(hkcuFile(), text.toUtf8());
    // The section of k0 already exists, so this adds a value to it and the count of keys stays at
    // 20,000.
    ASSERT_TRUE(RegistryStore::writeValue(HKEY_CURRENT_USER, u"wide\\k0", u"m", number(1)));
    QStringList names;
    ASSERT_TRUE(RegistryStore::subKeyNames(HKEY_CURRENT_USER, u"wide", names));
    ASSERT_EQ(names.size(), 20'000);
    EXPECT_EQ(names.first(), u"k0"_s);
    EXPECT_EQ(names[1], u"k1"_s);
    EXPECT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, u"wide\\K19999", u"n")->number, 0u);
    // The deep key has been through the rewrite as well and must have come out unchanged.
    EXPECT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, deepest, u"v")->number, 5u);
}

// A binary value continued over 100,000 lines joins in one pass.
TEST_F(RegistryStoreTest, LongContinuedBinaryValuesRead)
{
    constexpr int lines = 100'000;
    QString text =
        u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Bin]\r\n\"b\"=hex:00,\\\r\n"_s;
    // The header line brings the first byte, this loop 99,999 more and the closing line one, hence
    // 100,001 bytes with ff at index 100,000. Byte 1 is the loop's first, 01.
    for (int i = 1; i < lines; ++i)
        text += u"  %1,\\\r\n"_s.arg(i % 256, 2, 16, QChar(u'0'));
    text += u"  ff\r\n\"after\"=\"x\"\r\n"_s;
    writeFile(hkcuFile(), text.toUtf8());
    const auto value = RegistryStore::readValue(HKEY_CURRENT_USER, u"Bin", u"b");
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->bytes.size(), lines + 1);
    EXPECT_EQ(uchar(value->bytes[1]), 1);
    EXPECT_EQ(uchar(value->bytes[lines]), 0xff);
    // The value ends at the first line without a backslash; joining one line too many would
    // swallow this one.
    EXPECT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, u"Bin", u"after")->text, u"x"_s);
}

TEST_F(RegistryStoreTest, RootsMapToFiles)
{
    EXPECT_EQ(RegistryStore::rootFileName(HKEY_LOCAL_MACHINE), m_dir.filePath(u"HKLM.reg"_s));
    EXPECT_EQ(RegistryStore::rootFileName(HKEY_CURRENT_USER), hkcuFile());
    // Some roots have no file behind them. Their file name is empty, and making a key under such a
    // root fails.
    EXPECT_TRUE(RegistryStore::rootFileName(HKEY_PERFORMANCE_DATA).isEmpty());
    EXPECT_FALSE(RegistryStore::createKey(HKEY_DYN_DATA, u"x"));

    // Replaces the fixture's setting for the rest of this test. Without the directory variable the
    // machine root falls back to a fixed system path and the user root to the configuration
    // directory, so the checks on the scratch paths have to come first.
    ScopedEnv registryDir("KELVO_REGISTRY_DIR", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", QByteArray("/tmp/cfg"));
    EXPECT_EQ(RegistryStore::rootFileName(HKEY_LOCAL_MACHINE), u"/etc/kelvo/registry/HKLM.reg"_s);
    EXPECT_EQ(RegistryStore::rootFileName(HKEY_CURRENT_USER),
              u"/tmp/cfg/kelvo/registry/HKCU.reg"_s);
}

// The grant to all users opens the file to its group, never to others.
TEST_F(RegistryStoreTest, GrantOpensTheFileToItsGroupOnly)
{
    // Makes the file, which the grant needs: for a root without one it answers false, as the last
    // line shows.
    ASSERT_TRUE(RegistryStore::createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelvo"));
    const QByteArray path = QFile::encodeName(m_dir.filePath(u"HKLM.reg"_s));
    // Sets a known mode, so the result does not depend on the umask. From 0600 the grant adds
    // reading and writing for the group and leaves others at nothing, which gives 0660.
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    ASSERT_TRUE(RegistryStore::grantGroupAccess(HKEY_LOCAL_MACHINE));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    // A store that replaces its file when writing gives it a fresh mode unless it carries the old
    // one over.
    ASSERT_TRUE(RegistryStore::writeValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelvo", u"x", number(2)));
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "a rewrite keeps the grant";
    EXPECT_FALSE(RegistryStore::grantGroupAccess(HKEY_USERS)) << "no file yet";
}

// Others lose write access; the group gets it, and the named group must be one of ours.
TEST_F(RegistryStoreTest, RestrictLeavesWritingToOwnerAndGroup)
{
    ASSERT_TRUE(RegistryStore::createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelvo"));
    const QByteArray path = QFile::encodeName(m_dir.filePath(u"HKLM.reg"_s));
    // Starts with the group unable to write and others able to. The expected 0664 means that the
    // group gains writing and that others lose it but may still read.
    ASSERT_EQ(::chmod(path.constData(), 0646), 0);
    // An ordinary process can hand its file only to a group it belongs to, so the test names its
    // own effective group.
    const struct group *own = ::getgrgid(::getegid());
    ASSERT_TRUE(own);
    ASSERT_TRUE(
        RegistryStore::restrictToGroup(HKEY_LOCAL_MACHINE, QString::fromLocal8Bit(own->gr_name)));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    EXPECT_EQ(st.st_gid, own->gr_gid);
    ASSERT_TRUE(RegistryStore::writeValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelvo", u"x", number(2)));
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u) << "a rewrite keeps the mode";

    // A group that does not exist is a failure; the mode is restricted all the same.
    ASSERT_EQ(::chmod(path.constData(), 0666), 0);
    EXPECT_FALSE(RegistryStore::restrictToGroup(HKEY_LOCAL_MACHINE, u"tessmar-no-such-group"));
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    EXPECT_FALSE(RegistryStore::restrictToGroup(HKEY_USERS, {})) << "no file yet";
}

// A second process that edits the file under the same lock loses none of its values, nor ours.
// It takes its turns as the store's writers do: a record lock on the first byte of the lock
// file beside the registry file, which the holder removes as it lets go.
TEST_F(RegistryStoreTest, ConcurrentWritersKeepEveryValue)
{
    constexpr int perProcess = 60;
    // A record lock belongs to the file and not to its name, and a holder removes the name before
    // letting go. A waiter can thus be granted a lock on a file that is no longer there, so take()
    // compares device and inode of the name and the descriptor and tries again if they differ. The
    // peer writes to a second file and renames it into place, so a reader sees a whole file. Each
    // turn appends another Py section.
    const QString script = uR"(import fcntl, os, sys
path, count = sys.argv[1], int(sys.argv[2])
lock = os.path.join(os.path.dirname(path), '.' + os.path.basename(path) + '.lock')
def take():
    while True:
        fd = os.open(lock, os.O_RDWR | os.O_CREAT, 0o644)
        fcntl.lockf(fd, fcntl.LOCK_EX, 1, 0)
        try:
            named = os.stat(lock)
        except FileNotFoundError:
            named = None
        held = os.fstat(fd)
        if named and (named.st_dev, named.st_ino) == (held.st_dev, held.st_ino):
            return fd
        os.close(fd)
print('ready', flush=True)
sys.stdin.readline()
for i in range(count):
    fd = take()
    text = open(path, encoding='utf-8').read() if os.path.exists(path) else \
        'Windows Registry Editor Version 5.00\r\n\r\n'
    text += '[HKEY_CURRENT_USER\\Py]\r\n"p%d"=dword:%08x\r\n\r\n' % (i, i)
    with open(path + '.py', 'w', encoding='utf-8', newline='') as f:
        f.write(text)
    os.replace(path + '.py', path)
    os.unlink(lock)
    os.close(fd)
)"_s;
    QProcess peer;
    peer.start(u"python3"_s, {u"-c"_s, script, hkcuFile(), QString::number(perProcess)});
    // The peer reports that it is ready and then waits for a line, so the time Python takes to
    // start does not let one side finish before the other begins.
    ASSERT_TRUE(peer.waitForReadyRead(kPeerStartLimitMs));
    peer.write("go\n");
    for (int i = 0; i < perProcess; ++i)
        ASSERT_TRUE(RegistryStore::writeValue(HKEY_CURRENT_USER, u"Ours",
                                              u"o"_s + QString::number(i), number(uint32_t(i))));
    ASSERT_TRUE(peer.waitForFinished(kPeerStartLimitMs));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    QStringList ours, theirs;
    ASSERT_TRUE(RegistryStore::valueNames(HKEY_CURRENT_USER, u"Ours", ours));
    // The peer left up to 60 sections with the same name, so the store has to read them as one key
    // to list all its values.
    ASSERT_TRUE(RegistryStore::valueNames(HKEY_CURRENT_USER, u"Py", theirs));
    EXPECT_EQ(ours.size(), perProcess);
    EXPECT_EQ(theirs.size(), perProcess);
    EXPECT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, u"Py", u"p59")->number, 59u);
}

// A registry file that another process keeps locked in the middle of a rewrite: after one wait
// the store keeps what it last read of the file and waits no more; writes fail at once.
TEST_F(RegistryStoreTest, HeldFileKeepsWhatWasLastRead)
{
    // The write and the read that follows give the store a known last state, the number 1, to fall
    // back on.
    ASSERT_TRUE(RegistryStore::writeValue(HKEY_CURRENT_USER, u"K", u"v", number(1)));
    ASSERT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, u"K", u"v")->number, 1u);
    // Changed behind the store's back (a new stamp), then held.
    const QByteArray text = readFile(hkcuFile()).replace("dword:00000001", "dword:00000002");
    writeFile(hkcuFile() + u".new"_s, text);
    // The rename puts a complete new file in place in one step, so the store cannot meet a
    // half-written one.
    ASSERT_EQ(::rename(QFile::encodeName(hkcuFile() + u".new"_s).constData(),
                       QFile::encodeName(hkcuFile()).constData()),
              0);
    LockHolder holder(hkcuFile(), {u"write-lock-0"_s, u"write-lock-1"_s});
    ASSERT_TRUE(holder.holds()) << holder.errors().constData();
    // The file already says 2, yet each read must answer 1, the state from before the lock, and
    // not fail.
    for (int i = 0; i < 3; ++i) {
        const auto value = RegistryStore::readValue(HKEY_CURRENT_USER, u"K", u"v");
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->number, 1u);
    }
    QElapsedTimer took;
    // The clock starts after the reads, which have already spent the one wait, so the write alone
    // is held to the one-second limit.
    took.start();
    EXPECT_FALSE(RegistryStore::writeValue(HKEY_CURRENT_USER, u"K", u"w", number(3)));
    EXPECT_LT(took.elapsed(), 1000) << "a second wait for the same file";
    holder.letGo();
    // The kept state is not final: once the lock is free the store reads the file again. The
    // answer is 2 and not 1, so the change made from outside was found.
    EXPECT_EQ(RegistryStore::readValue(HKEY_CURRENT_USER, u"K", u"v")->number, 2u);
}
