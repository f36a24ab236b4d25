// FIL_TRANSFORM through the real program: an XML source to an XML document.
#include "app/tessmarbinary.h"

#include "support/filetree.h"
#include "support/transformrun.h"
#include "support/xmllint.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using TessmarTransform = TessmarBinaryTest;

TEST_F(TessmarTransform, TemplateWritesItsDocument)
{
    copyTree(transformFixtureDir(), path(u"t"_s));
    // The UTF-8 byte order mark is prepended after toUtf8(), so it lands as raw bytes ahead of the
    // first command. The second command stores @result in res.txt, which is how the test reads the
    // result of FIL_TRANSFORM back from the other process.
    writeTsc(u"FIL_TRANSFORM(%1,,%2)\r\n@^res.txt=@result\r\n"_s
                 .arg(path(u"t/xml-to-xml.xml"_s), path(u"out.xml"_s))
                 .toUtf8()
                 .prepend("\xEF\xBB\xBF"));
    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(path(u"res.txt"_s)), "1");
    EXPECT_EQ(readFile(path(u"out.xml"_s)),
              readFile(transformFixture(u"expected/xml-to-xml.xml"_s)));
    EXPECT_EQ(endFile(), "0");
}

// Values that begin with U+FEFF (a character, written raw or as a reference) keep it from the
// XML source through TOXMLFIELD into the attributes of a text destination, as libxml2 reads them.
TEST_F(TessmarTransform, XmlFieldsKeepALeadingFeff)
{
    // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
    // and abc would become part of it. Item 1 has the reference in a and the raw bytes in n; item
    // 2 has the raw bytes alone in a, and reference 65279 (0xFEFF) followed by the raw bytes in n.
    writeFile(path(u"in.xml"_s), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>"
                                 "<i a=\"&#xFEFF;x\"><n>\xEF\xBB\xBF"
                                 "abc</n></i>"
                                 "<i a=\"\xEF\xBB\xBF\"><n>&#65279;\xEF\xBB\xBFy</n></i></r>");
    // The item template puts no quotes around %n% and %a%, so the output parses as XML only if the
    // formatted field values bring their own.
    writeFile(path(u"t.xml"_s), R"(<?xml version="1.0" encoding="utf-8"?>
<transform version="2.1">
  <datasource>
    <data type="xml" filename="in.xml" oneitempath="r" oneitemtag="i"/>
    <fields>
      <field name="n" path="n" outformat="$$TOXMLFIELD"/>
      <field name="a" path=".*a" outformat="$$TOXMLFIELD"/>
    </fields>
  </datasource>
  <destination encoding="UTF-8">
    <data type="text"/>
    <generaldata>&lt;r&gt;%ONEITEMTEMPLATE%&lt;/r&gt;</generaldata>
    <oneitemdata>&lt;i n=%n% a=%a%/&gt;</oneitemdata>
  </destination>
</transform>
)");
    writeTsc(u"FIL_TRANSFORM(%1,,%2)\r\n"_s.arg(path(u"t.xml"_s), path(u"out.xml"_s)).toUtf8());
    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(endFile(), "0");
    const QByteArray out = readFile(path(u"out.xml"_s));
    const QString f = u"\uFEFF"_s;
    // Item 2 expects f twice in n, once from the reference and once from the raw bytes, so neither
    // may be dropped or merged.
    EXPECT_EQ(xmllintXPath(out, u"concat(//i[1]/@n, '|', //i[1]/@a, '|', //i[2]/@n, '|', "
                                u"//i[2]/@a)"_s),
              (f + u"abc|"_s + f + u"x|"_s + f + f + u"y|"_s + f).toUtf8())
        << out.toStdString();
}

} // namespace
