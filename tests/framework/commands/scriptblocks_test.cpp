#include "framework/commands/scriptblocks.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The ends matched in one pass are the ends each line's own search finds.
TEST(ScriptBlocks, MatchesAllBlockEndsInOnePass)
{
    QString nested;
    for (int i = 0; i < 200; ++i)
        nested += u"if 1=1 then begin\n"_s;
    nested += u"x\n"_s;
    for (int i = 0; i < 200; ++i)
        nested += u"end;\n"_s;
    const QString cases[] = {
        u"for i := 1 to 2 do begin\nx\nend"_s,
        u"if a then\nbegin\nbegin\nend\nend else begin\ny\nend\nz"_s,
        u"while x do begin\n  End  ;\nend\nbegin"_s,
        u"end\nbegin end\nbegin\nend"_s,
        u"repeat\nrepeat\nuntil a\nx\nuntil b\nuntil c"_s,
        u"macro m\nbegin\nif a then begin\nend\nelse\nbegin\nend\nend\nreturn"_s,
        nested,
    };
    for (const QString &text : cases) {
        const QStringList lines = text.split(u'\n');
        for (const auto &[open, close] :
             {std::pair{u"begin"_s, u"end"_s}, std::pair{u"repeat"_s, u"until"_s}}) {
            const QList<int> ends = ScriptMatchBlockEnds(lines, open, close);
            ASSERT_EQ(ends.size(), lines.size());
            for (int i = 0; i < lines.size(); ++i)
                ASSERT_EQ(ends[i], ScriptFindMatchingEnd(lines, i, open, close))
                    << open.toStdString() << " from line " << i << " of\n"
                    << text.left(300).toStdString();
        }
    }
}

} // namespace

TEST(ScriptBlocks, WordIsKeywordAsInLowerCase)
{
    struct Case
    {
        QString word;
        const char *keyword;
        bool is;
    };
    const Case cases[] = {
        {u"Return"_s, "return", true},
        {u"RETURNOK"_s, "returnok", true},
        {u"returnx"_s, "return", false},
        {u"ret"_s, "return", false},
        {u""_s, "if", false},
        {u"i"_s, "if", false},
        {u"IF"_s, "if", true},
        {u"f@r"_s, "for", false},
        // The Kelvin sign lower-cases to "k".
        {u"brea\u212A"_s, "break", true},
        {u"bréak"_s, "break", false},
        // Decided at the first differing character or past the keyword's end.
        {u"BRxA\u212A"_s, "break", false},
        {u"returns"_s, "return", false},
        {u"return\u212A"_s, "return", false},
        // Dotted capital I lower-cases to two characters.
        {u"\u0130F"_s, "if", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word.toStdString());
        EXPECT_EQ(ScriptWordIs(c.word, QLatin1StringView(c.keyword)), c.is);
        EXPECT_EQ(c.word.toLower() == QLatin1StringView(c.keyword), c.is);
    }
}
