/*
 * Checks the table that maps error codes to text templates and the composing of a template with a
 * detail. The table is filled at the first lookup from two built-in lists and from optional
 * override files in the program folder, so the fixture frees it around each test and points that
 * folder at a scratch directory. A test therefore has to write its files before its first lookup.
 * One test compares the built-in rows with an independent reader; the rest use fixed examples,
 * including loading again and first lookups from several threads.
 */
#include "framework/base/errortexts.h"

#include "framework/base/appidentity.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"

#include "platform/codepage.h"

#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/testfiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Every test starts with an unloaded table and an empty program folder of its own.
class ErrorTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        FreeErrorTexts();
    }
    void TearDown() override { FreeErrorTexts(); }
    // Hides the global helper of the same name, which is why the body has to call it with "::".
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        ::writeFile(m_dir.filePath(name), bytes);
    }
    // Override files without a byte order mark are read in the ANSI code page, so the tests write
    // them in that encoding.
    void writeAnsi(const QString &name, const QString &text)
    {
        writeFile(name, ansiCodePage().encode(text));
    }

    // Must stay declared before m_appDir, whose initializer uses its path; members are built in
    // order of declaration and destroyed in reverse.
    ScratchDir m_dir;
    const ScopedEnv m_appDir{"TESSMAR_APPDIR", QFile::encodeName(m_dir.path() + u'/')};
};

QString appTableFileName()
{
    return AppNameNoExt() + u".errors.ini"_s;
}

// The log callback of the global defaults, for the resource-failure report.
QStringList gLogLines;
void recordLog(ObjectRef, int32_t ErrNr, const QString &What)
{
    gLogLines << QString::number(ErrNr) + u'|' + What;
}

} // namespace

// An independent reader of the two built-in tables (Python): every row they hold must be the
// template of its code, so nothing of the table files is lost or altered on the way in.
TEST_F(ErrorTexts, EveryBuiltInRowIsReadable)
{
    // The tables of the source tree (also without TESSMAR_SOURCE_DIR).
    const QString source = SimServer::sourceDir();
    // A missing file is reported with the folder that was searched, before Python is started on
    // it.
    ASSERT_TRUE(QFile::exists(source + u"/resources/errors/qzerrors.ini"_s)) << qPrintable(source);
    const QString script = uR"(
import sys, json
def key(k):
    k = k.strip().upper()
    if k.startswith('E'):
        major, _, rest = k[1:].partition('.')
        minor = rest.split('.')[0]
        m = int(minor) if minor.isdigit() and int(minor) <= 99 else 0
        return 10000000 + int(major) * 100 + m
    return int(k.split('.')[0])
table = {}
for path in sys.argv[1:]:
    for line in open(path, encoding='utf-8').read().splitlines():
        s = line.strip()
        if not s or s.startswith(';') or s.startswith('//') or '=' not in line:
            continue
        k, v = line.split('=', 1)
        c = key(k)
        if v == '':
            table.pop(c, None)
        else:
            table[c] = v.replace('\\r', '\r').replace('\\n', '\n')
print(json.dumps(table))
)"_s;
    // The framework list comes first and the application list second, because a later row replaces
    // an earlier one and an empty one removes it.
    const QByteArray out = pythonOutput(script, {source + u"/resources/errors/qzerrors.ini"_s,
                                                 source + u"/resources/errors/qzapperrors.ini"_s});
    const QJsonObject rows = QJsonDocument::fromJson(out).object();
    // Output that could not be parsed would leave no rows, and the loop below would then pass
    // without checking anything.
    ASSERT_GT(rows.size(), 400);
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        const int32_t code = it.key().toInt();
        EXPECT_EQ(GetErrorTemplate(code, u"x"), it.value().toString()) << code;
    }
}

TEST_F(ErrorTexts, BuiltInRowsAsWritten)
{
    struct Case
    {
        QString code;
        QString expected;
    };
    // Odd spellings and the lone "%" are expected as they stand: the rows are compared with the
    // table files, not with correct wording.
    const Case cases[] = {
        {u"2"_s, u"Chyba:%s"_s},
        {u"5"_s, u"Neznámá chyba %s"_s},
        {u"104"_s, u"Přerušeno uživatelem"_s},
        {u"145"_s, u"Nedostatek místa na disku %s;"_s},
        {u"146"_s,
         u"Nelze nastavit globální klávesovou zkratku %s\r\nPravděpodobně je stejná zkratka registrovaná jinou aplikací."_s},
        {u"614"_s, u"Chyba transofrmace %"_s},
        {u"663"_s, u"Nepodařilo se inicializovat certifikát\r\nChybné heslo?"_s},
        {u"802"_s, u"Chyba čtení, čas vypršel"_s},
        {u"11025"_s,
         u"Spojení se serverem bylo přerušeno.\r\n%s\r\nOvěřte nastavení síťového připojení / kabely\r\na přihlaste se k serveru znovu."_s},
        {u"16022"_s, u"Chybná data jendotky:"_s},
        {u"E5002"_s, u"Přerušeno uživatelem"_s},
        {u"E5005"_s, u"Kelvo server nezná příkaz %s"_s},
        {u"50001"_s, u"Nelze přihlásit uživatele\r\n%s"_s},
        // Present but empty: no text of their own.
        {u"1"_s, u"%s"_s},
        {u"4"_s, u"%s"_s},
        {u"11011"_s, u"%s"_s},
        {u"12000"_s, u"%s"_s},
        {u"16012"_s, u"%s"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetErrorTemplate(ParseErrCode(c.code, 2), u"x"), c.expected)
            << c.code.toStdString();
}

TEST_F(ErrorTexts, FallsBackToTheMajorCodeThenTheGenericText)
{
    // E001.04 has no row: E001's text; E999.05 has neither.
    EXPECT_EQ(GetErrorTemplate(10000104, u"d"), u"Chyba serveru %s"_s);
    // Without any row the detail decides: a given one is shown alone through "%s", an empty one
    // leads to the generic text. Code 4 has an empty row and behaves as if it had none.
    EXPECT_EQ(GetErrorTemplate(10099905, u"d"), u"%s"_s);
    EXPECT_EQ(GetErrorTemplate(10099905, u""), u"Neznámá chyba %s"_s);
    EXPECT_EQ(GetErrorTemplate(4, u""), u"Neznámá chyba %s"_s);
    // Plain codes never fall back.
    EXPECT_EQ(GetErrorTemplate(11099, u""), u"Neznámá chyba %s"_s);
}

TEST_F(ErrorTexts, ComposesTheUserText)
{
    struct Case
    {
        int32_t code;
        QString detail;
        QString expected;
    };
    const QChar rs(30);
    // Codes up to 1 return the detail untouched. Otherwise it takes the place of "%s" and two
    // blanks follow, or it is appended after a blank if the template has no "%s", as for 116. A
    // detail that already holds the fixed wording, in any case of letters, is returned alone so
    // that nothing is said twice. Character 30 becomes a blank.
    const Case cases[] = {
        {1, u" as is "_s, u" as is "_s},
        {0, u""_s, u""_s},
        {-7, u"x"_s, u"x"_s},
        {103, u"C:\\a.txt"_s, u"Soubor C:\\a.txt nebyl nalezen  "_s},
        {103, u""_s, u"Soubor  nebyl nalezen"_s},
        // The detail already holds the fixed text before or after "%s".
        {103, u"SOUBOR x chybí"_s, u"SOUBOR x chybí"_s},
        {103, u"x Nebyl Nalezen!"_s, u"x Nebyl Nalezen!"_s},
        {2, u"abc"_s, u"Chyba:abc  "_s},
        {2, u"a"_s + rs + u"b"_s, u"Chyba:a b "_s},
        {116, u"abc"_s, u"Chybný výsledek abc "_s},
        {116, u"chybný VÝSLEDEK 5"_s, u"chybný VÝSLEDEK 5"_s},
        {14009, u"abc"_s, u"abc  "_s},
        {5, u""_s, u"Neznámá chyba "_s},
        {10000104, u""_s, u"Chyba serveru "_s},
        {10099905, u""_s, u"Neznámá chyba "_s},
        {10099905, u"detail"_s, u"detail  "_s},
        // The detail is data, never a format.
        {103, u"100%d %s"_s, u"Soubor 100%d %s nebyl nalezen  "_s},
        // A lone "%" at the end keeps the detail.
        {614, u"x.xsl"_s, u"Chyba transofrmace x.xsl  "_s},
        {614, u""_s, u"Chyba transofrmace %"_s},
        {104, u""_s, u"Přerušeno uživatelem"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComposeErrorText(c.code, c.detail), c.expected)
            << c.code << " " << c.detail.toStdString();

    QString result;
    ComposeErrorText(14001, u"99999", result);
    EXPECT_EQ(result, u"Chybný port 99999  "_s);
    EXPECT_EQ(ComposeErrorTextStr(u"E5002", u""), u"Přerušeno uživatelem"_s);
    // "bad" is no code and parses to 2, whose template is "Chyba:%s".
    EXPECT_EQ(ComposeErrorTextStr(u"bad", u"x"), u"Chyba:x  "_s);
}

TEST_F(ErrorTexts, OverrideFilesExtendReplaceAndRemove)
{
    // Covers the line rules: an empty value removes a row, ";" and "//" start comments, lines
    // without "=" are skipped, and "\r\n", "\n" and "\r" each end a line. Blanks around a key are
    // ignored but those of a value are kept. A key that is no code lands on 2.
    writeAnsi(u"QZerrors.ini"_s, u"[ERRORSTRINGS]\r\n"
                                 u"103=\r\n"
                                 u"105=Nová chyba IO %s\r\n"
                                 u";106=ignored\r\n"
                                 u"  // 107=ignored\r\n"
                                 u"108=  padded  \r\n"
                                 u"no equals sign\r\n"
                                 u"E0777  =Řádek a\\r\\nřádek b\n"
                                 u"xyz=any key that is no code\r"
                                 u"109=from the framework file\r\n"
                                 u"14001=lost: the application table comes later\r\n"_s);
    writeAnsi(appTableFileName(), u"109=from the program's file\r\n"
                                  u"E001.05=Vlastní %s\r\n"
                                  u"E5005=\r\n"_s);

    EXPECT_EQ(GetErrorTemplate(103, u""), u"Neznámá chyba %s"_s);
    EXPECT_EQ(GetErrorTemplate(105, u""), u"Nová chyba IO %s"_s);
    EXPECT_EQ(GetErrorTemplate(106, u""), u"Chyba odesílání emailu %s"_s);
    EXPECT_EQ(GetErrorTemplate(107, u""), u"Archiv nebyl vytvořen %s"_s);
    EXPECT_EQ(GetErrorTemplate(108, u""), u"  padded  "_s);
    // The backslash sequences typed in the file arrive as a real line break.
    EXPECT_EQ(GetErrorTemplate(10077700, u""), u"Řádek a\r\nřádek b"_s);
    EXPECT_EQ(GetErrorTemplate(2, u""), u"any key that is no code"_s);
    EXPECT_EQ(GetErrorTemplate(109, u""), u"from the program's file"_s);
    // The framework override is read before the built-in application list, so its row for 14001 is
    // replaced again. A program's own change belongs in the application override, which comes last
    // and also wins for 109.
    EXPECT_EQ(GetErrorTemplate(14001, u""), u"Chybný port %s"_s);
    EXPECT_EQ(GetErrorTemplate(10000105, u""), u"Vlastní %s"_s);
    EXPECT_EQ(GetErrorTemplate(10000104, u""), u"Chyba serveru %s"_s);
    // The built-in row of E5005 was removed, so a given detail stands alone.
    EXPECT_EQ(GetErrorTemplate(10500500, u"d"), u"%s"_s);
    EXPECT_EQ(ComposeErrorText(105, u"a.txt"), u"Nová chyba IO a.txt  "_s);
}

TEST_F(ErrorTexts, OverrideFileWithByteOrderMarkIsUtf8)
{
    // The three leading bytes mark the file as UTF-8 and must not become part of the first key, or
    // the row for 105 would be lost.
    writeFile(u"QZerrors.ini"_s, "\xEF\xBB\xBF" + u"105=Chyba čtení %s\r\n"_s.toUtf8());
    EXPECT_EQ(GetErrorTemplate(105, u""), u"Chyba čtení %s"_s);
}

TEST_F(ErrorTexts, LoadingAgainMergesWithoutClearing)
{
    EXPECT_EQ(GetErrorTemplate(105, u""), u"Chyba IO u souboru %s"_s);
    writeAnsi(u"QZerrors.ini"_s, u"105=\r\n"_s);
    // Loaded already: the file is not read until the table is merged again.
    EXPECT_EQ(GetErrorTemplate(105, u""), u"Chyba IO u souboru %s"_s);
    MergeErrorTexts(u"7001=merged"_s);
    LoadErrorTexts();
    // Loading again applied the new override file and removed 105, while the merged row 7001
    // survived because the table is not emptied first.
    EXPECT_EQ(GetErrorTemplate(105, u""), u"Neznámá chyba %s"_s);
    EXPECT_EQ(GetErrorTemplate(7001, u""), u"merged"_s);
}

TEST_F(ErrorTexts, NoFilesAndNoFailureReport)
{
    gLogLines.clear();
    // A failure to load the built-in lists would be reported through the global log callback, so
    // it is captured here. The callbacks are reset before the check, so that a failing test leaves
    // none behind.
    SetGlobalErrCallbacks(nullptr, nullptr, recordLog);
    EXPECT_EQ(GetErrorTemplate(101, u""), u"Chyba aplikace"_s);
    SetGlobalErrCallbacks(nullptr, nullptr, nullptr);
    EXPECT_TRUE(gLogLines.isEmpty()) << gLogLines.join(u'\n').toStdString();
}

TEST_F(ErrorTexts, FirstLookupsFromManyThreadsSeeOneTable)
{
    // SetUp left the table unloaded, so these threads compete to load it. Each writes only its own
    // slot of seen, which needs no lock, and the slots are read after the joins. A thread that saw
    // a half-filled table would return a different text.
    constexpr int kThreads = 8;
    std::vector<QString> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&seen, i] { seen[i] = ComposeErrorText(146, u"F5"); });
    for (std::thread &t : threads)
        t.join();
    for (const QString &text : seen)
        EXPECT_EQ(text, u"Nelze nastavit globální klávesovou zkratku F5\r\nPravděpodobně je "
                        u"stejná zkratka registrovaná jinou aplikací.  "_s);
}
