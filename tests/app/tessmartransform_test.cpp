// FIL_TRANSFORM through the real program: an XML source to an XML document.
#include "app/tessmarbinary.h"

#include "support/filetree.h"
#include "support/transformrun.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using TessmarTransform = TessmarBinaryTest;

TEST_F(TessmarTransform, TemplateWritesItsDocument)
{
    copyTree(transformFixtureDir(), path(u"t"_s));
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

} // namespace
