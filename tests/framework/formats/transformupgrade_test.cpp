/*
 * Checks the upgrade of older transform, import and export templates to the current form, through
 * each way in: a text, a file, a node and a free function. Results are compared in canonical form
 * with `-after` fixtures where the upgrade changes something, and byte for byte where nothing may
 * change. The converter reports success and change separately, so a current template succeeds
 * without being changed. Warnings are caught by hooking the global log for the duration of one
 * test.
 */
#include "framework/formats/transformupgrade.h"

#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "support/filetree.h"
#include "support/loadedxml.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/xmllint.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString upgradeFixture(const QString &name)
{
    return testFixtureDir(u"data/transform/"_s + name);
}

// The canonical form without white space between tags: moved and deleted elements leave their
// indentation behind.
QByteArray upgradeC14N(QByteArray xml)
{
    // Matches only blanks that fill the whole space between two tags, so text with other content
    // keeps its spacing. An element holding nothing but blanks loses them too, on both sides of a
    // comparison.
    static const QRegularExpression blanks(u">\\s+<"_s);
    xml = QString::fromUtf8(xml).replace(blanks, u"><"_s).toUtf8();
    return runXmllint(xml, {u"--c14n"_s}).out;
}

// The texts the global log receives while it lives.
struct UpgradeLoggedTexts
{
    // The handler captures `this`, so the object must stay where it was constructed while it is
    // hooked in.
    UpgradeLoggedTexts()
    {
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                                      const QString &text) { texts << text; };
    }
    // Removes the handler before `texts` goes away, as a later log line would otherwise write into
    // a dead object. It sets null and not an earlier handler, so two of these must not be alive at
    // once.
    ~UpgradeLoggedTexts() { GlobalLog().OnRawLog = nullptr; }
    QStringList texts;
};

TEST(TransformUpgrade, OlderFormsBecomeTheCurrentForm)
{
    for (const QString &base : {u"upgrade20"_s, u"import"_s, u"export"_s}) {
        QString text = QString::fromUtf8(readFile(upgradeFixture(base + u"-before.xml"_s)));
        // A new converter for each form, so that Changed() speaks of this conversion alone.
        TTransformConvert convert;
        EXPECT_TRUE(convert.ConvertTransfXMLData(text)) << base.toStdString();
        EXPECT_TRUE(convert.Changed());
        const QByteArray ours = upgradeC14N(text.toUtf8());
        // Stops here because a failed canonicalisation yields no output, and two empty outputs
        // would compare as equal.
        ASSERT_FALSE(ours.isEmpty()) << base.toStdString() << ": not well-formed";
        EXPECT_EQ(ours, upgradeC14N(readFile(upgradeFixture(base + u"-after.xml"_s))))
            << base.toStdString();
    }
}

TEST(TransformUpgrade, CurrentTemplateStaysByteForByte)
{
    const QByteArray original = readFile(upgradeFixture(u"current21.xml"_s));
    QString text = QString::fromUtf8(original);
    TTransformConvert convert;
    EXPECT_TRUE(convert.ConvertTransfXMLData(text));
    EXPECT_FALSE(convert.Changed());
    // Compared without canonicalising, so even a change in indentation or quoting would show.
    EXPECT_EQ(text.toUtf8(), original);

    ScratchDir dir;
    const QString copy = dir.filePath(u"t.xml"_s);
    writeFile(copy, original);
    // Equal content alone could not reveal a file that was written anew and renamed over the old
    // one; that would give it another inode.
    const ino_t before = inodeOf(copy);
    EXPECT_TRUE(convert.ConvertTransfXMLFile(copy));
    EXPECT_EQ(readFile(copy), original);
    EXPECT_EQ(inodeOf(copy), before);
}

TEST(TransformUpgrade, FileIsWrittenBackUpgraded)
{
    ScratchDir dir;
    const QString copy = dir.filePath(u"old.xml"_s);
    writeFile(copy, readFile(upgradeFixture(u"upgrade20-before.xml"_s)));
    TTransformConvert convert;
    EXPECT_TRUE(convert.ConvertTransfXMLFile(copy));
    QString message;
    EXPECT_TRUE(xmllintAccepts(readFile(copy), &message)) << message.toStdString();
    EXPECT_EQ(upgradeC14N(readFile(copy)),
              upgradeC14N(readFile(upgradeFixture(u"upgrade20-after.xml"_s))));

    // Broken XML must fail before anything is written, leaving the user's file exactly as it was.
    writeFile(copy, "<transform><datasource>");
    EXPECT_FALSE(convert.ConvertTransfXMLFile(copy));
    EXPECT_EQ(readFile(copy), QByteArray("<transform><datasource>"));
}

// An unknown root is refused, and so are import and export roots whose content does not fit a
// known old form. The serialised node must equal the input, which rules out a half-finished
// upgrade.
TEST(TransformUpgrade, UnknownFormsAreLeftUntouched)
{
    for (const QString &xml :
         {u"<template version=\"1.0\"><a/></template>"_s,
          u"<import><destination><sql/></destination></import>"_s, u"<export><data/></export>"_s}) {
        const Loaded doc(xml);
        ASSERT_TRUE(doc.ok);
        TTransformConvert convert;
        EXPECT_FALSE(convert.ConvertTransfXMLNode(doc.root)) << xml.toStdString();
        EXPECT_FALSE(convert.Changed());
        EXPECT_EQ(XMLNodeToText(doc.root), xml);
    }
}

// Missing parts count as zero, so 2.1 equals 2.1.0.0. Parts compare as numbers, so 2.10 is newer
// than 2.1. A text that is no such number, such as `x` or the five-part 2.1.0.0.1, is treated as
// old and upgraded.
TEST(TransformUpgrade, VersionsAreComparedAsFourPartNumbers)
{
    struct Case
    {
        QString version;
        bool upgraded;
    } cases[] = {{u"2.0"_s, true},   {u"2.0.9"_s, true}, {u"1"_s, true},
                 {u"x"_s, true},     {u"2.1"_s, false},  {u"2.1.0.0"_s, false},
                 {u"2.10"_s, false}, {u"3"_s, false},    {u"2.1.0.0.1"_s, true}};
    for (const Case &c : cases) {
        const Loaded doc(u"<transform version=\""_s + c.version +
                         u"\"><datasource><datacsv/></datasource></transform>"_s);
        // The result is true whether or not an upgrade took place, so the renamed child element
        // and the version attribute have to show which it was.
        EXPECT_TRUE(ConvertTransformTemplate(doc.root));
        EXPECT_EQ(doc.root.FirstChild().FirstChild().NameIs(u"data"), c.upgraded)
            << c.version.toStdString();
        EXPECT_EQ(doc.root.Attribute(u"version"), c.upgraded ? u"2.1"_s : c.version);
    }
}

TEST(TransformUpgrade, ImportPlaceholdersWithoutQuotingAreWarned)
{
    QString text = QString::fromUtf8(readFile(upgradeFixture(u"import-before.xml"_s)));
    // Hooked in just before the conversion, and the texts are filtered by the function name
    // afterwards, so other log lines do not disturb the count.
    UpgradeLoggedTexts logged;
    TTransformConvert convert;
    ASSERT_TRUE(convert.ConvertTransfXMLData(text));
    const QStringList warnings = logged.texts.filter(u"TODBVALUE"_s);
    ASSERT_EQ(warnings.size(), 1) << logged.texts.join(u'|').toStdString();
    EXPECT_TRUE(warnings.first().contains(u"%ID%"_s));
}

} // namespace
