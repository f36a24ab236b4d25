#include "framework/formats/xmlwriter.h"

#include "framework/formats/xmlfileops.h"
#include "framework/text/encodings.h"
#include "platform/owntempfile_p.h"
#include "support/loggedcodes.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/xmllint.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct Doc
{
    explicit Doc(const QString &xml, TXmlLoadOptions options = {})
    {
        ok = doc.LoadFromXML(xml, options);
    }
    TALXMLDocumentQZ doc;
    bool ok = false;
};

TEST(XmlWriter, NiceFormatLayout)
{
    struct Case
    {
        const char16_t *xml;
        TAlXMLNodeQZFlags flags;
        int maxNicePos;
        const char16_t *noNice;
        const char16_t *expected;
    };
    const TAlXMLNodeQZFlags nice = alnfNiceFormat;
    const Case cases[] = {
        {u"<?xml version=\"1.0\"?><root><a/><b/></root>", nice, 10, u"record",
         u"<?xml version=\"1.0\"?>\r\n<root>\r\n <a/>\r\n <b/>\r\n</root>"},
        // A listed element keeps its content on one line.
        {u"<root><record><x><y>1</y></x></record><z/></root>", nice, 10, u"record",
         u"<root>\r\n <record><x><y>1</y></x></record>\r\n <z/>\r\n</root>"},
        {u"<root><record><x/></record></root>", nice, 10, u"",
         u"<root>\r\n <record>\r\n  <x/>\r\n </record>\r\n</root>"},
        {u"<root><a>text</a></root>", nice, 10, u"record", u"<root>\r\n <a>text</a>\r\n</root>"},
        // A tag right after text gets no break.
        {u"<p>a<b>c</b>d<i/></p>", nice, 10, u"", u"<p>a<b>c</b>d<i/>\r\n</p>"},
        {u"<r><a><b><c/></b></a></r>", nice, 2, u"", u"<r>\r\n <a><b><c/></b></a></r>"},
        {u"<!DOCTYPE r><r/>", nice, 10, u"", u"<!DOCTYPE r>\r\n<r/>"},
        {u"<r><!--c--><?p x?><![CDATA[d]]></r>", nice, 10, u"",
         u"<r>\r\n <!--c-->\r\n <?p x?>\r\n <![CDATA[d]]>\r\n</r>"},
        {u"<?xml version=\"1.0\"?><!--c--><r><a>t</a><b/></r>",
         {},
         10,
         u"",
         u"<?xml version=\"1.0\"?><!--c--><r><a>t</a><b/></r>"},
        // References are numeric; non-ASCII characters too unless only markup is escaped.
        {u"<a x=\"&quot;&apos;č\">&lt;&amp;&gt;č</a>",
         {},
         10,
         u"",
         u"<a x=\"&#34;&#39;&#269;\">&#60;&#38;&#62;&#269;</a>"},
        {u"<a x=\"&quot;č\">&lt;č</a>", alnfUseXMLReferencesOnly, 10, u"",
         u"<a x=\"&#34;č\">&#60;č</a>"},
        {u"<a x=\"&quot;\">&lt;</a>", alnfIgnoreXmlReferences, 10, u"", u"<a x=\"\"\"><</a>"},
        {u"<?xml version=\"1.0\"?><!--c--><r/>", alnfDontSaveDocElement, 10, u"",
         u"<?xml version=\"1.0\"?><!--c-->"},
        {u"<?xml version=\"1.0\"?><r/>", alnfDontSaveStartTag, 10, u"", u"/>"},
        {u"<r><a>1</a><b/></r>", alnfDontSaveEndTag, 10, u"", u"<r><a>1<b/>"},
        {u"<r x=\"1\"><a>1</a></r>", alnfDontSaveChildNodes, 10, u"", u"<r x=\"1\"></r>"},
    };
    for (const Case &c : cases) {
        const QString xml = QString::fromUtf16(c.xml);
        Doc d(xml);
        ASSERT_TRUE(d.ok) << xml.toStdString();
        EXPECT_EQ(NiceNodeToText(d.doc.Node(), c.flags, c.maxNicePos, QString::fromUtf16(c.noNice)),
                  QString::fromUtf16(c.expected))
            << xml.toStdString();
    }
}

TEST(XmlWriter, ListedElementsAmongManyNamesKeepTheirContentOnOneLine)
{
    // More names than the writer keeps at hand, met twice in other orders, a third of them
    // listed; names differ in their last letter or in case only.
    QStringList listed;
    QString xml = u"<r>"_s;
    QString expected = u"<r>"_s;
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < 150; ++i) {
            const int k = pass == 1 ? 149 - i : (i * 7 + pass) % 150;
            const QString name =
                (k % 2 ? u"N"_s : u"n"_s) + QString::number(k / 2) + QChar(u'a' + k % 3);
            if (pass == 0 && k % 3 == 0)
                listed << name;
            xml += u"<%1><c>x</c></%1>"_s.arg(name);
            expected += k % 3 == 0 ? u"\r\n <%1><c>x</c></%1>"_s.arg(name)
                                   : u"\r\n <%1>\r\n  <c>x</c>\r\n </%1>"_s.arg(name);
        }
    }
    Doc d(xml + u"</r>"_s);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(NiceNodeToText(d.doc.Node(), alnfNiceFormat, 10, listed.join(u',')),
              expected + u"\r\n</r>"_s);
}

TEST(XmlWriter, OnlyElementsAndDocumentsAreWritten)
{
    Doc d(u"<r a=\"1\">t<x/></r>"_s);
    const TALXMLNode root = d.doc.DocumentElement();
    EXPECT_TRUE(NiceNodeToText(root.FindAttributeNode(u"a"), {}, 10, {}).isEmpty());
    EXPECT_TRUE(NiceNodeToText(root.FirstChild(), {}, 10, {}).isEmpty());
    EXPECT_TRUE(NiceNodeToText({}, {}, 10, {}).isEmpty());
    EXPECT_EQ(NiceNodeToText(root, alnfSaveOnlyChildNodes, 10, {}), u"t<x/>"_s);
}

TEST(XmlWriter, FixedSettingTexts)
{
    Doc d(u"<?xml version=\"1.0\"?><!--c--><r x=\"č\"><record><a>1</a></record><e/></r>"_s);
    const TALXMLNode r = d.doc.DocumentElement();
    const TALXMLNode e = r.LastChild();
    EXPECT_EQ(NodeStartTagText(r), u"<r x=\"&#269;\">"_s);
    EXPECT_EQ(NodeStartTagText(e), u"<e/>"_s);
    EXPECT_EQ(NodeEndTagText(r), u"</r>"_s);
    EXPECT_EQ(NodeXMLText(d.doc.Node()), u"<?xml version=\"1.0\"?><!--c-->"_s);
    EXPECT_EQ(NodeXMLText(r), u"<r x=\"&#269;\"><record><a>1</a></record><e/></r>"_s);
    EXPECT_EQ(NodeChildrenXMLText(r), u"<record><a>1</a></record><e/>"_s);
}

// Bytes: an 8-bit target gets its own bytes and references for what it lacks; a given
// encoding other than ANSI writes its preamble first.
TEST(XmlWriter, TargetEncodings)
{
    Doc d(u"<a v=\"č\">č ж</a>"_s);
    const TALXMLNode node = d.doc.Node();
    const TAlXMLNodeQZFlags refsOnly = alnfUseXMLReferencesOnly;
    EXPECT_EQ(NiceSaveNodeToBytes(node, refsOnly, 10, {}, TEncoding::ANSI()),
              "<a v=\"\xE8\">\xE8 &#1078;</a>");
    EXPECT_EQ(NiceSaveNodeToBytes(node, refsOnly, 10, {}, TEncoding::UTF8()),
              "\xEF\xBB\xBF<a v=\"\xC4\x8D\">\xC4\x8D \xD0\xB6</a>");
    EXPECT_EQ(NiceSaveNodeToBytes(node, {}, 10, {}, TEncoding::ANSI()),
              "<a v=\"&#269;\">&#269; &#1078;</a>");
    // Without an encoding: the declared one, UTF-8 when none is declared.
    EXPECT_EQ(NiceSaveNodeToBytes(node, refsOnly, 10, {}),
              "<a v=\"\xC4\x8D\">\xC4\x8D \xD0\xB6</a>");
    Doc declared(u"<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>č ж</a>"_s);
    EXPECT_EQ(NiceSaveNodeToBytes(declared.doc.Node(), refsOnly, 10, {}),
              "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>\xE8 &#1078;</a>");
    // The text form goes through ANSI: what it lacks survives as a reference.
    EXPECT_EQ(NiceNodeToText(node, refsOnly, 10, {}), u"<a v=\"č\">č &#1078;</a>"_s);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(NiceSaveNodeToStream(node, &buffer, refsOnly, 10, {}, TEncoding::Unicode()));
    EXPECT_EQ(buffer.data(), "\xFF\xFE" + TEncoding::Unicode()->GetBytes(u"<a v=\"č\">č ж</a>"));
}

// Whatever the flags, a complete document comes out well-formed; without nice format its
// content is unchanged.
TEST(XmlWriter, OutputIsWellFormedAndKeepsContent)
{
    TALXMLDocumentQZ doc;
    const TALXMLNode root = doc.Node().AddChild(u"root");
    root.SetAttribute(u"a", u"t\tl\nc\r<&>\"'ž→"_s);
    const TALXMLNode item = root.AddChild(u"item");
    item.SetText(u"x\ry & z → 𝄞"_s);
    root.AddChildNode(ntCData, {}, u"a]]>b\rc ž→"_s);
    root.AddChildNode(ntComment, {}, u"-x-y"_s);
    root.AddChild(u"record").AddChild(u"in").SetText(u"1");
    const QByteArray plain = NiceSaveNodeToBytes(doc.Node(), {}, 10, u"record", TEncoding::UTF8());
    const QByteArray canonical = xmllintC14N(plain);
    ASSERT_FALSE(canonical.isEmpty()) << plain.toStdString();
    const TAlXMLNodeQZFlags combos[] = {
        {},
        alnfUseXMLReferencesOnly,
        alnfNiceFormat,
        alnfNiceFormat | alnfUseXMLReferencesOnly,
    };
    const TEncoding *encodings[] = {TEncoding::UTF8(), TEncoding::ANSI(), nullptr};
    for (const TAlXMLNodeQZFlags flags : combos) {
        for (const TEncoding *encoding : encodings) {
            QByteArray bytes = NiceSaveNodeToBytes(doc.Node(), flags, 10, u"record", encoding);
            if (encoding == TEncoding::ANSI())
                bytes.prepend("<?xml version=\"1.0\" encoding=\"windows-1250\"?>");
            QString message;
            EXPECT_TRUE(xmllintAccepts(bytes, &message))
                << int(flags) << message.toStdString() << bytes.toStdString();
            if (!flags.testFlag(alnfNiceFormat)) {
                EXPECT_EQ(xmllintC14N(bytes), canonical) << int(flags);
            }
        }
    }
}

TEST(XmlWriter, OwnWriterOfNodes)
{
    Doc d(u"<r a=\"1 &lt; 2\"><b>x</b>t<![CDATA[c]]></r>"_s);
    const TALXMLNode r = d.doc.DocumentElement();
    EXPECT_EQ(XMLNodeToText(r), u"<r a=\"1 &lt; 2\"><b>x</b>t<![CDATA[c]]></r>"_s);
    EXPECT_EQ(XMLNodeChildrenToText(r), u"<b>x</b>t<![CDATA[c]]>"_s);
    EXPECT_EQ(XMLNodeToText(r.FindAttributeNode(u"A")), u"a=\"1 &lt; 2\""_s);
    EXPECT_EQ(XMLNodeToText(r.FirstChild().FirstChild()), u"x"_s);
    EXPECT_EQ(XMLNodeToBytes(r, TEncoding::ANSI()), "<r a=\"1 &lt; 2\"><b>x</b>t<![CDATA[c]]></r>");
}

TEST(XmlWriter, RenameAndSkipBOM)
{
    Doc d(u"<?p x?><r a=\"1\">t</r>"_s);
    const TALXMLNode r = d.doc.DocumentElement();
    RenameXMLNode(r, u"s");
    RenameXMLNode(r.FindAttributeNode(u"a"), u"b");
    RenameXMLNode(d.doc.Node().FirstChild(), u"q");
    RenameXMLNode(r.FirstChild(), u"ignored");
    EXPECT_EQ(d.doc.SaveToXML(), u"<?q x?>\r\n<s b=\"1\">t</s>"_s);

    QBuffer buffer;
    buffer.setData("\xEF\xBB\xBFxy");
    buffer.open(QIODevice::ReadOnly);
    SkipStreamBOM(&buffer);
    EXPECT_EQ(buffer.pos(), 3);
}

// In a code page, characters it lacks are written as references where one can stand (a CDATA
// section is split around them); in a name, comment, processing instruction or document type
// the save is refused with error 601 and nothing is written, by both writers.
TEST(XmlWriter, CodePageKeepsEveryCharacterOrRefuses)
{
    struct Case
    {
        const char *what;
        QString xml;
        QByteArray expected; // the own writer's bytes; empty: refused
    };
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n";
    const QString declText = u"<?xml version=\"1.0\" encoding=\"windows-1250\"?>"_s;
    const Case cases[] = {
        // Bytes of a Windows-1250 file read as UTF-8: the byte that is no UTF-8 became U+FFFD.
        {"decoded fuzz input",
         QString::fromUtf8("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<r a=\"1\" "
                           "b='2'><x>t&amp;&lt;&#x20AC;</x><!-- c --><![CDATA[\xC8raw>]]><?pi "
                           "data?></r>"),
         decl + "<r a=\"1\" b=\"2\"><x>t&amp;&lt;\x80</x><!-- c -->&#65533;<![CDATA[raw>]]>"
                "<?pi data?></r>"},
        {"decoded fuzz input with a byte-order mark inside CDATA",
         QString::fromUtf8("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<r a=\"1\" "
                           "b='2'><x>\xFF\xFFt&amp;&lt;&#x20AC;</x>--><![CDATA[D\xEF\xBB\xBFw\xFF"
                           "\xFFt&amp;&lt;&#x40\xA9]]><?pi data?></r>"),
         decl + "<r a=\"1\" b=\"2\"><x>&#65533;&#65533;t&amp;&lt;\x80</x>--&gt;<![CDATA[D]]>"
                "&#65279;<![CDATA[w]]>&#65533;&#65533;<![CDATA[t&amp;&lt;&#x40]]>&#65533;"
                "<?pi data?></r>"},
        {"CDATA split inside", declText + u"<r><![CDATA[a\u0436b\u0436]]></r>"_s,
         decl + "<r><![CDATA[a]]>&#1078;<![CDATA[b]]>&#1078;</r>"},
        {"CDATA with two such characters in a row",
         declText + u"<r><![CDATA[a\u0436\u0436b]]></r>"_s,
         decl + "<r><![CDATA[a]]>&#1078;&#1078;<![CDATA[b]]></r>"},
        {"CDATA of one such character", declText + u"<r><![CDATA[\u0436]]></r>"_s,
         decl + "<r>&#1078;</r>"},
        {"empty CDATA", declText + u"<r><![CDATA[]]></r>"_s, decl + "<r><![CDATA[]]></r>"},
        {"text and attribute value", declText + u"<r a=\"\u0436\u010D\">\u0436</r>"_s,
         decl + "<r a=\"&#1078;\xE8\">&#1078;</r>"},
        {"comment in the code page", declText + u"<r><!--\u010D--></r>"_s,
         decl + "<r><!--\xE8--></r>"},
        {"comment", declText + u"<r><!--a\u0436--></r>"_s, {}},
        {"processing instruction text", declText + u"<r><?p \u0436?></r>"_s, {}},
        {"processing instruction target", declText + u"<r><?p\u0436 x?></r>"_s, {}},
        {"element name", declText + u"<r><\u0436/></r>"_s, {}},
        {"element name with content", declText + u"<r><a\u0436>t</a\u0436></r>"_s, {}},
        {"attribute name", declText + u"<r \u0436=\"1\"/>"_s, {}},
        {"document type", declText + u"<!DOCTYPE r SYSTEM \"\u0436.dtd\"><r/>"_s, {}},
        // An encoding known through Qt's converters only.
        {"other encoding, text",
         u"<?xml version=\"1.0\" encoding=\"koi8-r\"?><r>\u0436\u00E9</r>"_s,
         "<?xml version=\"1.0\" encoding=\"koi8-r\"?>\r\n<r>\xD6&#233;</r>"},
        {"encoding Qt reads loosely, fuzz input",
         QString::fromUtf8("<?xml version=\"1.0\" encoding=\"windows-1.251\"?>\n<r a=\"1\" "
                           "\x8A='2'><x>t&amp;&lt;&#x80AC;</x><!-- c --><?p "
                           "<[\xEF\xBF\xBD<Paw>]]><?pi data?></r>"),
         {}},
        {"other encoding, a character its converter leaves out",
         u"<?xml version=\"1.0\" encoding=\"koi8-r\"?><r>a\uFEFF<x/>b\uFEFF</r>"_s,
         "<?xml version=\"1.0\" encoding=\"koi8-r\"?>\r\n<r>a&#65279;<x/>b&#65279;</r>"},
        {"other encoding, comment",
         u"<?xml version=\"1.0\" encoding=\"koi8-r\"?><r><!--\u00E9--></r>"_s,
         {}},
    };
    for (const Case &c : cases) {
        TALXMLDocumentQZ doc;
        ASSERT_TRUE(doc.LoadFromXML(c.xml)) << c.what << doc.LastError().toStdString();
        for (const bool nice : {false, true}) {
            LoggedCodes log;
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            const bool saved =
                nice ? doc.SaveToStream(&buffer) : doc.TALXMLDocument::SaveToStream(&buffer);
            if (c.expected.isEmpty()) {
                EXPECT_FALSE(saved) << c.what << nice;
                EXPECT_EQ(buffer.data(), QByteArray()) << c.what << nice;
                EXPECT_EQ(log.codes, QList<int32_t>{601}) << c.what << nice;
                continue;
            }
            ASSERT_TRUE(saved) << c.what << nice;
            EXPECT_TRUE(log.codes.isEmpty()) << c.what << nice;
            if (!nice) {
                EXPECT_EQ(buffer.data(), c.expected) << c.what;
            }
            // The same content as the document in UTF-8, as xmllint reads both.
            const QByteArray canonical = xmllintC14N(buffer.data());
            EXPECT_FALSE(canonical.isEmpty()) << c.what << nice;
            const QByteArray utf8 = doc.SaveToXML()
                                        .replace(u"windows-1250"_s, u"UTF-8"_s)
                                        .replace(u"koi8-r"_s, u"UTF-8"_s)
                                        .toUtf8();
            EXPECT_EQ(canonical, xmllintC14N(utf8)) << c.what << nice;
            TALXMLDocument again;
            ASSERT_TRUE(again.LoadFromBytes(buffer.data())) << c.what << nice;
            EXPECT_EQ(again.DocumentElement().Text(), doc.DocumentElement().Text()) << c.what;
        }
    }
}

// DEL is ASCII, but code page 1125 holds it at byte 0x1C (and reads 0x7F as U+001A): a saved
// document keeps it in text, attributes and CDATA, and loads again to the same text.
TEST(XmlWriter, DelKeepsItsCharacterInACodePageThatMovesIt)
{
    const QString xml = u"<?xml version=\"1.0\" encoding=\"windows-1125\"?>"
                        u"<r a=\"x\u007F\"><x>t\u007F</x><![CDATA[c\u007F]]></r>"_s;
    TALXMLDocumentQZ doc;
    ASSERT_TRUE(doc.LoadFromXML(xml)) << doc.LastError().toStdString();
    for (const bool nice : {false, true}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(nice ? doc.SaveToStream(&buffer) : doc.TALXMLDocument::SaveToStream(&buffer))
            << nice;
        EXPECT_FALSE(buffer.data().contains('\x7F')) << nice;
        TALXMLDocument again;
        ASSERT_TRUE(again.LoadFromBytes(buffer.data())) << nice << again.LastError().toStdString();
        EXPECT_EQ(again.DocumentElement().Text(), doc.DocumentElement().Text()) << nice;
        EXPECT_EQ(again.DocumentElement().Attribute(u"a"_s), u"x\u007F"_s) << nice;
    }
}

// A refused save leaves the file as it was; the text forms keep the character itself.
// A large document goes out in chunks; a chunk that begins with a text starting with U+FEFF
// keeps it in UTF-16 as in UTF-8, as libxml2 reads the saved bytes. A chunk ends before a node
// once 1 MiB is reached; the paddings, a quarter of an item apart, make one end fall after a start
// tag (which takes about half of an item).
TEST(XmlWriter, ChunksKeepALeadingFeff)
{
    constexpr int kItems = 12500;
    const QString name(40, u'n');
    const QString item = u"<"_s + name + u">\uFEFF</"_s + name + u">"_s;
    const QString items = item.repeated(kItems);
    for (const int padding : {0, 22, 44, 66}) {
        Doc d(u"<r p=\""_s + QString(padding, u'x') + u"\">"_s + items + u"</r>"_s);
        ASSERT_TRUE(d.ok);
        const QByteArray saved[] = {
            d.doc.TALXMLDocument::SaveToBytes(TEncoding::Unicode()),
            NiceSaveNodeToBytes(d.doc.Node(), alnfUseXMLReferencesOnly, 10, {},
                                TEncoding::Unicode()),
        };
        for (const QByteArray &bytes : saved) {
            EXPECT_EQ(xmllintXPath(bytes, u"count(/r/*[. = '\uFEFF'])"_s),
                      QByteArray::number(kItems))
                << padding;
        }
    }
}

TEST(XmlWriter, RefusedSaveLeavesTheFile)
{
    TALXMLDocumentQZ doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<r><!--\u0436--></r>"_s));
    const ScratchDir dir;
    const QString file = dir.filePath(u"a.xml"_s);
    writeFile(file, "<old/>");
    {
        LoggedCodes log;
        EXPECT_FALSE(doc.SaveToFile(file, TEncoding::ANSI()));
        EXPECT_FALSE(doc.TALXMLDocument::SaveToFile(file, TEncoding::ANSI()));
        EXPECT_EQ(log.codes, (QList<int32_t>{601, 601}));
    }
    EXPECT_EQ(readFile(file), "<old/>");
    EXPECT_TRUE(doc.SaveToFile(file, TEncoding::UTF8()));
    EXPECT_EQ(readFile(file), "\xEF\xBB\xBF<r><!--\xD0\xB6--></r>");
    EXPECT_EQ(NiceNodeToText(doc.Node(), {}, 10, {}), u"<r><!--\u0436--></r>"_s);
    EXPECT_EQ(doc.SaveToXML(), u"<r><!--\u0436--></r>"_s);
}

// Someone who may change the folder moves the temporary name's file away and puts a link to
// another file at its name. Before the save puts its new file in place: the save fails, nothing
// is written through the link, and the file saved keeps its old content. Right after (the old
// file is what the name holds then): the save stands, with the new content, and what was moved
// away is the old file. The swap is made at that step of the put itself, whatever the machine's
// speed.
TEST(XmlWriter, ASaveWhoseNewFileWasMovedAwayFailsAndWritesNothingElse)
{
    TALXMLDocumentQZ doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<r><n>new</n></r>"_s));
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> save;
    } const cases[] = {
        {"plain", [&](const QString &File) { return doc.TALXMLDocument::SaveToFile(File); }},
        {"nice", [&](const QString &File) { return doc.SaveToFile(File); }},
        {"checksum stamp",
         [](const QString &File) { return StampXMLFileByOptions(File, u"4", {}, {}); }},
    };
    static QByteArray victim;
    static int swapped = 0;
    const auto swap = [](int DirFd, const char *Temp) {
        const QByteArray away = "away-" + QByteArray::number(swapped + 1);
        if (::renameat(DirFd, Temp, DirFd, away.constData()) == 0 &&
            ::symlinkat(victim.constData(), DirFd, Temp) == 0)
            ++swapped;
    };
    const auto unhook = qScopeGuard([] {
        detail::beforeOwnEntryPut = nullptr;
        detail::afterOwnEntryPut = nullptr;
    });
    const QByteArray old = "<r><n>old</n></r>";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray saved;
        {
            const ScratchDir unswapped;
            const QString file = unswapped.filePath(u"a.xml"_s);
            writeFile(file, old);
            ASSERT_TRUE(c.save(file));
            saved = readFile(file);
            ASSERT_NE(saved, old);
        }
        for (const bool late : {false, true}) {
            SCOPED_TRACE(late ? "after the put" : "before the put");
            const ScratchDir dir;
            const QString file = dir.filePath(u"a.xml"_s);
            victim = QFile::encodeName(dir.filePath(u"victim.txt"_s));
            writeFile(QFile::decodeName(victim), "private");
            writeFile(file, old);
            swapped = 0;
            (late ? detail::afterOwnEntryPut : detail::beforeOwnEntryPut) = swap;
            const bool done = c.save(file);
            detail::beforeOwnEntryPut = nullptr;
            detail::afterOwnEntryPut = nullptr;
            ASSERT_EQ(swapped, 1);
            EXPECT_EQ(done, late);
            EXPECT_EQ(readFile(QFile::decodeName(victim)), "private");
            EXPECT_EQ(readFile(file), late ? saved : old);
            EXPECT_FALSE(QFileInfo(file).isSymLink());
            EXPECT_EQ(readFile(dir.filePath(u"away-1"_s)), late ? old : saved);
        }
    }
}

} // namespace
