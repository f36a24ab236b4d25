/*
 * Exercises operations on XML files and nodes: setting a node by path, indenting, repairing the
 * declaration, stamping, replacing or appending content, and reading values from files or
 * scrambled text. File tests write into a scratch directory and read the bytes back, often through
 * xmllint, so that they judge what was really saved. Node tests work on a document in memory and
 * compare its saved text or its tree. Some settings are global variables, so tests that change
 * them must put them back before other tests run.
 */
#include "framework/formats/xmlfileops.h"

#include "framework/base/errorobject.h"
#include "framework/base/fileversion.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/textkeywords.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/formatbase.h"
#include "framework/text/scrambler.h"
#include "framework/text/stringlist.h"
#include "support/loadedxml.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/xmllint.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Reads the file from disk again, so it must be called after the save. The failure is not fatal,
// and the calling test goes on.
void expectWellFormed(const QString &file)
{
    QString message;
    EXPECT_TRUE(xmllintAccepts(readFile(file), &message))
        << file.toStdString() << ": " << message.toStdString();
}

// The canonical form without the indentation of a nice save.
QByteArray c14nNoBlanks(const QByteArray &xml)
{
    return runXmllint(xml, {u"--noblanks"_s, u"--c14n"_s}).out;
}

TEST(XMLFileOps, SetNodeCreatesFileAndNodeAndWritesOnlyChanges)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"set.xml"_s);
    bool changed = false;
    // The content is XML, not plain text: "&lt;" is stored as the character "<" and escaped again
    // on saving. The missing file and the steps cfg, a and b are created by this one call.
    EXPECT_TRUE(SetXMLFileNode(file, u"cfg\\a\\b", u"1 &lt; 2", changed, false, true, true));
    EXPECT_TRUE(changed);
    expectWellFormed(file);
    EXPECT_EQ(xmllintC14N(readFile(file)), "<cfg><a><b>1 &lt; 2</b></a></cfg>");

    // changed is still true from the first call, so the false below shows that the call sets it
    // even when there is nothing to do.
    EXPECT_TRUE(SetXMLFileNode(file, u"cfg\\a", u"<b>1 &lt; 2</b>", changed, false, true, true));
    EXPECT_FALSE(changed); // the same content written as XML
    EXPECT_TRUE(SetXMLFileNode(file, u"cfg\\a\\b", u"plain", changed, false, true, true));
    // A save that puts a new file in place of the old one gives another inode even when the bytes
    // are equal, so both are compared.
    const ino_t before = inodeOf(file);
    const QByteArray bytes = readFile(file);
    EXPECT_TRUE(SetXMLFileNode(file, u"cfg\\a\\b", u"plain", changed, false, true, true));
    EXPECT_FALSE(changed);
    EXPECT_EQ(readFile(file), bytes);
    EXPECT_EQ(inodeOf(file), before);

    // Child elements become children; a nice save indents.
    EXPECT_TRUE(SetXMLFileNodeEasy(file, u"cfg\\a\\b", u"<x>č</x><y/>", true, false));
    expectWellFormed(file);
    // Canonical XML writes an empty element as a pair of tags, which is why <y/> is expected as
    // <y></y>.
    EXPECT_EQ(c14nNoBlanks(readFile(file)), "<cfg><a><b><x>\xC4\x8D</x><y></y></b></a></cfg>");
    EXPECT_TRUE(readFile(file).contains('\n'));

    // A first step "*" names the root "doc"; no creation leaves a missing file missing.
    const QString star = dir.filePath(u"star.xml"_s);
    EXPECT_TRUE(SetXMLFileNodeEasy(star, u"*\\v", u"t", false, true));
    EXPECT_EQ(xmllintC14N(readFile(star)), "<doc><v>t</v></doc>");
    EXPECT_FALSE(SetXMLFileNodeEasy(dir.filePath(u"none.xml"_s), u"a\\b", u"t", false, false));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"none.xml"_s)));
}

TEST(XMLFileOps, BadContentOrFileIsReportedAndNothingIsWritten)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"bad.xml"_s);
    writeFile(file, "<cfg><a>old</a></cfg>");
    TErr err;
    // The content lacks its end tag, so it is refused before the file is written and the old text
    // must survive.
    EXPECT_FALSE(SetXMLFileNodeEasy(file, u"cfg\\a", u"<open>", false, false, &err));
    EXPECT_EQ(err.XLastError(), 601);
    EXPECT_EQ(readFile(file), "<cfg><a>old</a></cfg>");

    // Without clearing, the 601 left by the previous call would let the next check pass by itself.
    err.ClearError();
    writeFile(file, "<cfg>");
    // Creation is allowed here, but that covers a missing file, not a damaged one: the broken text
    // must not be replaced by a new document.
    EXPECT_FALSE(SetXMLFileNodeEasy(file, u"cfg\\a", u"v", false, true, &err));
    EXPECT_EQ(err.XLastError(), 601);
    EXPECT_EQ(readFile(file), "<cfg>");

    err.ClearError();
    EXPECT_FALSE(NiceFormatXMLFile(file, 10, u"*", &err));
    EXPECT_EQ(err.XLastError(), 601);
    err.ClearError();
    EXPECT_FALSE(NiceFormatXMLFile(dir.filePath(u"missing.xml"_s), 10, u"*", &err));
    // A missing file gives 103, whereas text that does not parse gives 601. Formatting must not
    // create the file either.
    EXPECT_EQ(err.XLastError(), 103);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"missing.xml"_s)));
}

TEST(XMLFileOps, NiceFormatIndentsAndKeepsTheContent)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"nice.xml"_s);
    const QByteArray xml = "<r><a><b>1</b></a><record><c>2</c></record></r>";
    writeFile(file, xml);
    EXPECT_TRUE(NiceFormatXMLFile(file, 10, u"*"));
    expectWellFormed(file);
    // The source has no line breaks at all, so more than three of them can only come from the
    // formatting.
    EXPECT_GT(readFile(file).count('\n'), 3);
    EXPECT_EQ(c14nNoBlanks(readFile(file)), xmllintC14N(xml));
}

TEST(XMLFileOps, DeclarationIsRepairedByTheDocumentsEncoding)
{
    const auto keep3i =
        saveSetting([] { return XMLOptions; }, [](const QString &v) { XMLOptions = v; });
    struct Case
    {
        QString xml;
        // Decides the encoding only where the document names none. ISO-8859-2 stays although the
        // flag is set, and WINDOWS-1250 stays 1250 although it is not, merely in small letters.
        bool use1250;
        QString expected;
    } cases[] = {
        {u"<r/>"_s, false, u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r/>"_s},
        {u"<r/>"_s, true, u"<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<r/>"_s},
        {u"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><r/>"_s, true,
         u"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\r\n<r/>"_s},
        {u"<?xml version=\"1.0\" encoding=\"WINDOWS-1250\"?><r/>"_s, false,
         u"<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<r/>"_s},
        // a declaration without encoding is the one to rewrite, not one to add to
        {u"<?xml version=\"1.0\"?><r/>"_s, true,
         u"<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<r/>"_s},
    };
    for (const Case &c : cases) {
        Loaded l(c.xml);
        ASSERT_TRUE(l.ok);
        RepairXMLDeclaration(l.doc.get(), c.use1250);
        EXPECT_EQ(l.save(), c.expected) << c.xml.toStdString();
    }
    Loaded two(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><r/>"_s);
    // A second "xml" instruction after the root must go, leaving the first one. The "other"
    // instruction shows that the choice is made by name, since its value also contains "version"
    // and "encoding".
    two.doc->Node().AddChildNode(ntProcessingInstr, u"xml", u"version=\"1.0\" encoding=\"x\"");
    two.doc->Node().AddChildNode(ntProcessingInstr, u"other", u"version encoding");
    RepairXMLDeclaration(two.doc.get(), false);
    EXPECT_EQ(two.save(), u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r/>\r\n"
                          u"<?other version encoding?>");
}

TEST(XMLFileOps, StampsChecksumValueAndTime)
{
    const auto keepName = saveSetting([] { return XMLStampValueAttrName; },
                                      [](const QString &v) { XMLStampValueAttrName = v; });
    // The attribute name is a global variable that other tests read, so its old value is saved
    // above before this change.
    XMLStampValueAttrName = u"kelvover"_s;
    Loaded l(u"<r a=\"1\">\n  <x>Tom &amp; Jerry</x> <y/>\n</r>"_s);
    // The compact form is read as 2024-01-02 03:04:05.006, which the datetime attribute below
    // repeats with its milliseconds.
    const TDateTime when = CompactToDateTimeDef(u"20240102030405006", false, 0);
    EXPECT_TRUE(StampXMLDoc(l.doc.get(), u"1.2", stampCRC, when));
    const TALXMLNode r = l.root;
    EXPECT_EQ(r.Attribute(u"kelvover"), u"1.2");
    EXPECT_EQ(r.Attribute(u"datetime"), u"2024-01-02T03:04:05.006");
    // The stamps are attributes of the root, outside its inner XML, so reading it after stamping
    // still gives the text that was summed.
    QString inner;
    NodeInnerXMLDef(r, {}, inner);
    // Python repeats the checksum independently: entities are decoded, the text is put into
    // windows-1250, blanks, tabs and line ends are dropped, and the CRC-32 is printed in decimal.
    // The bytes summed here are <x>Tom&Jerry</x><y/>, so indenting a document does not change its
    // checksum.
    const QByteArray crc = pythonOutput(uR"(
import sys, html, zlib
data = html.unescape(sys.stdin.read()).encode('cp1250')
print(zlib.crc32(bytes(b for b in data if b not in b' \t\r\n')))
)"_s,
                                        {}, inner.toUtf8());
    EXPECT_EQ(r.Attribute(u"crc").toUtf8(), crc.trimmed());
    EXPECT_TRUE(l.save().startsWith(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    // The same stamp again changes nothing.
    EXPECT_FALSE(StampXMLDoc(l.doc.get(), u"1.2", stampCRC, when));

    // With 1,000,001 letters inside, the node gets no checksum. The value is empty and the time is
    // 0, so nothing else is left to stamp and the result is false.
    Loaded big(u"<r><x>"_s + QString(1000001, u'a') + u"</x></r>"_s);
    EXPECT_FALSE(StampXMLNode(big.root, {}, stampCRC, 0));
    EXPECT_FALSE(big.root.HasAttribute(u"crc"));
    EXPECT_FALSE(StampXMLDoc(nullptr, u"v", stampCRC, 1));

    // Code 4 of the XML options leaves the declaration alone.
    XMLOptions = u"1,4"_s;
    // The guard needs a name: an unnamed temporary would clear the options at once, before the
    // document below is stamped.
    const auto keep = ScopedRestore([] { XMLOptions.clear(); });
    Loaded plain(u"<r/>"_s);
    EXPECT_TRUE(StampXMLDoc(plain.doc.get(), u"v", 0, 0));
    EXPECT_EQ(plain.save(), u"<r kelvover=\"v\"/>");
}

TEST(XMLFileOps, StampedFileIsWrittenInTheEncodingItDeclares)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"stamp.xml"_s);
    for (const QString &options : {u"4,6"_s, u"1,4,6"_s, u"4,6,7"_s}) {
        // Written anew in each round, so that the stamp and encoding of the previous options do
        // not carry over. The text is UTF-8 without a declaration.
        writeFile(file, "<r><n>\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD</n></r>");
        EXPECT_TRUE(StampXMLFileByOptions(file, options, {}, {})) << options.toStdString();
        const QByteArray bytes = readFile(file);
        expectWellFormed(file);
        EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1250\"?>"));
        // xmllint decodes the file by its declaration, so this fails if the declaration changed
        // but the bytes did not. A "ž" left as C5 BE would be read as the two windows-1250 letters
        // "Ĺľ"; the right byte is 9E.
        EXPECT_TRUE(xmllintC14N(bytes).contains("<n>\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD</n>"))
            << options.toStdString();
    }
}

TEST(XMLFileOps, StampOptionsChooseTheStamps)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"opts.xml"_s);
    writeFile(file, "<r><x>1</x></r>");
    EXPECT_TRUE(StampXMLFileByOptions(file, u"2,3", {}, {}));
    Loaded l(QString::fromUtf8(readFile(file)));
    // No value was passed, so the application's version text takes its place.
    EXPECT_EQ(l.root.Attribute(XMLStampValueAttrName), GetAppVersionText());
    // Ten characters of date, the "T" and twelve of time with milliseconds, as in
    // 2024-01-02T03:04:05.006.
    EXPECT_EQ(l.root.Attribute(u"datetime").size(), 23);
    EXPECT_FALSE(l.root.HasAttribute(u"crc"));

    writeFile(file, "<r><x>1</x></r>");
    EXPECT_TRUE(StampXMLFileByOptions(file, u"2", u"20230405", {}));
    Loaded partial(QString::fromUtf8(readFile(file)));
    // A date without a time must not be taken as midnight of that day.
    EXPECT_NE(partial.root.Attribute(u"datetime"), u"2023-04-05T00:00:00.000");

    writeFile(file, "<r><x>1</x></r>");
    EXPECT_TRUE(StampXMLFileByOptions(file, u"4", {}, u"ignored"));
    Loaded crcOnly(QString::fromUtf8(readFile(file)));
    EXPECT_TRUE(crcOnly.root.HasAttribute(u"crc"));
    // The value passed is not written, because code 4 asks for the checksum alone.
    EXPECT_EQ(crcOnly.root.AttributeCount(), 1);

    // Nothing to stamp: the file is not touched.
    const QByteArray before = readFile(file);
    EXPECT_FALSE(StampXMLFileByOptions(file, u"1,7", {}, u"v"));
    EXPECT_EQ(readFile(file), before);

    TErr err;
    writeFile(file, "<r>");
    EXPECT_FALSE(StampXMLFileByOptions(file, u"4", {}, {}, &err));
    EXPECT_EQ(err.XLastError(), 601);
}

TEST(XMLFileOps, NodeInnerXMLReplacesReloadsOrAppends)
{
    // With wholeElement the XML takes the place of the node itself, and replaceChildren makes no
    // difference. Without it the node keeps its name: replaceChildren swaps the children and keeps
    // a="1", otherwise the node is rebuilt and loses its attributes too.
    struct Case
    {
        bool wholeElement;
        bool replaceChildren;
        QString xml;
        QString expected;
    } cases[] = {
        {false, true, u"<c/>t"_s, u"<r><n a=\"1\"><c/>t</n></r>"_s},
        {false, false, u"<c/>t"_s, u"<r><n><c/>t</n></r>"_s},
        {false, false, {}, u"<r><n/></r>"_s},
        {true, false, u"<m b=\"2\">x</m>"_s, u"<r><m b=\"2\">x</m></r>"_s},
        {true, true, u"<m>x</m>"_s, u"<r><m>x</m></r>"_s},
    };
    for (const Case &c : cases) {
        Loaded l(u"<r><n a=\"1\"><old/></n></r>"_s);
        EXPECT_TRUE(SetNodeInnerXML(l.root.FirstChild(), c.xml, c.wholeElement, c.replaceChildren,
                                    nullptr));
        EXPECT_EQ(l.save(), c.expected) << c.xml.toStdString();
    }
    Loaded l(u"<r><n a=\"1\"><old/></n></r>"_s);
    TErr err;
    // The save checked below still shows the old node with its attribute and child, so a refused
    // replacement must leave the tree as it was.
    EXPECT_FALSE(SetNodeInnerXML(l.root.FirstChild(), u"<a>", true, false, &err));
    EXPECT_EQ(err.XLastError(), 601);
    EXPECT_TRUE(AppendXMLChildren(l.root, u"<p/>q<s/>"));
    EXPECT_EQ(l.save(), u"<r><n a=\"1\"><old/></n><p/>q<s/></r>");
    EXPECT_FALSE(AppendXMLChildren(l.root, u"</p>", &err));
    // Appending to an empty node counts as success, although there is nothing to append to.
    EXPECT_TRUE(AppendXMLChildren({}, u"<p/>"));
}

// Walks both trees in step and extends the path in where on the way down, so a failure names the
// place. A difference in type ends the comparison of that branch only, because a fatal check
// returns from the current call.
void expectSameTree(pugi::xml_node a, pugi::xml_node b, const std::string &where)
{
    ASSERT_EQ(a.type(), b.type()) << where;
    EXPECT_STREQ(a.name(), b.name()) << where;
    EXPECT_STREQ(a.value(), b.value()) << where;
    EXPECT_EQ(std::distance(a.attributes_begin(), a.attributes_end()),
              std::distance(b.attributes_begin(), b.attributes_end()))
        << where;
    pugi::xml_node x = a.first_child();
    pugi::xml_node y = b.first_child();
    for (; x && y; x = x.next_sibling(), y = y.next_sibling())
        expectSameTree(x, y, where + "/" + x.name());
    // The loop stops at the end of the shorter list; if one side still has a node, the counts
    // differ.
    EXPECT_EQ(bool(x), bool(y)) << where << ": child counts differ";
}

TEST(XMLFileOps, RecordNodesAreThoseOfTheRecordText)
{
    struct Case
    {
        QStringList lines;
        // True means the values are plain text that still has to be escaped. False means they are
        // XML already, so a value with "<", ">" or "&" cannot simply become a text node.
        bool encoded;
        // Tells whether the nodes can be built without going through text. CR, characters XML
        // cannot hold, unusable names and a missing "=" rule it out, and one such line refuses the
        // whole record.
        bool direct;
    };
    const Case cases[] = {
        {{u"ID=1"_s, u"NAME=Položka 1"_s}, true, true},
        {{u"A="_s, u"B=  "_s, u"C=\t\n"_s, u"D=  x \n"_s}, true, true},
        {{u"A=a<b>&\"'c"_s, u"B=&amp;]]>"_s}, true, true},
        {{u"A=ž€\U0001F600\uE000\uFFFD"_s, u"čas=x"_s, u"a:b=1"_s, u"_x.y-1=2"_s}, true, true},
        {{u"A=plain text"_s}, false, true},
        {{}, true, true},
        {{u"A=a\r\nb"_s}, true, false},
        {{u"A=a\x01"_s}, true, false},
        {{u"A=a\uFFFE"_s}, true, false},
        {{u"A="_s + QChar(0xD800) + u"x"_s}, true, false},
        {{u"A=1"_s, u"1A=2"_s}, true, false},
        {{u"a b=1"_s}, true, false},
        {{u"=1"_s}, true, false},
        {{u"noseparator"_s}, true, false},
        {{u"A=a<b"_s}, false, false},
        {{u"A=a&amp;b"_s}, false, false},
        {{u"A=a>b"_s}, false, false},
    };
    for (const Case &c : cases) {
        const std::string where = c.lines.join(u'|').toStdString();
        TStringList values;
        for (const QString &line : c.lines)
            values.Add(line);
        Loaded direct(u"<r/>"_s);
        EXPECT_EQ(AppendXMLRecordNodes(direct.root, u"row", values, c.encoded), c.direct) << where;
        if (!c.direct) {
            // A refusal must leave nothing behind, even when an earlier line was good, as with A=1
            // before 1A=2.
            EXPECT_FALSE(direct.root.HasChildNodes()) << where;
            continue;
        }
        // Encoding changes values in place, so it must come after the direct call, which takes
        // them unescaped.
        if (c.encoded)
            NameValuesXMLEncode(&values, false, true);
        QString inner;
        StringsToXMLRecords(&values, {}, {}, sxrRawValues | sxrNoRoot, {}, inner);
        Loaded parsed(u"<r/>"_s);
        ASSERT_TRUE(AppendXMLChildren(parsed.root, XMLTagRawShort(u"row", inner) + u"\r\n"_s))
            << where;
        expectSameTree(direct.root.PugiNode(), parsed.root.PugiNode(), where);
    }
    Loaded l(u"<r/>"_s);
    TStringList values;
    values.Add(u"A=1"_s);
    // The record's tag must be a valid name as well, and an empty parent is refused, unlike in
    // AppendXMLChildren.
    EXPECT_FALSE(AppendXMLRecordNodes(l.root, u"1row", values, true));
    EXPECT_FALSE(AppendXMLRecordNodes(TALXMLNode(), u"row", values, true));
}

TEST(XMLFileOps, NodeValueMayComeFromAFile)
{
    ScratchDir dir;
    // The bytes are windows-1250: F8 is "ř", ED is "í" and 9A is "š". Read as UTF-8 they would be
    // invalid.
    writeFile(dir.filePath(u"body.txt"_s), "P\xF8\xEDli\x9A");
    // The blanks around body.txt are part of the test: the name must be trimmed before the file is
    // looked up in the directory.
    Loaded l(uR"(<r><a src=" body.txt ">inline</a><b src="none.txt">x</b><c>text</c></r>)"_s);
    struct Case
    {
        QString child;
        bool fromFile;
        QString expected;
    } cases[] = {
        {u"a"_s, true, u"Příliš"_s},
        {u"b"_s, true, u"def"_s},
        {u"c"_s, false, u"text"_s},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves it alone fails.
        bool fromFile = !c.fromFile;
        QString out;
        NodeValueOrFileText(FindChildNode(l.root, c.child), fromFile, u"def", dir.path(), u"src",
                            out);
        EXPECT_EQ(fromFile, c.fromFile) << c.child.toStdString();
        EXPECT_EQ(out, c.expected) << c.child.toStdString();
    }
    QString out;
    bool fromFile = false;
    NodeValueOrFileText({}, fromFile, u"def", {}, u"src", out);
    EXPECT_EQ(out, u"def");
}

TEST(XMLFileOps, ScrambledValuesResolveWithTheirKey)
{
    // Values under a passcard attribute that begin with "=" come back without it, whether passcard
    // is "*", "17" or empty. Text without the attribute is returned unchanged.
    Loaded l(uR"(<r><plain>abc</plain><pw passcard="*">=secret</pw><k passcard="17">=s2</k>
        <e passcard="" v="=attr"/></r>)"_s);
    QString out;
    NodeChildOrAttrScrambled(l.root, u"plain", u"d", out);
    EXPECT_EQ(out, u"abc");
    NodeChildOrAttrScrambled(l.root, u"pw", u"d", out);
    EXPECT_EQ(out, u"secret");
    NodeChildOrAttrScrambled(l.root, u"k", u"d", out);
    EXPECT_EQ(out, u"s2");
    // There is no child named v here, so the value comes from the attribute, and the passcard
    // beside it on the same element applies.
    NodeChildOrAttrScrambled(FindChildNode(l.root, u"e"), u"v", u"d", out);
    EXPECT_EQ(out, u"attr");
    // out still holds "attr", so this also shows that the default overwrites an old result.
    NodeChildOrAttrScrambled(l.root, u"missing", u"d", out);
    EXPECT_EQ(out, u"d");
}

} // namespace
