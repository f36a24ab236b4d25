/*
 * Checks the decoding and encoding of XML and HTML character references against fixed tables and
 * against Python. The entity table is compared with Python's own first and then serves as input
 * for the decoding test. Encoding is pinned mode by mode, then through the wrappers that choose a
 * mode, and finally by writing documents that xmllint and Python's parser must read back. The last
 * test needs both external programs and a scratch directory.
 */
#include "framework/formats/xmlentities.h"

#include "framework/formats/xmlentities_p.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The cast relies on QChar being one 16-bit unit like char16_t. QString copies the units, and the
// length comes from the view, so no terminator is needed.
QString u16(std::u16string_view s)
{
    return QString(reinterpret_cast<const QChar *>(s.data()), qsizetype(s.size()));
}

const QString kSmiley = u16(u"\U0001F600");

TEST(XmlEntities, TableIsTheHtml401SetOfPython)
{
    // The two listings are compared as whole strings, so the table must also be in Python's order:
    // by code point, with capitals before small letters.
    const QByteArray py = pythonOutput(uR"(
from html.entities import name2codepoint as m
for n in sorted(m, key=lambda s: [ord(c) for c in s]):
    print(n, m[n])
)"_s);
    QString ours;
    for (const auto &e : detail::htmlEntityTable())
        ours += QStringView(e.name).toString() + u' ' + QString::number(e.code) + u'\n';
    EXPECT_EQ(ours, QString::fromUtf8(py));
    EXPECT_EQ(detail::htmlEntityTable().size(), 252u);
}

TEST(XmlEntities, DecodesLikePythonWhereTheRulesAgree)
{
    // HTML 4.01 names, numeric references in both forms across the planes, and a
    // reference hidden behind an escaped "&".
    // HTML5 moved lang and rang to other characters; HTML 4.01 keeps 9001 and 9002.
    QString text;
    for (const auto &e : detail::htmlEntityTable())
        if (QStringView(e.name) != u"lang" && QStringView(e.name) != u"rang")
            text += u"&"_s + QStringView(e.name).toString() + u";|"_s;
    // These values sit on the edges: D7FF and E000 enclose the surrogates, and 10000 is the first
    // code point that needs two UTF-16 units. 233, for example, is written as &#233;, &#xe9; and
    // &#XE9;.
    for (int cp : {65, 233, 0x2329, 0xD7FF, 0xE000, 0xFFFD, 0x10000, 0x10041, 0x1F600, 0x10FFFD})
        text += u"&#"_s + QString::number(cp) + u";&#x"_s + QString::number(cp, 16) + u";&#X"_s +
                QString::number(cp, 16).toUpper() + u";|"_s;
    text += u"&amp;lt; &amp;amp; a & b; &;"_s;

    // Python reads and writes raw bytes with UTF-8 named explicitly, so the result does not depend
    // on its locale.
    const QByteArray py =
        pythonOutput(u"import html,sys; sys.stdout.buffer.write(html.unescape("
                     u"sys.stdin.buffer.read().decode('utf-8')).encode('utf-8'))"_s,
                     {}, text.toUtf8());
    EXPECT_EQ(DecodeHTMLText(text), QString::fromUtf8(py));
}

TEST(XmlEntities, DecodeEdgeCases)
{
    struct Case
    {
        QString in;
        // Chooses between two sets of names, neither containing the other: true knows &nbsp; but
        // not &apos;, false the reverse. Numeric references are decoded either way.
        bool full;
        QString out;
    };
    // 65601 is 65536 + 65, so cutting it to 16 bits would give "A". The two zero-padded rows fix
    // the search limit: a ";" 12 places after "&" still closes the reference, one 13 places after
    // does not. "$" is accepted as a hexadecimal prefix beside "x" and "X".
    const Case cases[] = {
        {u"&lt;b&gt;"_s, false, u"<b>"_s},
        {u"&lt;b&gt;"_s, true, u"<b>"_s},
        {u"&amp;lt;"_s, false, u"&lt;"_s}, // one pass only
        {u"&&lt;"_s, false, u"&<"_s},
        {u"&apos;"_s, false, u"'"_s},
        {u"&apos;"_s, true, u"&apos;"_s}, // not an HTML 4.01 name
        {u"&nbsp;&euro;&lang;"_s, true, u16(u"\u00A0\u20AC\u2329")},
        {u"&nbsp;"_s, false, u"&nbsp;"_s},
        {u"&NBSP;&Nbsp;"_s, true, u"&NBSP;&Nbsp;"_s}, // names are case-sensitive
        {u"&#X41;&#x41;&#65;&#$41;"_s, false, u"AAAA"_s},
        {u"&#65601;"_s, false, u16(u"\U00010041")}, // above 65535: the code point, not A
        {u"&#x1F600;"_s, true, kSmiley},
        {u"&#1114112;&#x110000;"_s, false, u"&#1114112;&#x110000;"_s}, // beyond Unicode
        {u"&#-65;"_s, false, u"&#-65;"_s},
        {u"&#x;&#;&#xZZ;&#x0x41;&;"_s, false, u"&#x;&#;&#xZZ;&#x0x41;&;"_s},
        {u"&#0000000065;"_s, false, u"A"_s},               // ";" 12 after "&"
        {u"&#00000000065;"_s, false, u"&#00000000065;"_s}, // ";" 13 after "&"
        {u"a & b; &lt"_s, true, u"a & b; &lt"_s},
        {u"&x;&lt;"_s, false, u"&x;<"_s},
        {u"plain"_s, true, u"plain"_s},
        {QString(), true, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeEntities(c.in, c.full), c.out) << c.in.toStdString() << " full=" << c.full;
}

TEST(XmlEntities, DecodeVarFormsWorkInPlace)
{
    QString a = u"&lt;&nbsp;"_s;
    DecodeXMLTextVar(a);
    EXPECT_EQ(a, u"<&nbsp;"_s);
    // A fresh string is needed, since the call above has already changed its argument.
    QString b = u"&lt;&nbsp;"_s;
    DecodeHTMLTextVar(b);
    EXPECT_EQ(b, u16(u"<\u00A0"));
}

TEST(XmlEntities, EncodeModes)
{
    const QString in = u16(u"a<&\"'>\t\u0001\u0084\u0085\u00E9") + kSmiley;
    struct Case
    {
        int mode;
        // Affects just the five markup characters, "&lt;" against "&#60;"; other references stay
        // numeric.
        bool named;
        QString out;
    };
    // Modes 3, 4 and 6 do what 1, 2 and 5 do and also escape markup; mode 0 escapes markup alone.
    // Modes 1 and 3 keep U+0085 and U+00E9 as they are, while 2, 4, 5 and 6 reference them. U+0001
    // is dropped in modes 1 to 4 and kept in 0, 5 and 6. The smiley, two UTF-16 units, becomes one
    // reference, 128512.
    const Case cases[] = {
        {0, false, u16(u"a&#60;&#38;&#34;&#39;&#62;\t\u0001\u0084\u0085\u00E9") + kSmiley},
        {0, true, u16(u"a&lt;&amp;&quot;&apos;&gt;\t\u0001\u0084\u0085\u00E9") + kSmiley},
        {1, true, u16(u"a<&\"'>\t&#132;\u0085\u00E9&#128512;")},
        {2, false, u"a<&\"'>\t&#132;&#133;&#233;&#128512;"_s},
        {3, false, u16(u"a&#60;&#38;&#34;&#39;&#62;\t&#132;\u0085\u00E9&#128512;")},
        {3, true, u16(u"a&lt;&amp;&quot;&apos;&gt;\t&#132;\u0085\u00E9&#128512;")},
        {4, false, u"a&#60;&#38;&#34;&#39;&#62;\t&#132;&#133;&#233;&#128512;"_s},
        {5, true, u16(u"a<&\"'>\t\u0001&#132;&#133;&#233;&#128512;")},
        {6, true, u16(u"a&lt;&amp;&quot;&apos;&gt;\t\u0001&#132;&#133;&#233;&#128512;")},
        {7, false, in}, // unknown modes leave the text as it is
        {-1, false, in},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EncodeXMLMode(in, c.mode, c.named), c.out) << "mode " << c.mode;
    for (int mode = 0; mode <= 6; ++mode)
        EXPECT_EQ(EncodeXMLMode(QString(), mode, true), QString()) << "mode " << mode;
}

TEST(XmlEntities, EncoderLeavesOutWhatXmlCannotHold)
{
    // Lone surrogates and the non-characters FFFE/FFFF become nothing where they would be
    // referenced; CR, LF and tab stay.
    const QString in = u16(u"\r\n\u001E\uFFFD\uFFFE\uFFFF") + QChar(0xD800) + u'x' + QChar(0xDC00);
    EXPECT_EQ(EncodeXMLMode(in, 4, false), u"\r\n&#65533;x"_s);
    EXPECT_EQ(EncodeXMLMode(in, 1, false), u16(u"\r\n\uFFFDx"));
}

TEST(XmlEntities, EncodeTextPicksTheMode)
{
    const QString in = u16(u"<\u0001\u00E9");
    // The first flag asks for markup, the second for references to other characters. The results
    // match no change, mode 0, mode 2 and mode 4, so U+0001 vanishes once the second flag is set.
    EXPECT_EQ(EncodeXMLText(in, false, false), in);
    EXPECT_EQ(EncodeXMLText(in, true, false), u16(u"&#60;\u0001\u00E9"));
    EXPECT_EQ(EncodeXMLText(in, false, true), u"<&#233;"_s);
    EXPECT_EQ(EncodeXMLText(in, true, true), u"&#60;&#233;"_s);
    EXPECT_EQ(EncodeXMLAll(in), u"&#60;&#233;"_s);
    EXPECT_EQ(EncodeXMLMarkup(u"if a<b"_s), u"if a&#60;b"_s);

    QString a = u"x>y\u00E9"_s;
    EncodeXMLAllVar(a);
    EXPECT_EQ(a, u"x&#62;y&#233;"_s);
    QString m = u"x>y\u00E9"_s;
    EncodeXMLMarkupVar(m);
    EXPECT_EQ(m, u"x&#62;y\u00E9"_s);
}

// Every mode's output, put into an element and an attribute, must be well-formed XML for
// xmllint, and Python's parser must read the original text back (less what XML cannot hold).
TEST(XmlEntities, EncodedTextParsesBackWithXmllintAndPython)
{
    // CR is left out because an XML parser turns it into LF, and the text would not read back
    // equal.
    const QString base =
        u16(u"Tab\tLF\nA z~ \u007F\u0084\u0085\u00A0\u00E9\u20AC\uFFFD\uD7FF\uE000") + kSmiley;
    const QString markup = u"<>&'\""_s;
    const QString forbidden = u16(u"\u0001\u001E\uFFFE\uFFFF") + QChar(0xD800);
    struct ModeInput
    {
        int mode;
        bool markupKept;   // markup would break the document
        bool controlsKept; // forbidden characters would be written as they are
    };
    const ModeInput modes[] = {{0, false, true},  {1, true, false},  {2, true, false},
                               {3, false, false}, {4, false, false}, {5, true, true},
                               {6, false, true}};
    ScratchDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    QStringList expected;
    for (const ModeInput &m : modes) {
        for (bool named : {false, true}) {
            // The input leaves out what this mode would write raw and so break the document. Mode
            // 1, for example, gets the forbidden characters but no markup.
            const QString in = base + (m.markupKept ? QString() : markup) +
                               (m.controlsKept ? QString() : forbidden);
            const QString enc = EncodeXMLMode(in, m.mode, named);
            const QString path =
                dir.filePath(u"m%1%2.xml"_s.arg(m.mode).arg(named ? u"n"_s : u""_s));
            writeFile(path, (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\""_s + enc +
                             u"\">"_s + enc + u"</r>\n"_s)
                                .toUtf8());
            files << path;
            // Forbidden characters are not expected back even when they were in the input, since
            // the modes that receive them drop them.
            QString exp = base + (m.markupKept ? QString() : markup);
            expected << exp;
        }
    }

    processOutput(u"xmllint"_s, QStringList{u"--noout"_s} + files);

    // Only the element text is compared, because attribute normalization turns tab and LF into
    // spaces. JSON output is plain ASCII by default, so it survives any console encoding.
    const QByteArray py =
        pythonOutput(u"import sys, json, xml.etree.ElementTree as ET\n"
                     u"print(json.dumps([ET.parse(f).getroot().text for f in sys.argv[1:]]))"_s,
                     files);
    const QJsonArray texts = QJsonDocument::fromJson(py).array();
    // A fatal check, because the loop below uses the positions of expected to index texts. Python
    // keeps the order of its arguments, so entry i belongs to files[i].
    ASSERT_EQ(texts.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(texts[i].toString(), expected[i]) << files[i].toStdString();
}

} // namespace
