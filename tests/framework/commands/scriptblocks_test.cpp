/*
 * Each test holds a word-level helper of the script engine against a slower, plainer way to the
 * same answer. The block ends found in one pass are compared with a search from each line, keyword
 * tests with lower-casing the whole word, the one lookup with a trial of each keyword, and the
 * definition scan with three substring searches. Most expected values are therefore computed while
 * the test runs, and a new input usually needs no answer beside it. The tests share no state.
 */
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
    // The texts include a closer before any opener, an opener with no closer, both words on one
    // line, and "end else begin", which closes one block and opens the next.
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
        // Both word pairs are tried on every text, so a text without the pair's words is compared
        // too.
        for (const auto &[open, close] :
             {std::pair{u"begin"_s, u"end"_s}, std::pair{u"repeat"_s, u"until"_s}}) {
            const QList<int> ends = ScriptMatchBlockEnds(lines, open, close);
            // A fatal check, because the loop below indexes ends by line number and would read
            // past a shorter list.
            ASSERT_EQ(ends.size(), lines.size());
            // Only the first 300 characters are printed on failure, as the nested text alone has
            // more than 4,600.
            for (int i = 0; i < lines.size(); ++i)
                ASSERT_EQ(ends[i], ScriptFindMatchingEnd(lines, i, open, close))
                    << open.toStdString() << " from line " << i << " of\n"
                    << text.left(300).toStdString();
        }
    }
}

} // namespace

// Each row is checked twice, once through the helper and once through QString::toLower, so the
// table's own answers are proved by the definition the helper has to follow.
TEST(ScriptBlocks, WordIsKeywordAsInLowerCase)
{
    struct Case
    {
        QString word;
        // Written in lower case, because the second check compares it with the lower-cased word as
        // it stands.
        const char *keyword;
        bool is;
    };
    // Prefixes such as "ret", longer words such as "returnx" and the empty word fail on length,
    // while "f@r" has the right length and fails on a character.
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

// One lookup finds what a test of each keyword finds, the script's option names too.
TEST(ScriptBlocks, WordOfIsTheKeywordItIs)
{
    // The keywords are all different, so a word can equal at most one of them, and the order of
    // the rows does not matter.
    const struct
    {
        const char *keyword;
        TScriptWord word;
    } keywords[] = {
        {"macro", TScriptWord::Macro},
        {"procedure", TScriptWord::Procedure},
        {"function", TScriptWord::Function},
        {"return", TScriptWord::Return},
        {"exit", TScriptWord::Exit},
        {"break", TScriptWord::Break},
        {"continue", TScriptWord::Continue},
        {"end", TScriptWord::End},
        {"repeat", TScriptWord::Repeat},
        {"until", TScriptWord::Until},
        {"while", TScriptWord::While},
        {"begin", TScriptWord::Begin},
        {"for", TScriptWord::For},
        {"goto", TScriptWord::Goto},
        {"if", TScriptWord::If},
        {"else", TScriptWord::Else},
        {"set", TScriptWord::Set},
        {"call", TScriptWord::Call},
        {"returnok", TScriptWord::ReturnOk},
        {"returnnok", TScriptWord::ReturnNok},
        {"exitok", TScriptWord::ExitOk},
        {"exitnok", TScriptWord::ExitNok},
        {"processfiles", TScriptWord::ProcessFiles},
        {"processlines", TScriptWord::ProcessLines},
        {"cmdcrc", TScriptWord::CmdCrc},
        {"stoponerror", TScriptWord::StopOnError},
        {"handlestoponerror", TScriptWord::HandleStopOnError},
        {"scriptlogfile", TScriptWord::ScriptLogFile},
    };
    const QString words[] = {
        u"Return"_s,
        u"RETURNOK"_s,
        u"returnx"_s,
        u"ret"_s,
        u""_s,
        u"i"_s,
        u"IF"_s,
        u"f@r"_s,
        u"brea\u212A"_s,
        u"bréak"_s,
        u"END"_s,
        u"@x=@result"_s,
        u"STR_X(a)"_s,
        u"\u0130F"_s,
        u"HandleStopOnError"_s,
        u"set"_s,
        u"Sets"_s,
        u"end;"_s,
        u"handlestoponerrors"_s,
    };
    for (const QString &word : words) {
        SCOPED_TRACE(word.toStdString());
        // None stays when no keyword fits. For "RETURNOK" the row "return" does not match, since
        // the whole word has to be equal, and only "returnok" sets the value.
        TScriptWord expected = TScriptWord::None;
        for (const auto &k : keywords)
            if (ScriptWordIs(word, QLatin1StringView(k.keyword)))
                expected = k.word;
        EXPECT_EQ(ScriptWordOf(word), expected);
    }
    // The word list above reaches only some of the keywords; this loop takes each one in upper
    // case and compares it with the table directly.
    for (const auto &k : keywords)
        EXPECT_EQ(ScriptWordOf(QString::fromLatin1(k.keyword).toUpper()), k.word) << k.keyword;
}

// The one pass for the three definition words finds what a search for each finds.
TEST(ScriptBlocks, MayDefineFindsAnyOfTheThreeWords)
{
    // The words count anywhere, also inside a longer one, so "xprocedure" and "FUNCTIONS" are
    // hits. Near misses such as "macr0" and repeated first letters such as "mmmmmacrrro" tempt a
    // scan to accept too early or to skip too far.
    const QByteArray texts[] = {
        "",
        "macr",
        "macro",
        "MaCrO",
        "STR_UPPERCASE(abc1)\r\n@x=@result\r\n",
        "x procedur e",
        "xprocedure",
        "functio",
        "a function",
        "FUNCTIONS",
        "proceed macr0 funct1on",
        "ccccccccrrrrrooooo macro",
        "\xc4\x8d\xc3\xad macro",
        "mmmmmacrrro pppprocedure",
    };
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray lower = text.toLower();
        const bool expected =
            lower.contains("macro") || lower.contains("procedure") || lower.contains("function");
        EXPECT_EQ(ScriptMayDefine(text), expected);
    }
    // Long texts with the word at every place of a window.
    for (int at = 0; at < 40; ++at) {
        // The filler letter occurs in all three words, so every byte looks like a possible part of
        // a match. The nine-letter word starts at 100 to 139 and keeps filler on both sides.
        QByteArray text(200, 'c');
        text.replace(100 + at, 9, "ProceDure");
        EXPECT_TRUE(ScriptMayDefine(text)) << at;
        // Overwrites the same nine bytes, so only the last letter differs from the text that was
        // just found.
        text.replace(100 + at, 9, "Procedur_");
        EXPECT_FALSE(ScriptMayDefine(text)) << at;
    }
}
