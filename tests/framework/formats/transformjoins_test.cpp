/*
 * Checks how a list of joins looks up records in a second XML file and adds what it finds to an
 * item as new child elements. The join tests build a JoinSetup, which writes the records into a
 * scratch directory and fills the list from a settings element, then hand an item to
 * MatchedDataToXML and read the item back. One of them computes the same join in Python and
 * compares the two. The rest cover the readiness check, a missing or malformed record file, and
 * the prefix of progress texts.
 */
#include "framework/formats/transformjoins.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/formats/xmlwriter.h"
#include "support/loadedxml.h"
#include "support/loggedcodes.h"
#include "support/python.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kJoinRecordsFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<catalog><items>
  <rec><id>7</id><name>Káva &amp; mléko</name></rec>
  <rec><id>3</id><name>Čaj</name></rec>
  <other><id>5</id><name>skipped: another element name</name></other>
  <rec><name>no id</name></rec>
  <rec><id>7</id><name>second seven</name></rec>
  <rec><id>11</id><name/></rec>
</items></catalog>)";

// Against rec records these give, in order: the first of two matches, one match, no match (5 sits
// in an element named other), a match with an empty name, no match (99), and no ID to look up.
const QString kJoinItems = u"<items><i><ref>7</ref></i><i><ref>3</ref></i><i><ref>5</ref></i>"
                           "<i><ref>11</ref></i><i><ref>99</ref></i><i><noref/></i></items>"_s;

// The list holds the address of err, so err must stay declared before list: it is then built first
// and destroyed last.
struct JoinSetup
{
    explicit JoinSetup(const QString &joinAttribs)
    {
        writeFile(dir.filePath(u"join.xml"_s), kJoinRecordsFile);
        const Loaded spec(u"<joins><join "_s + joinAttribs + u"/></joins>"_s);
        // The directory goes along with the settings so that a relative filename such as join.xml
        // is found in the scratch directory.
        list.SetXMLNode(spec.root, dir.path());
    }
    ScratchDir dir;
    TErr err;
    TTransformJoinList list{&err};
};

// What a dictionary join gives for each item: the name of the first record with the item's ID,
// "" for an unknown ID, "<none>" (no join element) for an item without an ID.
QStringList pythonJoinedNames(const QString &joinFile, const QString &items)
{
    // ElementTree gives None as the text of an empty element, hence the "or ''" for ID 11. Input
    // and output go through the byte buffers, so the UTF-8 letters do not depend on Python's
    // console encoding.
    const QString script = uR"(
import sys, xml.etree.ElementTree as ET
recs = ET.parse(sys.argv[1]).getroot().find('items')
names = {}
for rec in recs.findall('rec'):
    rid = rec.find('id')
    if rid is not None and rid.text not in names:
        names[rid.text] = rec.find('name').text or ''
out = []
for item in ET.fromstring(sys.stdin.buffer.read()):
    ref = item.find('ref')
    out.append('<none>' if ref is None else names.get(ref.text, ''))
sys.stdout.buffer.write('\n'.join(out).encode('utf-8'))
)"_s;
    return QString::fromUtf8(pythonOutput(script, {joinFile}, items.toUtf8())).split(u'\n');
}

TEST(TransformJoins, DataPathJoinMatchesADictionaryJoin)
{
    JoinSetup s(uR"(name="product" filename="join.xml" root="catalog\items" child="rec"
                idpath="id" datapath="name" matchpath="ref")"_s);
    ASSERT_TRUE(s.list.IsReady());
    const Loaded items(kJoinItems);
    QStringList ours;
    for (TALXMLNode item = items.root.FirstChild(); item; item = item.NextSibling()) {
        s.list.MatchedDataToXML(item);
        const TALXMLNode joined = item.LastChild();
        ours << (joined.NameIs(u"product") ? joined.Text() : u"<none>"_s);
    }
    EXPECT_EQ(ours, pythonJoinedNames(s.dir.filePath(u"join.xml"_s), kJoinItems));
    EXPECT_EQ(ours.first(), u"Káva & mléko"_s); // the first of the two records with ID 7
    // The value arrives as text: markup in it is escaped, not nested.
    EXPECT_EQ(XMLNodeToText(items.root.FirstChild().LastChild()),
              u"<product>Káva &amp; mléko</product>"_s);
}

TEST(TransformJoins, WholeRecordIsNestedAndJoinsAddTheirOwnElements)
{
    JoinSetup s(uR"(name="r" filename="join.xml" root="items" child="rec" idpath="id"
                matchpath="ref")"_s);
    // The second join reuses the name r and differs in having a datapath, so an item gets two r
    // elements in list order: the whole record nested in the first, the bare name in the second.
    const Loaded more(uR"(<joins><join name="r" filename="join.xml" root="catalog\items"
        child="*" idpath="id" datapath="name" matchpath="ref"/></joins>)"_s);
    s.list.AddFromXMLNode(more.root.FirstChild(), s.dir.path());
    ASSERT_EQ(s.list.Count(), 2);
    const Loaded item(u"<i><ref>3</ref></i>"_s);
    s.list.MatchedDataToXML(item.root);
    EXPECT_EQ(XMLNodeToText(item.root),
              u"<i><ref>3</ref><r><rec><id>3</id><name>Čaj</name></rec></r><r>Čaj</r></i>"_s);
    // "*" as the record name reads every element: the record with ID 5 is found too.
    const Loaded five(u"<i><ref>5</ref></i>"_s);
    s.list.MatchedDataToXML(five.root);
    EXPECT_EQ(XMLNodeToText(five.root), u"<i><ref>5</ref><r/><r>skipped: another element "
                                        u"name</r></i>"_s);
}

TEST(TransformJoins, ReadinessReportsEveryMissingSetting)
{
    struct Case
    {
        QString attribs;
        // Texts the error must contain; an empty list means the join counts as ready. The "ok"
        // case is ready although join.xml has no r or c element, so readiness does not depend on
        // the paths matching the file.
        QStringList texts;
    } cases[] = {
        {uR"(name="ok" filename="join.xml" root="r" child="c" idpath="i" matchpath="m")"_s, {}},
        {uR"(name="bad name" filename="join.xml" root="r" child="c" idpath="i" matchpath="m")"_s,
         {u"Chybné / prázdné JoinName"_s}},
        {uR"(filename="join.xml")"_s,
         {u"Chybné / prázdné JoinName"_s, u"Prázdný Root"_s, u"Prázdný Child"_s,
          u"Prázdná cesta k ID"_s, u"Prázdná cesta k ID připojení"_s}},
    };
    for (const Case &c : cases) {
        JoinSetup s(c.attribs);
        EXPECT_EQ(s.list.IsReady(), c.texts.isEmpty()) << c.attribs.toStdString();
        EXPECT_EQ(s.err.XLastError(), c.texts.isEmpty() ? 0 : cErrCodeBadData);
        for (const QString &text : c.texts)
            EXPECT_TRUE(s.err.EStr().contains(text)) << text.toStdString();
    }
}

TEST(TransformJoins, MissingJoinFileIsLoggedAndGivesEmptyJoins)
{
    JoinSetup s(
        uR"(name="j" filename="nothere.xml" root="r" child="c" idpath="i" matchpath="ref")"_s);
    {
        LoggedCodes logged;
        EXPECT_FALSE(s.list.IsReady());
        EXPECT_TRUE(logged.codes.contains(cErrCodeFileNotFound));
    }
    // The missing file goes to the log and leaves the error object at 0. The join can still be run
    // after IsReady returned false, and it adds an empty j.
    EXPECT_EQ(s.err.XLastError(), 0);
    const Loaded item(u"<i><ref>1</ref></i>"_s);
    s.list.MatchedDataToXML(item.root);
    EXPECT_EQ(XMLNodeToText(item.root), u"<i><ref>1</ref><j/></i>"_s);
}

TEST(TransformJoins, UnreadableJoinFileRaisesOutOfTheItem)
{
    JoinSetup s(uR"(name="j" filename="bad.xml" root="r" child="c" idpath="i" matchpath="ref")"_s);
    // The file is written after the list got its settings, so it is the join that has to read it.
    // Unlike a missing file, one that does not parse throws.
    writeFile(s.dir.filePath(u"bad.xml"_s), "<r><c>");
    const Loaded item(u"<i><ref>1</ref></i>"_s);
    EXPECT_THROW(s.list.MatchedDataToXML(item.root), EALXMLDocError);
}

TEST(TransformJoins, ProgressPrefix)
{
    EXPECT_EQ(TransformProgressPrefixPrepared({}, u"x"), u"Transformace - x"_s);
    // A string of one null character counts as no prefix, just like an empty one, and an empty
    // second text drops the " - " as well.
    EXPECT_EQ(TransformProgressPrefixPrepared(QString(QChar(0)), {}), u"Transformace"_s);
    EXPECT_EQ(TransformProgressPrefixPrepared(u"Import", u"připojení a.xml [j]"),
              u"Import - připojení a.xml [j]"_s);
}

} // namespace
