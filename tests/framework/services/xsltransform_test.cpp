#include "framework/services/xsltransform.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "platform/codepage.h"
#include "support/filetree.h"
#include "support/qtprinters.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/xmllint.h"

#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class XslTransform : public ::testing::Test
{
protected:
    void SetUp() override
    {
        copyTree(testFixtureDir(u"data/xslt"_s), dir.path());
        before = treeOf(dir.path());
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Debian's xsltproc on the same files, run in the scratch folder.
    QByteArray xsltproc(const QStringList &args)
    {
        if (QStandardPaths::findExecutable(u"xsltproc"_s).isEmpty())
            return {};
        const QStringList shellArgs{u"-c"_s, u"cd \"$0\" && exec xsltproc \"$@\""_s, dir.path()};
        return processOutput(u"/bin/sh"_s, shellArgs + args);
    }

    ScratchDir dir;
    FileTree before;
    TErr err;
};

// Without a stylesheet the document's own instruction names it; the HTML result goes beside
// the document as data.html, then data.001.html, each as xsltproc writes it.
TEST_F(XslTransform, StylesheetFromTheInstructionAndFreeHtmlNames)
{
    const QByteArray expected = xsltproc({u"data.xml"_s});
    ASSERT_FALSE(expected.isEmpty()) << "xsltproc is missing";
    ASSERT_TRUE(TransformXMLWithXSL(&err, path(u"data.xml"_s), {}, {})) << err.EStr().toStdString();
    ASSERT_TRUE(TransformXMLWithXSL(&err, path(u"data.xml"_s), {}, {}));
    FileTree expectedTree = before;
    expectedTree[u"data.html"_s] = expected;
    expectedTree[u"data.001.html"_s] = expected;
    EXPECT_EQ(treeOf(dir.path()), expectedTree);
    EXPECT_TRUE(expected.contains("Kč")) << "document() of a local file is read";
    EXPECT_EQ(err.ErrCounter(), 0);
}

// A result without "<html>" keeps the document's extension; the bytes are those of the
// stylesheet's own output encoding.
TEST_F(XslTransform, GivenStylesheetAndOutputFiles)
{
    const QByteArray expected = xsltproc({u"list.xsl"_s, u"data.xml"_s});
    ASSERT_FALSE(expected.isEmpty());
    ASSERT_TRUE(TransformXMLWithXSL(&err, path(u"data.xml"_s), path(u"out/list.xml"_s),
                                    path(u"list.xsl"_s)));
    EXPECT_EQ(readFile(path(u"out/list.xml"_s)), expected);
    ASSERT_TRUE(TransformXMLWithXSL(&err, path(u"data.xml"_s), {}, path(u"list.xsl"_s)));
    EXPECT_EQ(readFile(path(u"data.001.xml"_s)), expected);
}

// Without a declared output encoding the result is written as single-byte text, replacing the
// file.
TEST_F(XslTransform, UndeclaredEncodingWritesSingleByteText)
{
    const QString out = path(u"out.txt"_s);
    writeFile(out, QByteArray(100, 'x'));
    ASSERT_TRUE(TransformXMLWithXSL(&err, path(u"data.xml"_s), out, path(u"plain.xsl"_s)))
        << err.EStr().toStdString();
    EXPECT_EQ(readFile(out), QByteArray("Chl\xe9"
                                        "b;Ml\xe9ko & m\xe1slo;K\xe8"));
}

// Non-ASCII text reads back from what each output method writes: libxml2 reads XML and HTML
// (UTF-8 without a declared encoding, named by the declaration's default or by a meta element
// of the head; an HTML result without a place for the meta, a fragment, keeps its structure and
// is ASCII; an imported encoding is the declared one), a text result without a declared encoding
// is single-byte.
TEST_F(XslTransform, OutputReadsBackAsTheSameText)
{
    enum Reader { Xml, Html, SingleByte };
    struct Case
    {
        QString output;
        QString body;
        Reader reader;
        QString xpath;
    };
    const QString v = u"<xsl:value-of select='v'/>"_s;
    const QString pv = u"<p title='{v}'>"_s + v + u"</p>"_s;
    const Case cases[] = {
        {u"<xsl:output method='xml'/>"_s, u"<o a='{v}'>"_s + v + u"</o>"_s, Xml,
         u"concat(/o, '|', /o/@a)"_s},
        {u"<xsl:output method='xml' omit-xml-declaration='yes' indent='yes'/>"_s,
         u"<o>"_s + v + u"</o>"_s, Xml, u"string(/o)"_s},
        {u"<xsl:import href='cp1250.xsl'/><xsl:output method='xml'/>"_s,
         u"<o a='{v}'>"_s + v + u"</o>"_s, Xml, u"concat(/o, '|', /o/@a)"_s},
        {u"<xsl:output method='html'/>"_s,
         u"<html><head><title>"_s + v + u"</title></head><body>"_s + pv + u"</body></html>"_s, Html,
         u"concat(//title, '|', //p, '|', //p/@title)"_s},
        {u"<xsl:output method='html'/>"_s, u"<html><body>"_s + pv + u"</body></html>"_s, Html,
         u"concat(//p, '|', //p/@title)"_s},
        {{}, u"<HTML><body>"_s + pv + u"</body></HTML>"_s, Html, u"concat(//p, '|', //p/@title)"_s},
        {u"<xsl:output method='html'/>"_s, pv, Html, u"concat(//p, '|', //p/@title)"_s},
        {u"<xsl:output method='html' doctype-public='-//W3C//DTD HTML 4.01//EN'/>"_s, pv, Html,
         u"concat(//p, '|', //p/@title)"_s},
        {u"<xsl:output method='html'/>"_s, u"<meta name='m' content='c'/>"_s + pv, Html,
         u"concat(//p, '|', //p/@title)"_s},
        {u"<xsl:output method='html'/>"_s,
         u"<meta http-equiv='Content-Type' content='text/html; charset=windows-1250'/>"_s + pv,
         Html, u"concat(//p, '|', //p/@title)"_s},
        {u"<xsl:output method='text'/>"_s, v, SingleByte, {}},
        {u"<xsl:import href='cp1250.xsl'/><xsl:output method='text'/>"_s, v, SingleByte, {}},
    };
    const QString horse = u"Žluťoučký kůň"_s;
    const QString xsl =
        uR"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">%1
<xsl:template match="/r">%2</xsl:template></xsl:stylesheet>)"_s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString() + " " + c.body.toStdString());
        writeFile(path(u"t.xsl"_s), xsl.arg(c.output, c.body).toUtf8());
        const QString out = path(u"t.out"_s);
        ASSERT_TRUE(TransformXMLWithXSL(&err, path(u"horse.xml"_s), out, path(u"t.xsl"_s)))
            << err.EStr().toStdString();
        const QByteArray bytes = readFile(out);
        if (c.reader == SingleByte) {
            EXPECT_EQ(bytes, ansiCodePage().encode(horse));
            continue;
        }
        // No head or html element is added to what the stylesheet made.
        for (const char *tag : {"<head", "<html"}) {
            EXPECT_EQ(bytes.toLower().contains(tag),
                      c.body.toLower().contains(QLatin1StringView(tag)))
                << tag << " " << bytes.toStdString();
        }
        QStringList args{u"--nonet"_s, u"--xpath"_s, c.xpath};
        if (c.reader == Html)
            args.prepend(u"--html"_s);
        const XmllintResult r = runXmllint(bytes, args);
        const QString expected = QStringList(c.xpath.count(u'|') + 1, horse).join(u'|');
        EXPECT_EQ(QString::fromUtf8(r.out).trimmed(), expected) << bytes.toStdString();
    }
}

// A declared encoding wins over the character references of a fragment: the bytes are those
// xsltproc writes, the text in the declared code page.
TEST_F(XslTransform, DeclaredHtmlEncodingIsWrittenAsDeclared)
{
    const QString bodies[] = {
        u"<p><xsl:value-of select='v'/></p>"_s,
        u"<html><head/><body><p><xsl:value-of select='v'/></p></body></html>"_s,
    };
    const QString xsl =
        uR"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="windows-1250"/><xsl:template match="/r">%1</xsl:template>
</xsl:stylesheet>)"_s;
    for (const QString &body : bodies) {
        SCOPED_TRACE(body.toStdString());
        writeFile(path(u"t.xsl"_s), xsl.arg(body).toUtf8());
        const QByteArray expected = xsltproc({u"t.xsl"_s, u"horse.xml"_s});
        ASSERT_FALSE(expected.isEmpty()) << "xsltproc is missing";
        ASSERT_TRUE(
            TransformXMLWithXSL(&err, path(u"horse.xml"_s), path(u"t.html"_s), path(u"t.xsl"_s)))
            << err.EStr().toStdString();
        const QByteArray bytes = readFile(path(u"t.html"_s));
        EXPECT_EQ(bytes, expected);
        EXPECT_TRUE(bytes.contains(CodePage::byNumber(1250)->encode(u"Žluťoučký kůň"_s)))
            << bytes.toStdString();
    }
}

TEST_F(XslTransform, FailuresAddTheirCodes)
{
    struct Case
    {
        QString xml;
        QString xsl;
        int32_t code;
        QString detail;
    };
    const Case cases[] = {
        {u"missing.xml"_s, {}, cErrCodeFileNotFound, u"missing.xml"_s},
        {u"css.xml"_s, {}, cErrCodeXslNotFound, {}},
        {u"data.xml"_s, u"nosuch.xsl"_s, cErrCodeXslNotFound, u"nosuch.xsl"_s},
        {u"data.xml"_s, u"bad.xsl"_s, cErrCodeXslBad, u"bad.xsl"_s},
        {u"data.xml"_s, u"units.xml"_s, cErrCodeXslBad, u"units.xml"_s},
    };
    writeFile(path(u"broken.xml"_s), "<a><b></a>");
    before = treeOf(dir.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml.toStdString() + " " + c.xsl.toStdString());
        err.ClearError();
        const QString xsl = c.xsl.isEmpty() ? QString() : path(c.xsl);
        EXPECT_FALSE(TransformXMLWithXSL(&err, path(c.xml), {}, xsl));
        EXPECT_EQ(err.XLastError(), c.code) << err.EStr().toStdString();
        EXPECT_TRUE(err.EStr().contains(c.detail)) << err.EStr().toStdString();
    }
    err.ClearError();
    EXPECT_FALSE(TransformXMLWithXSL(&err, path(u"broken.xml"_s), {}, path(u"list.xsl"_s)));
    EXPECT_EQ(err.ErrCounter(), 0) << "a document that does not parse adds no error";
    EXPECT_EQ(treeOf(dir.path()), before);
}

// A stylesheet writes nothing but the output and reads nothing from the network.
TEST_F(XslTransform, NoWritesAndNoNetwork)
{
    EXPECT_FALSE(
        TransformXMLWithXSL(&err, path(u"data.xml"_s), path(u"r.xml"_s), path(u"write.xsl"_s)));
    EXPECT_EQ(err.XLastError(), cErrCodeXslTransform);
    EXPECT_TRUE(err.EStr().contains(u"XSL"_s)) << err.EStr().toStdString();
    EXPECT_EQ(treeOf(dir.path()), before);

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray xsl = readFile(path(u"network.xsl"_s));
    xsl.replace("127.0.0.1:9", "127.0.0.1:" + QByteArray::number(server.serverPort()));
    writeFile(path(u"network.xsl"_s), xsl);
    (void)TransformXMLWithXSL(&err, path(u"data.xml"_s), path(u"n.xml"_s), path(u"network.xsl"_s));
    EXPECT_FALSE(server.waitForNewConnection(500));
    EXPECT_FALSE(readFile(path(u"n.xml"_s), {}).contains("remote"));
}

} // namespace
