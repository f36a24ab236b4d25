#include "framework/services/xsltransform.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "support/filetree.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"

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
