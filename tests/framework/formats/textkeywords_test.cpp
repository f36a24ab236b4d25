/*
 * Checks the keyword-driven conversions on strings, on lists of name=value rows and on whole
 * files. Some expected texts are computed by a Python process, the others are literals. The tests
 * share no state, and the file test works in its own scratch directory.
 */
#include "framework/formats/filetextconvert.h"
#include "framework/formats/textkeywords.h"
#include "framework/text/stringlist.h"

#include "support/python.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TextKeywords, Base64AndHtmlAgreeWithPython)
{
    const QString text = u"Žluťoučký kůň <a href=\"x\">&'</a>"_s;
    // Prints three lines in the order lines[0] to lines[2] are used below. The text goes in
    // through stdin as UTF-8 bytes, which the script decodes itself.
    const QString script = uR"(import sys, base64, html
t = sys.stdin.buffer.read().decode('utf-8')
print(base64.b64encode(t.encode('cp1250')).decode())
print(''.join(c if c in '\t\r\n' or 32 <= ord(c) <= 126 and c not in '"&\'<>' else '&#%d;' % ord(c) for c in t))
print(html.unescape('&Scaron;&amp;&#x41;&nbsp;&lt;'))
)"_s;
    const QStringList lines =
        QString::fromUtf8(pythonOutput(script, {}, text.toUtf8())).split(u'\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(ConvertedText(text, u"ENCODEBASE64"), lines[0]);
    // The lower case keyword must work like an upper case one.
    EXPECT_EQ(ConvertedText(lines[0], u"decodebase64"), text);
    EXPECT_EQ(ConvertedText(text, u"ENCODEHTML"), lines[1]);
    EXPECT_EQ(ConvertedText(u"&Scaron;&amp;&#x41;&nbsp;&lt;", u"DECODEHTML"), lines[2]);
}

TEST(TextKeywords, ChainsAndParameters)
{
    EXPECT_EQ(ConvertedText(u"plain text 1", u"TOXMLTXT,FROMXMLTXT"), u"plain text 1"_s);
    EXPECT_EQ(ConvertedText(u"abc", u"ENCODETXT"), ConvertedText(u"abc", u"ENCODETXT:0"));
    EXPECT_EQ(ConvertedText(ConvertedText(u"tajné", u"ENCODETXT64:77"), u"DECODETXT64:77"),
              u"tajné"_s);
    // An empty or unknown keyword in the chain leaves the text alone. The hex has four digits a
    // character: a is 0061.
    EXPECT_EQ(ConvertedText(u"ab", u"STRINGTOHEX,,UNKNOWN"), u"00610062"_s);
    EXPECT_EQ(ConvertedText(u"č", u"STRINGTOHEXA"), u"E8"_s);
    EXPECT_EQ(ConvertedText(u"E8", u"HEXTOSTRINGA"), u"č"_s);
}

TEST(TextKeywords, EncodingKeywordMatchesPythonCodecs)
{
    // UTF-8 bytes held as ANSI characters, as Python's codecs read them.
    const QString text = QString::fromUtf8(pythonOutput(
        u"import sys; sys.stdout.buffer.write('čř'.encode('utf-8').decode('cp1250').encode())"_s));
    // In UTF-8 čř is C4 8D C5 99, so text holds the four characters ÄŤĹ™. The encoding named first
    // is the one those bytes are read in.
    EXPECT_EQ(ConvertedText(text, u"ENCODING:UTF-8;ANSI"), u"čř"_s);
    EXPECT_EQ(ConvertedText(u"čř", u"ENCODING:ANSI;UTF-8"), text);
}

TEST(TextKeywords, NameValuesXMLEncode)
{
    TStringList list;
    list.Add(u"a<b=x&y"_s);
    list.Add(u"č=ž"_s);
    NameValuesXMLEncode(&list, false, true);
    EXPECT_EQ(list.Get(0), u"a<b=x&#38;y"_s);
    // This call encodes names and leaves values. Unlike the call above it also turns letters
    // beyond ASCII into references: č is U+010D, hence 269.
    NameValuesXMLEncodeEx(&list, true, false, false);
    EXPECT_EQ(list.Get(1), u"&#269;=ž"_s);
}

TEST(TextKeywords, ConvertFileTextWritesTargetEncoding)
{
    ScratchDir dir;
    const QString source = dir.filePath(u"in.txt"_s);
    const QString dest = dir.filePath(u"out.txt"_s);
    writeFile(source, QByteArray("\xEF\xBB\xBF") + QString(u"<čaj>"_s).toUtf8());
    ASSERT_TRUE(ConvertFileText(source, u"ENCODEXML", dest, u"UTF-8"));
    const QByteArray expected =
        pythonOutput(u"import sys; sys.stdout.buffer.write('&#60;čaj&#62;'.encode('utf-8-sig'))"_s);
    EXPECT_EQ(readFile(dest), expected);
    EXPECT_FALSE(ConvertFileText(dir.filePath(u"missing.txt"_s), u"ENCODEXML"));
}
