// How a command file's bytes are read: the word search before decoding, the ASCII road, the
// rewrite that encodes the passwords.
#include "app/commandsource.h"

#include "framework/text/textsearch.h"
#include "support/scratchdir.h"
#include "support/tempfileswap.h"
#include "support/testfiles.h"

#include <QByteArray>
#include <QFileInfo>

#include <algorithm>

#include <gtest/gtest.h>

// The search by the word's rarest letter answers as the byte-wise search through the whole
// text did: the raw bytes, no line or comment rules, only ASCII letters folded.
TEST(CommandSource, ContainsAsciiNoCaseAnswersAsTheByteWiseSearch)
{
    const auto byteWise = [](QByteArrayView Bytes, QByteArrayView Word) {
        return Word.isEmpty() || PosExICA(Word, Bytes) > 0;
    };
    // Long enough for the byte-wise search's skips; UTF-8 and Windows-1250 letters inside.
    const QByteArray filler =
        QByteArray("STR_UPPERCASE(abc1)\r\n@x=@result\r\nP\xC5\x99\xC3\xADli\xC5\xA1 \xC8\xE8\r\n")
            .repeated(60);
    struct Case
    {
        QByteArray text;
        QByteArray word;
        bool expected;
    };
    const Case cases[] = {
        {"LOGINENCODE=1\r\n" + filler, "LOGINENCODE", true},
        {filler + "loginencode=ano", "LOGINENCODE", true},
        {filler + "LoGiNeNcOdE", "LOGINENCODE", true},
        {filler + "lOGINENCOD", "LOGINENCODE", false},
        {filler + "XLOGINENCODEX" + filler, "LOGINENCODE", true},
        {"; LOGINENCODE=1\r\n" + filler, "LOGINENCODE", true},
        {"// loginencode=1", "LOGINENCODE", true},
        {"STR_UPPERCASE(\"LOGINENCODE\")", "loginencode", true},
        {filler, "LOGINENCODE", false},
        {QByteArray("gGginencodeGINENCODE lOGINENCODx ").repeated(50), "LOGINENCODE", false},
        {"loginencode", "LOGINENCODE", true},
        {"ginencode", "LOGINENCODE", false},
        {"GoLOGINENCODE", "LOGINENCODE", true},
        {"LLOGINENCODE", "LOGINENCODE", true},
        {"LOGINEN\r\nCODE=1", "LOGINENCODE", false},
        {"VISIBLE=0", "VISIBLE=", true},
        {filler + "  visible=1\r\n" + filler, "VISIBLE=", true},
        {filler + "vVISIBLE=", "VISIBLE=", true},
        {"visible =0", "VISIBLE=", false},
        {"VISIBLE:0", "VISIBLE=", false},
        {"P\xC5\x99\xC3\xADli\xC5\xA1VISIBLE=\xC4\x8C", "VISIBLE=", true},
        // A byte that is a letter with its top bit set is no letter.
        {"\xD6ISIBLE=", "VISIBLE=", false},
        {"VISIBL\xC5=", "VISIBLE=", false},
        {"\xE8X", "\xC8X", false},
        {"x\xC8x", "\xC8X", true},
        // Only letters fold, not the signs 32 apart.
        {"{x", "[X", false},
        {"`visible=", "@VISIBLE=", false},
        {"a=1", "=1", true},
        {"a=2", "=1", false},
        {"VIS", "VISIBLE=", false},
        {"", "VISIBLE=", false},
        {"", "", true},
        {"abc", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word.toStdString() + " in " + c.text.left(40).toStdString());
        EXPECT_EQ(ContainsAsciiNoCase(c.text, c.word), c.expected);
        EXPECT_EQ(byteWise(c.text, c.word), c.expected);
    }
}

// A file of ASCII bytes is its own UTF-8; one high byte anywhere, the last included, sends
// the whole file through the code page.
TEST(CommandSource, OnlyAnAsciiFileIsTakenAsItsOwnUtf8)
{
    const QByteArray line("STR_UPPERCASE(abc1)\r\n");
    struct Case
    {
        QByteArray bytes;
        QByteArray expected;
    };
    const Case cases[] = {
        {line.repeated(10), line.repeated(10)},
        {{}, {}},
        {"\x7F", "\x7F"},
        {line.repeated(10) + "\xE8", line.repeated(10) + "\xC4\x8D"},
        {"\x8A" + line.repeated(10), "\xC5\xA0" + line.repeated(10)},
        {line + "\xC8" + line, line + "\xC4\x8C" + line},
        {"\xEF\xBB\xBF"
         "a\xC5\xA1",
         "a\xC5\xA1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().left(80).toStdString());
        EXPECT_EQ(CommandFileUtf8(c.bytes), c.expected);
    }
}

// Someone who may change the command file's folder moves the rewrite's new file away and puts a
// link to another file at its name: the rewrite fails, the file keeps its passwords' text (and
// the run says so), and nothing is written through the link.
TEST(CommandSource, ARewriteWhoseNewFileWasMovedAwayFailsAndWritesNothingElse)
{
    ScratchDir dir;
    const QString file = dir.filePath(QStringLiteral("Tessmar.tsc"));
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    const QByteArray commands = "LOGINENCODE=1\r\nLOGINPASS=abc\r\n";
    writeFile(victim, "private");
    writeFile(file, commands);
    TempFileSwap swap(dir.path(), victim, TempFileSwap::At::ThePut);
    QByteArray utf8;
    QString failure;
    const int encoded = EncodeLoginFieldsInFile(file, commands, utf8, failure);
    swap.stop();
    ASSERT_EQ(swap.swapped(), 1);
    EXPECT_EQ(encoded, -1);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(readFile(victim), "private");
    EXPECT_EQ(readFile(file), commands);
    EXPECT_FALSE(QFileInfo(file).isSymLink());
}
