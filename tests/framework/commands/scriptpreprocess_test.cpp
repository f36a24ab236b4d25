/*
 * Runs the script preprocessor on short texts and compares the whole result, line ends included. A
 * helper builds a new preprocessor for each text, so only the optional list of defines carries
 * anything out of a call. Files to include are written to a scratch directory whose path, with a
 * closing slash, is the base for relative names. The last test needs no files and compares the two
 * forms of the check that lets a text be kept unprocessed.
 */
#include "framework/commands/scriptpreprocess.h"

#include "framework/text/scrambler.h"
#include "framework/text/stringlist.h"
#include "framework/text/textlines.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// The list given in defines is filled from the assignments in the text and can be read after the
// call; without it the pointer stays null.
QString preprocess(const QString &text, const QString &base, TStringList *defines = nullptr)
{
    TScriptPreprocessor preprocessor;
    preprocessor.Defines = defines;
    return preprocessor.Process(text, u"", base);
}

TEST(ScriptPreprocessor, DropsCommentsIgnoredFilesAndUnknownDirectives)
{
    // Output lines end in CR LF whatever the input used, and the last line gets one too. A comment
    // line vanishes together with its break, while an empty line stays.
    struct Case
    {
        QString text;
        QString expected;
    } cases[] = {
        {u"a\n; note\n  // note\n\nb"_s, u"a\r\n\r\nb\r\n"_s},
        {u"a\n{$ignore}\nb"_s, u""_s},
        {u"a{$DEFINE x}b"_s, u"ab\r\n"_s},
        {u"a{$I}b"_s, u"ab\r\n"_s},
        {u"keep {$ not closed"_s, u"keep {$ not closed\r\n"_s},
        {u"{$I missing.inc}x"_s, u"x\r\n"_s},
    };
    // The directory stays empty, so missing.inc cannot be found and its directive leaves nothing
    // behind.
    ScratchDir dir;
    for (const Case &c : cases)
        EXPECT_EQ(preprocess(c.text, dir.path() + u'/'), c.expected) << c.text.toStdString();
}

// The blank lines in the expected text are what remains of lines that held only a directive: one
// for the dropped a.inc inside b.inc, one after b.inc inside a.inc.
TEST(ScriptPreprocessor, IncludesThroughDefinesAndDropsRecursion)
{
    ScratchDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"sub"_s));
    writeFile(dir.filePath(u"sub/a.inc"_s), "A1\n{$I b.inc}\n");
    // The second directive spells the path of b.inc itself in another way. It must still be
    // recognised as the file being read, or the inclusion would never end.
    writeFile(dir.filePath(u"sub/b.inc"_s), "B1\n{$I a.inc}\n{$INCLUDE ../sub/./b.inc}B2\n");
    TStringList defines;
    const QString text = u"@folder=sub\n{$I %folder%/a.inc}end"_s;
    EXPECT_EQ(preprocess(text, dir.path() + u'/', &defines),
              u"@folder=sub\r\nA1\r\nB1\r\n\r\nB2\r\n\r\nend\r\n"_s);
    EXPECT_EQ(defines.GetValue(u"folder"), u"sub"_s);
}

TEST(ScriptPreprocessor, DecodesEncodedBlocksAndFilesWithTheKey)
{
    ScratchDir dir;
    QString block = u"x\n{$CRYPT}secret line\n{$CRYPTEND}\ny"_s;
    bool changed = false;
    ASSERT_TRUE(ProcessCryptBlocks(block, changed, ScriptCryptKey(), false, true));
    ASSERT_TRUE(changed);
    // Without this check the comparison below would also pass if the block had never been encoded.
    ASSERT_FALSE(block.contains(u"secret"_s));
    EXPECT_EQ(splitTextLines(preprocess(block, dir.path() + u'/')),
              (QStringList{u"x"_s, u"secret line"_s, u""_s, u"y"_s}));

    QString encoded = u"from file"_s;
    ASSERT_TRUE(ScrambleTextVar(encoded, ScriptCryptKey(), sofBase64));
    writeFile(dir.filePath(u"enc.inc"_s), encoded.toLatin1());
    // The first line break ends the included text, the second ends the line that held the
    // directive.
    EXPECT_EQ(preprocess(u"{$INCLUDEDEC enc.inc}"_s, dir.path() + u'/'), u"from file\r\n\r\n"_s);

    // Another key is a setting of the site; the built-in one no longer opens the file.
    const auto key = saveSetting(ScriptCryptKey, SetScriptCryptKey);
    SetScriptCryptKey(0x12345678u);
    // Only inequality is asked for, since what the wrong key yields is not fixed.
    EXPECT_NE(preprocess(u"{$INCLUDEDEC enc.inc}"_s, dir.path() + u'/'), u"from file\r\n\r\n"_s);
}

// The bytes of a text tell what its characters tell: whether it has no comment line and no
// directive, so that it is kept as it is.
TEST(ScriptPreprocessor, KeepsLinesOfBytesAsOfText)
{
    // Lone CR breaks, single slashes and semicolons in mid-line are here because both forms must
    // judge them alike. In the text with fifteen characters before its break, CR is byte 15 and LF
    // byte 16, on either side of a sixteen-byte border.
    const QString texts[] = {
        u""_s,
        u"a\r\nb"_s,
        u"a\r\n  ; note\r\nb"_s,
        u"a\n\t// note\nb"_s,
        u"a\rb\r;c"_s,
        u"a/b;c\rd"_s,
        u"  /x\n/"_s,
        u"x{$UNKNOWN}y"_s,
        u"\r\n\r\n   \r\n"_s,
        u"číslo=ř\r\n ;"_s,
        u"STR_UPPERCASE(abc1)\r\n@x=@result\r\n"_s,
        u"a\n\n\n   //"_s,
        u"a;\r\nb//\r\n"_s,
        u"a{"_s,
        u"{ $x {{$DEFINE}"_s,
        u"{"_s,
        // Longer than the sixteen bytes looked at together.
        u"STR_UPPERCASE(abc1)\r\n@x=@result\r\nSTR_UPPERCASE(abc1)\r\n   ; note"_s,
        u"0123456789abcde\r\n;x"_s,
        u"0123456789abcdef\r\n  // x"_s,
        u"0123456789abcdefghijklmnopqrstuv\n\r\n"_s,
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        // The test asks for agreement only, not for a certain answer. The temporary UTF-8 bytes
        // live until the end of the full expression, long enough for the view passed here.
        EXPECT_EQ(TScriptPreprocessor::KeepsLines(QByteArrayView(text.toUtf8())),
                  TScriptPreprocessor::KeepsLines(QStringView(text)));
    }
}

} // namespace
