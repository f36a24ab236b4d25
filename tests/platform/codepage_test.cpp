#include "platform/codepage.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Every byte of each code page decodes as Python's codec does; bytes the codec leaves
// undefined decode to the character of the same value.
TEST(CodePage, DecodesEveryByteAsPythonCodecs)
{
    struct Case
    {
        int number;
        const char *codec;
    };
    const Case cases[] = {
        {1250, "cp1250"}, {852, "cp852"}, {28591, "latin-1"}, {28592, "iso8859-2"}};
    for (const Case &c : cases) {
        const QByteArray expected = pythonOutput(
            u"import sys\nfor b in range(256):\n    try: ch = bytes([b]).decode(sys.argv[1])\n"
            "    except UnicodeDecodeError: ch = chr(b)\n    print(ord(ch))"_s,
            {QString::fromLatin1(c.codec)});
        const QList<QByteArray> lines = expected.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 256) << c.codec;
        const CodePage *cp = CodePage::byNumber(c.number);
        ASSERT_NE(cp, nullptr);
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(int(cp->toChar(uchar(b))), lines[b].toInt()) << c.codec << " byte " << b;
    }
}

TEST(CodePage, RoundTripsEveryByteIncludingUndefinedOnes)
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    for (int number : {1250, 852}) {
        const CodePage *cp = CodePage::byNumber(number);
        ASSERT_NE(cp, nullptr);
        EXPECT_EQ(cp->encode(cp->decode(all)), all) << number;
    }
    EXPECT_EQ(ansiCodePage().toChar(0x81), u'\x81');
    EXPECT_EQ(ansiCodePage().toByte(u'\x81'), 0x81);
}

// ASCII runs take a faster path than other bytes; mixed at every offset the result is the table's.
TEST(CodePage, DecodesMixedRunsCharacterByCharacter)
{
    QByteArray bytes;
    for (int i = 0; i < 200; ++i)
        bytes += char(i % 23 == 0 ? 0x80 + i % 128 : 'a' + i % 26);
    const CodePage &cp = ansiCodePage();
    QString reused = u"older and longer text than needed"_s;
    for (qsizetype from = 0; from < 40; ++from) {
        const QByteArrayView part = QByteArrayView(bytes).sliced(from);
        QString expected;
        for (char b : part)
            expected += QChar(cp.toChar(uchar(b)));
        EXPECT_EQ(cp.decode(part), expected) << from;
        cp.decodeInto(part.first(part.size() - from), reused);
        EXPECT_EQ(reused, expected.first(part.size() - from)) << from;
    }
}

// The encoding's ASCII path as well: every offset gives the table's bytes.
TEST(CodePage, EncodesMixedRunsCharacterByCharacter)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += i % 29 == 0 ? QChar(i % 2 ? u'\u010D' : u'\u00F1') : QChar(u'a' + i % 26);
    const CodePage &cp = ansiCodePage();
    for (qsizetype from = 0; from < 40; ++from) {
        const QStringView part = QStringView(text).sliced(from);
        QByteArray expected;
        for (QChar c : part)
            expected += cp.canEncode(c.unicode()) ? char(cp.toByte(c.unicode())) : '?';
        EXPECT_EQ(cp.encode(part), expected) << from;
    }
}

// Short texts and the ends of long ones, where the blocks overlap: every length and offset.
TEST(CodePage, EncodesEveryLengthAsTheTable)
{
    QString text;
    for (int i = 0; i < 80; ++i)
        text += i % 23 == 0 ? QChar(u'\u010D') : QChar(u'a' + i % 26);
    const CodePage &cp = ansiCodePage();
    for (qsizetype from = 0; from < 30; ++from) {
        for (qsizetype size = 0; from + size <= text.size() && size <= 40; ++size) {
            const QStringView part = QStringView(text).sliced(from, size);
            QByteArray expected;
            for (QChar c : part)
                expected += char(cp.toByte(c.unicode()));
            EXPECT_EQ(cp.encode(part), expected) << from << " " << size;
        }
    }
}

TEST(CodePage, EncodesMissingCharactersAsQuestionMark)
{
    // n with tilde and the euro sign: the first is missing in Windows-1250, the second is 0x80.
    EXPECT_EQ(ansiCodePage().encode(u"\u00F1\u20AC\u010D"_s), QByteArray("?\x80\xE8"));
    EXPECT_EQ(oemCodePage().encode(u"\u010D"_s), QByteArray("\x9F"));
}

TEST(CodePage, KnowsFurtherSingleByteCodePagesThroughQt)
{
    const CodePage *cp = CodePage::byNumber(1252);
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->toChar(0xE9), u'\u00E9');
    EXPECT_EQ(CodePage::byNumber(-4), nullptr);
}
