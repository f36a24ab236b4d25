/*
 * Checks a registry kept in files, one per root such as HKLM.reg, in a directory named by an
 * environment variable. The tests go up through its layers: parsing of paths, typed reads and
 * writes, keys used as ini files under the application roots, the record of run states, and the
 * TRegistry object. What one function writes is mostly read back straight from the store, so an
 * error in writing cannot be hidden by a matching one in reading. The fixture gives each of its
 * tests an empty store and puts the application roots and defaults back afterwards.
 */
#include "framework/base/registry.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/inifiles.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Members are built in the order declared and destroyed in reverse, and that order matters. The
// scratch directory must exist before the environment variable takes its path, and the variable is
// restored before the directory goes. The application roots are captured first, before a test can
// change them, and restored last.
class RegistryTest : public ::testing::Test
{
protected:
    // ApplicationQZDefaults returns a reference to settings shared by the process, so a copy is
    // kept here and assigned back in TearDown.
    void SetUp() override { m_savedDefaults = ApplicationQZDefaults(); }
    void TearDown() override { ApplicationQZDefaults() = m_savedDefaults; }

    ScopedRestore m_appRoots{
        [app = GetAppRegPath(), user = GetAppUserRegPath()] { SetAppRegPaths(app, user); }};

    ScratchDir m_dir;
    ScopedEnv m_registryDir{"KELVO_REGISTRY_DIR", QFile::encodeName(m_dir.path())};
    TApplicationQZDefaults m_savedDefaults;
};

// Reads the store below the functions under test, without their path parsing or conversion to
// text. The result is empty when the value is missing.
std::optional<RegValue> stored(HKEY root, QStringView key, QStringView name)
{
    return RegistryStore::readValue(root, key, name);
}

} // namespace

TEST(RegistryPaths, ParseRootNamesAndTextForms)
{
    struct Case
    {
        const char16_t *path;
        bool known;
        HKEY root;
        const char16_t *subKey;
    };
    // A known root name is cut off and slashes become backslashes, so "hklm/SOFTWARE/x" gives
    // HKEY_LOCAL_MACHINE and "SOFTWARE\x". When the first part is no known root, the whole text
    // stays as the subkey under the caller's default, here HKEY_USERS. "HKCU\x" falls into that
    // group, although the short forms HKCR and HKCC are known.
    const Case cases[] = {
        {u"hklm/SOFTWARE/x", true, HKEY_LOCAL_MACHINE, u"SOFTWARE\\x"},
        {u"Software\\x", false, HKEY_USERS, u"Software\\x"},
        {u" HKEY_CURRENT_USER\\A\\B ", true, HKEY_CURRENT_USER, u"A\\B"},
        {u"HKCR", true, HKEY_CLASSES_ROOT, u""},
        {u"hku\\S-1", true, HKEY_USERS, u"S-1"},
        {u"HKCC\\System", true, HKEY_CURRENT_CONFIG, u"System"},
        {u"hkey_performance_data\\x", true, HKEY_PERFORMANCE_DATA, u"x"},
        {u"HKEY_DYN_DATA\\x", true, HKEY_DYN_DATA, u"x"},
        {u"HKCU\\x", false, HKEY_USERS, u"HKCU\\x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.path).toStdString());
        HKEY root = 0;
        QString subKey;
        EXPECT_EQ(ParseRegPath(QStringView(c.path), root, subKey, HKEY_USERS), c.known);
        EXPECT_EQ(root, c.root);
        EXPECT_EQ(subKey, QString::fromUtf16(c.subKey));
        EXPECT_EQ(RegRootFromPath(QStringView(c.path), HKEY_USERS), c.root);
        EXPECT_EQ(RegSubKeyFromPath(QStringView(c.path), HKEY_USERS), QString::fromUtf16(c.subKey));
    }

    // The letters count in either case and the empty text is code 0. Anything else answers the
    // caller's default, so "X" gives -1 here and the view "16" below gives 9.
    const std::pair<const char16_t *, int> types[] = {{u"", 0},  {u"s", 1}, {u"E", 2},
                                                      {u"i", 3}, {u"B", 4}, {u"X", -1}};
    for (const auto &[text, code] : types)
        EXPECT_EQ(RegDataTypeFromText(QStringView(text), -1), code);
    const std::pair<const char16_t *, int> views[] = {{u"", 0}, {u"32", 1}, {u"64", 2}, {u"16", 9}};
    for (const auto &[text, code] : views)
        EXPECT_EQ(RegViewFromText(QStringView(text), 9), code);
}

TEST_F(RegistryTest, WritesByDataType)
{
    const QString path = u"HKLM\\SOFTWARE\\Test"_s;
    struct Case
    {
        const char *name;
        QVariant value;
        int type;
        bool ok;
        std::optional<RegValueKind> kind;
        QString text;
        uint32_t number;
    };
    // Integers are parsed from text, with $ marking hexadecimal: "$1F" is 31. A negative number is
    // stored as its 32-bit pattern, so -2 becomes 0xFFFFFFFE. Expandable text is stored as it
    // stands, with %APPDIR% not replaced. The last four rows are refused: text that is no number,
    // keep with no value there to take the type from, binary, and the unknown code 7.
    const Case cases[] = {
        {"S", u"text"_s, regTypeString, true, RegValueKind::String, u"text"_s, 0},
        {"E", u"%APPDIR%x"_s, regTypeExpandString, true, RegValueKind::String, u"%APPDIR%x"_s, 0},
        {"I", u"42"_s, regTypeInteger, true, RegValueKind::Integer, {}, 42},
        {"IHex", u"$1F"_s, regTypeInteger, true, RegValueKind::Integer, {}, 31},
        {"INeg", -2, regTypeInteger, true, RegValueKind::Integer, {}, 0xFFFFFFFEu},
        {"IBad", u"abc"_s, regTypeInteger, false, std::nullopt, {}, 0},
        {"Keep0", u"x"_s, regTypeKeep, false, std::nullopt, {}, 0},
        {"B", u"01"_s, regTypeBinary, false, std::nullopt, {}, 0},
        {"U", u"x"_s, 7, false, std::nullopt, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(RegWriteValuePath(path, name, c.value, c.type), c.ok);
        const auto value = stored(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", name);
        // A refused write must also leave nothing behind, so the presence of the value is compared
        // for the failing rows too.
        ASSERT_EQ(value.has_value(), c.kind.has_value());
        if (!value)
            continue;
        EXPECT_EQ(value->kind, *c.kind);
        EXPECT_EQ(value->text, c.text);
        EXPECT_EQ(value->number, c.number);
    }
    // Type 0 keeps the type of the value that is there.
    EXPECT_TRUE(RegWriteValueRoot(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", u"I", 7, regTypeKeep));
    // "I" held the integer 42 from the loop, so the kept type is integer and 7 is stored as a
    // number. The string write that follows replaces the type along with the value.
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", u"I")->number, 7u);
    EXPECT_TRUE(RegWriteStringRoot(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", u"I", u"now text"));
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", u"I")->kind, RegValueKind::String);
    // An empty value name addresses the key's default value.
    EXPECT_TRUE(RegWriteStringPath(u"HKEY_CURRENT_USER\\A\\B", u"", u"default value"));
    EXPECT_EQ(stored(HKEY_CURRENT_USER, u"A\\B", u"")->text, u"default value"_s);
}

TEST_F(RegistryTest, ReadsAndSearches)
{
    QString value;
    EXPECT_FALSE(RegReadStringPath(u"HKLM\\Missing", u"x", u"dflt", false, 0, value));
    EXPECT_EQ(value, u"dflt"_s);
    EXPECT_FALSE(RegPathExists(u"HKLM\\Missing"));
    // The answer is still false, because the value is missing even though its key has just been
    // created.
    EXPECT_TRUE(RegReadStringPath(u"HKLM\\Created", u"x", u"dflt", true, 0, value) == false &&
                RegPathExists(u"HKLM\\Created"))
        << "aCanCreate creates the key";

    ASSERT_TRUE(RegWriteValuePath(u"HKLM\\Root\\b", u"v", u"in b"_s, regTypeString));
    ASSERT_TRUE(RegWriteValuePath(u"HKLM\\Root\\a\\x", u"v", u"in a\\x"_s, regTypeString));
    ASSERT_TRUE(RegWriteValuePath(u"HKLM\\Root\\a\\x", u"n", 12, regTypeInteger));
    ASSERT_TRUE(RegWriteValuePath(u"HKLM\\Root\\a\\x", u"bin", 0, regTypeInteger));
    // Key and value names are matched without regard to case: the key was written as Root\a\x and
    // the value as "n".
    EXPECT_TRUE(RegReadStringRoot(HKEY_LOCAL_MACHINE, u"Root\\A\\X", u"N", {}, false, 0, value));
    EXPECT_EQ(value, u"12"_s) << "integers read as text";
    EXPECT_EQ(RegReadStringDef(HKEY_LOCAL_MACHINE, u"Root\\a\\x", u"missing", u"d"), u"d"_s);
    EXPECT_TRUE(RegKeyExistsRO(HKEY_LOCAL_MACHINE, u"root\\A"));

    QStringList names{u"stale"_s};
    RegGetKeyNames(HKEY_LOCAL_MACHINE, u"Root", names);
    // The old entry is replaced, not added to, and the names come sorted although "b" was written
    // first.
    EXPECT_EQ(names, (QStringList{u"a"_s, u"b"_s}));
    RegGetKeyNames(HKEY_LOCAL_MACHINE, u"Nothing", names);
    EXPECT_EQ(names, (QStringList{u"a"_s, u"b"_s})) << "a missing key leaves the list";

    // Root has no "v" of its own and neither has Root\a, so the search goes down to Root\a\x and
    // finds it there before it looks at Root\b.
    EXPECT_TRUE(RegSearchValuePath(u"HKLM\\Root", u"v", value, u"d"));
    EXPECT_EQ(value, u"in a\\x"_s) << "depth first, in listing order";
    EXPECT_TRUE(RegSearchValue(HKEY_LOCAL_MACHINE, u"Root\\b", u"v", value, u"d"));
    EXPECT_EQ(value, u"in b"_s);
    // A failed search overwrites the variable with the default; the "in b" of the search before
    // does not survive.
    EXPECT_FALSE(RegSearchValue(HKEY_LOCAL_MACHINE, u"Root", u"none", value, u"d"));
    EXPECT_EQ(value, u"d"_s);
}

// A key used as an ini file: sections are subkeys, idents values; the application roots.
TEST_F(RegistryTest, KeysAsIniFilesUnderTheApplicationRoots)
{
    EXPECT_EQ(GetAppRegPath(), u"HKEY_CURRENT_USER\\SOFTWARE\\VORARU\\"_s + AppNameNoExt() + u'\\');
    // The two roots are set to different hives, so that each check below shows which of them a
    // call used.
    SetAppRegPaths(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brantova\\Kelvo\\Tessmar\\",
                   u"HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\Kelvo\\Tessmar\\");
    EXPECT_EQ(GetAppUserRegPath(u"Sub"),
              u"HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\Kelvo\\Tessmar\\Sub\\"_s);
    QString path;
    GetAppRegPath({}, path);
    EXPECT_EQ(path, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brantova\\Kelvo\\Tessmar\\"_s);

    const QString key = u"SOFTWARE\\Brantova\\Kelvo\\Tessmar"_s;
    // Values written the ini way are stored as text, so the number 5 is found as "5".
    ASSERT_TRUE(AppRegWriteValue(u"Application", u"Count", 5, 0));
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE, key + u"\\Application"_s, u"Count")->text, u"5"_s);
    // An empty section puts the value into the application key itself instead of a subkey.
    ASSERT_TRUE(AppRegWriteValue({}, u"InRoot", u" blank "_s, 0));
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE, key, u"InRoot")->text, u" blank "_s)
        << "registry values are not quoted";

    QString value;
    AppRegReadValue(u"application", u"COUNT", u"0", 0, {}, value);
    EXPECT_EQ(value, u"5"_s);
    AppUserRegReadValue(u"Application", u"LastCmdFile", u"none", 0, value);
    EXPECT_EQ(value, u"none"_s);
    EXPECT_FALSE(RegistryStore::keyExists(HKEY_CURRENT_USER, key)) << "flags 0 create nothing";
    // With iniWriteDefault the missing value is written back, which also creates the user key that
    // the read with flags 0 left absent.
    AppUserRegReadValue(u"Application", u"LastCmdFile", u"first.tsc", iniWriteDefault, value);
    EXPECT_EQ(stored(HKEY_CURRENT_USER, key + u"\\Application"_s, u"LastCmdFile")->text,
              u"first.tsc"_s);
    ASSERT_TRUE(AppUserRegWriteValue(u"Application", u"LastCmdFile", u"next.tsc", 0));
    // A root given by the caller takes the place of the application root, so this read finds the
    // user's value. The path works without a closing backslash.
    AppRegReadValue(u"Application", u"LastCmdFile", {}, 0,
                    u"HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\Kelvo\\Tessmar", value);
    EXPECT_EQ(value, u"next.tsc"_s);

    // Under the ident "**" a text of several lines is kept as lines, and reading ends each one
    // with CR LF, the last included.
    ASSERT_TRUE(RegIniWriteValue(u"HKCU\\Lists", u"L", u"**", u"x\r\ny"_s, 0));
    RegIniReadValue(u"HKCU\\Lists", u"L", u"**", {}, 0, value);
    EXPECT_EQ(value, u"x\r\ny\r\n"_s);
    RegIniReadValue(u"HKLM\\NoSuchKey", u"S", u"k", u"dflt", iniWriteDefaultIfExists, value);
    EXPECT_EQ(value, u"dflt"_s);
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE, u"NoSuchKey\\S", u"k")->text, u"dflt"_s)
        << "a key created for writing back counts as existing";
}

TEST_F(RegistryTest, RunStatesAreRecordedOnlyWhenAskedAndAfterInit)
{
    SetAppRegPaths(u"HKEY_CURRENT_USER\\SOFTWARE\\App\\", u"HKEY_CURRENT_USER\\SOFTWARE\\App\\");
    // The default -1 is not used for a missing value; it answers only for a word that is no known
    // state, as "odd" shows at the end.
    EXPECT_EQ(ReadAppState(-1), appStateNone) << "a missing value is the empty word";

    ApplicationQZDefaults().ApplicationQZOptions = {};
    SetAppState(appStateInit, {}, true);
    EXPECT_FALSE(RegistryStore::keyExists(HKEY_CURRENT_USER, u"SOFTWARE\\App"));

    ApplicationQZDefaults().ApplicationQZOptions = axoSaveRuntimeAppStateToReg;
    // The INIT set above, while the option was off, does not count: recording starts with an INIT
    // made under the option.
    WriteAppStateCode(appStateReady);
    EXPECT_EQ(ReadAppState(-1), appStateNone) << "nothing before INIT";
    WriteAppStateCode(appStateInit);
    EXPECT_EQ(ReadAppState(-1), appStateInit);
    // Given no text, the state's own default text is recorded.
    SetAppState(appStateClosing, {}, false);
    EXPECT_EQ(ReadAppState(-1), appStateClosing);
    EXPECT_EQ(stored(HKEY_CURRENT_USER, u"SOFTWARE\\App\\Application", u"AppStateText")->text,
              u"Ukončení aplikace"_s);
    EXPECT_FALSE(stored(HKEY_CURRENT_USER, u"SOFTWARE\\App", u"Log")) << "no log option";

    ApplicationQZDefaults().ApplicationQZOptions |= axoSaveRuntimeLogToReg;
    SetAppState(appStateFatalExit, u"Pád<BR>detail "_s + QString(300, u'x'), true);
    const QString log = stored(HKEY_CURRENT_USER, u"SOFTWARE\\App", u"Log")->text;
    EXPECT_TRUE(log.startsWith(u"Pád\r\ndetail xxx"_s));
    // The message is cut to 250 characters first, then the four of <BR> become the two of CR LF,
    // which gives 248. In the other order it would be 250.
    EXPECT_EQ(log.size(), 250 - 4 + 2);

    // Written past the state functions to show that the stored word is read in either case.
    RegWriteStringPath(u"HKEY_CURRENT_USER\\SOFTWARE\\App\\Application", u"AppState", u"ready");
    EXPECT_EQ(ReadAppState(-1), appStateReady);
    RegWriteStringPath(u"HKEY_CURRENT_USER\\SOFTWARE\\App\\Application", u"AppState", u"odd");
    EXPECT_EQ(ReadAppState(-1), -1);
    EXPECT_EQ(AppStateWord(appStateFatalExit), u"FATALEXIT"_s);
    EXPECT_EQ(AppStateDefaultText(appStateReady), u"Aplikace je připravena"_s);
}

// Opening a key to all users opens the registry file to its group, not to others.
TEST_F(RegistryTest, CreatedKeysCanBeOpenedToTheGroup)
{
    EXPECT_TRUE(CreateRegKeyPath(u"HKLM\\SOFTWARE\\Shared", false));
    EXPECT_TRUE(RegPathExists(u"HKEY_LOCAL_MACHINE\\software\\shared"));
    const QByteArray file = QFile::encodeName(m_dir.filePath(u"HKLM.reg"_s));
    // Sets a known starting mode, so that the result does not depend on the umask of the test run.
    ASSERT_EQ(::chmod(file.constData(), 0600), 0);
    // The key exists already, and the call still widens the file's mode: group read and write are
    // added to 0600, giving 0660.
    EXPECT_TRUE(CreateRegKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", true));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_FALSE(CreateRegKeyEx(HKEY_PERFORMANCE_DATA, u"x", false));
}

TEST_F(RegistryTest, DefaultPrinterComesFromTheRegistryOrThePrintSystem)
{
    const ScopedEnv printer("PRINTER", "queue1");
    QString name;
    GetDefaultPrinterName(name);
    EXPECT_EQ(name, u"queue1"_s);
    // The Device value lists the printer name, driver and port with commas between; the name is
    // the part before the first comma. It wins over PRINTER, which is still set.
    ASSERT_TRUE(RegWriteStringRoot(HKEY_CURRENT_USER,
                                   u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
                                   u"Device", u"Pokladna,winspool,Ne01:"));
    GetDefaultPrinterName(name);
    EXPECT_EQ(name, u"Pokladna"_s);
}

// The platform's registry object: relative and absolute paths, types, access.
// Keys beyond the store's limits fail with its reason; writes then report code 101.
TEST_F(RegistryTest, KeysBeyondTheStoreLimitsFailWithTheReason)
{
    // One level more than the 512 allowed; the name of 256 characters further down is likewise one
    // over its limit.
    const QString deep = QStringList(513, u"k"_s).join(u'\\');
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.OpenKey(deep, true));
    EXPECT_EQ(reg.LastError(), u"Registry key deeper than 512 levels"_s);
    EXPECT_FALSE(reg.OpenKey(u"Soft\\"_s + QString(256, u'n'), false));
    EXPECT_EQ(reg.LastError(), u"Registry key name longer than 255 characters"_s);
    // The path functions have no error text to hand out, so the write just answers false and the
    // read falls back to the default.
    EXPECT_FALSE(RegWriteValueRoot(HKEY_CURRENT_USER, deep, u"v", 1, regTypeInteger));
    QString value;
    EXPECT_FALSE(
        RegReadStringRoot(HKEY_CURRENT_USER, deep, u"v", u"def", false, regViewDefault, value));
    EXPECT_EQ(value, u"def"_s);
}

TEST_F(RegistryTest, RegistryObject)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(u"Software\\Obj", true));
    EXPECT_TRUE(reg.WriteExpandString(u"E", u"%PATH%"));
    EXPECT_TRUE(reg.WriteBinaryData(u"B", QByteArray("\x01\x02")));
    EXPECT_EQ(reg.GetDataType(u"e"), rdExpandString);
    EXPECT_EQ(reg.GetDataType(u"B"), rdBinary);
    int32_t n = 0;
    // The typed read does not convert: asking for an integer where text is stored fails.
    EXPECT_FALSE(reg.ReadInteger(u"E", n));
    ASSERT_TRUE(reg.OpenKey(u"Child", true));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Obj\\Child"_s);
    // A leading backslash starts from the root key. Without it the path would be looked up below
    // the current key, Software\Obj\Child, as the relative "Child" was above.
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Obj", false));
    QStringList names;
    EXPECT_TRUE(reg.GetKeyNames(names));
    EXPECT_EQ(names, QStringList{u"Child"_s});
    EXPECT_TRUE(reg.DeleteValue(u"B"));
    EXPECT_FALSE(reg.DeleteValue(u"B"));

    TRegistry ro(KEY_READ);
    ro.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(ro.OpenKeyReadOnly(u"Software\\Obj"));
    EXPECT_FALSE(ro.WriteString(u"x", u"y")) << "read access does not write";
    QString text;
    EXPECT_TRUE(ro.ReadString(u"E", text));
    EXPECT_EQ(text, u"%PATH%"_s);
}

// A new store file gets the mode of any new file; one that takes a value scrambled with the
// machine key becomes its owner's alone, as an ini file does.
TEST_F(RegistryTest, AStoreWithAScrambledValueStaysPrivate)
{
    // The umask decides the mode of new files, so it is fixed for the test: 0666 without 022 is
    // 0644. It belongs to the whole process and is put back at the end.
    const mode_t mask = ::umask(022);
    // Answers 0 when the file cannot be examined, so a missing file fails the comparisons.
    const auto modeOf = [](const QString &Name) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(Name).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    EXPECT_TRUE(RegWriteStringPath(u"HKEY_CURRENT_USER\\Software\\Plain", u"n", u"v"));
    EXPECT_EQ(modeOf(m_dir.filePath(u"HKCU.reg"_s)), 0644u);
    // Both keys live in the one file of their root, so a single protected value narrows the mode
    // for the plain ones as well, from 0644 to 0600.
    EXPECT_TRUE(RegIniWriteValue(u"HKEY_CURRENT_USER\\Software\\Kept", u"S", u"Password",
                                 u"Tajne7"_s, iniProtectMode2));
    EXPECT_EQ(modeOf(m_dir.filePath(u"HKCU.reg"_s)), 0600u);
    QString back;
    // Reading needs the same protection flag to turn the stored form back into the text.
    RegIniReadValue(u"HKEY_CURRENT_USER\\Software\\Kept", u"S", u"Password", {}, iniProtectMode2,
                    back);
    EXPECT_EQ(back, u"Tajne7"_s);
    ::umask(mask);
}
