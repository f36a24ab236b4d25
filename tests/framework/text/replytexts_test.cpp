/*
 * Checks replies whose pieces are separated by hashes and whose first piece says OK or ERR, along
 * with system error texts that follow a pattern of their own. The tests first tell the kinds
 * apart, then read data, error texts and codes, and last build OK replies. Single pieces have
 * their $ codes decoded, while a request for everything after the status leaves them as they are.
 * One case depends on a global compatibility switch.
 */
#include "framework/text/replytexts.h"

#include "framework/text/compatcodes.h"

#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ReplyTexts, RecognisesReplyKinds)
{
    struct Case
    {
        QString reply;
        bool ok, err, system;
    };
    // The status must fill the whole first piece, apart from spaces and case, so OKAY and ERROR
    // are neither kind. The system error row without the leading space is not recognised.
    const Case cases[] = {
        {u"ok#data"_s, true, false, false},
        {u"OK   #x"_s, true, false, false},
        {u" OK"_s, true, false, false},
        {u"OKAY#x"_s, false, false, false},
        {u"err#x"_s, false, true, false},
        {u"ERR"_s, false, true, false},
        {u"ERROR#x"_s, false, false, false},
        {u" SYSTEM ERROR! [5] boom"_s, false, false, true},
        {u" system error! x"_s, false, false, true},
        {u"SYSTEM ERROR! [5]"_s, false, false, false},
        {u""_s, false, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsReplyOK(c.reply), c.ok) << c.reply.toStdString();
        EXPECT_EQ(IsErrReply(c.reply), c.err) << c.reply.toStdString();
        EXPECT_EQ(IsSystemErrorReply(c.reply), c.system) << c.reply.toStdString();
        EXPECT_EQ(IsErrorReply(c.reply), c.err || c.system) << c.reply.toStdString();
    }
    EXPECT_TRUE(IsReplyOKFor(u"OK#Login#x", u"login"));
    EXPECT_TRUE(IsReplyOKFor(u" ok#login ", u"LOGIN"));
    // The name must match the whole second piece, not just its beginning.
    EXPECT_FALSE(IsReplyOKFor(u"OK#loginx", u"login"));
    EXPECT_FALSE(IsReplyOKFor(u"ERR#login", u"login"));
}

TEST(ReplyTexts, ReadsDataPieces)
{
    struct Case
    {
        QString reply;
        int pieceNo;
        bool okResult;
        QString okData;
        bool textResult;
        QString text;
    };
    // The two readers number pieces differently: GetReplyOKData counts OK as piece 1, GetReplyText
    // starts after it, so piece 2 of "OK#A#B" is A for one and B for the other. Zero means
    // everything after the status, undecoded, and -1 the last piece. A piece past the end is empty
    // but still a success. An unknown reply fails and gives back its whole text.
    const Case cases[] = {
        {u"OK#A#B"_s, 2, true, u"A"_s, true, u"B"_s},
        {u"OK#A#B"_s, 1, true, u"OK"_s, true, u"A"_s},
        {u"OK#A#B"_s, 0, true, u"A#B"_s, true, u"A#B"_s},
        {u"OK#A#B"_s, -1, true, u"B"_s, true, u"B"_s},
        {u"OK#A#B"_s, 5, true, u""_s, true, u""_s},
        {u"OK#$41"_s, 0, true, u"$41"_s, true, u"$41"_s},
        {u"OK#$41"_s, 2, true, u"A"_s, true, u""_s},
        {u"ERR#[12]:bad$23#x"_s, 0, false, u""_s, false, u"[12]:bad$23#x"_s},
        {u"ERR#[12]:bad$23#x"_s, 1, false, u""_s, false, u"[12]:bad#"_s},
        {u" SYSTEM ERROR! [7]oops"_s, 0, false, u""_s, false, u"[7]:oops"_s},
        {u"hello#x"_s, 1, false, u""_s, false, u"hello#x"_s},
    };
    for (const Case &c : cases) {
        // The old value shows that a failed call empties the output instead of leaving it alone.
        QString data = u"old"_s;
        EXPECT_EQ(GetReplyOKData(c.reply, data, c.pieceNo), c.okResult)
            << c.reply.toStdString() << " " << c.pieceNo;
        EXPECT_EQ(data, c.okData) << c.reply.toStdString() << " " << c.pieceNo;
        EXPECT_EQ(ReplyOKPiece(c.reply, c.pieceNo), c.okData);
        QString text;
        EXPECT_EQ(GetReplyText(c.reply, text, c.pieceNo), c.textResult)
            << c.reply.toStdString() << " " << c.pieceNo;
        EXPECT_EQ(text, c.text) << c.reply.toStdString() << " " << c.pieceNo;
    }
    QString piece;
    GetReplyDataPiece(u"OK# a$2C #b", true, piece);
    EXPECT_EQ(piece, u"a,"_s);
    GetReplyDataPiece(u"OK# a$2C #b", false, piece);
    EXPECT_EQ(piece, u" a, "_s);
}

TEST(ReplyTexts, ReadsErrors)
{
    EXPECT_EQ(ReplyErrorTextDef(u"ERR# oops$21 ", u"def", u"none"), u"oops!"_s);
    // The first default is for an error without text, the second for a reply that is no error at
    // all.
    EXPECT_EQ(ReplyErrorTextDef(u"ERR#", u"def", u"none"), u"def"_s);
    EXPECT_EQ(ReplyErrorTextDef(u"OK#x", u"def", u"none"), u"none"_s);

    EXPECT_EQ(ReplyErrorCode(u"ERR#[123]:x", -1, 0), 123);
    EXPECT_EQ(ReplyErrorCode(u"ERR#x", -1, 0), -1);
    // The code must be a whole number, so 1.2 counts as no code and gives -1; a reply that is not
    // an error gives 0.
    EXPECT_EQ(ReplyErrorCode(u"ERR#[1.2]:x", -1, 0), -1);
    EXPECT_EQ(ReplyErrorCode(u"OK#[5]", -1, 0), 0);

    struct Case
    {
        QString reply;
        bool parsed;
        QString code, message;
    };
    // Code and message part at the first "]:", and the message ends at the next one, so "more" is
    // lost. Decoding comes before the split: $5D$3A turns into "]:" and divides "Bad" from "x".
    // Without that mark the whole piece is the message.
    const Case cases[] = {
        {u"ERR#[17]:Bad thing]:more#x"_s, true, u"17"_s, u"Bad thing"_s},
        {u"ERR#Bad$5D$3Ax"_s, true, u"Bad"_s, u"x"_s},
        {u"ERR#plain [5"_s, true, u""_s, u"plain [5"_s},
        {u" SYSTEM ERROR! [42] Access violation"_s, true, u"42"_s, u" Access violation"_s},
        {u"OK#[1]:x"_s, false, u""_s, u""_s},
    };
    for (const Case &c : cases) {
        QString code = u"old"_s;
        QString message = u"old"_s;
        EXPECT_EQ(ParseErrorReply(c.reply, code, message), c.parsed) << c.reply.toStdString();
        EXPECT_EQ(code, c.code) << c.reply.toStdString();
        EXPECT_EQ(message, c.message) << c.reply.toStdString();
    }
    QString code;
    QString message;
    EXPECT_FALSE(ParseSystemErrorReply(u"ERR#[1]:x", code, message));
    EXPECT_TRUE(code.isEmpty() && message.isEmpty());

    // With "2g" every error piece is read as code and message.
    const ScopedRestore clearCodes(ClearCompatibilityCodes);
    // The restorer is set up before the switch, so that the switch does not reach later tests even
    // if a check throws.
    SetCompatibilityCodes(u"2g", 0);
    EXPECT_TRUE(ParseErrorReply(u"ERR#plain [5", code, message));
    // The text before the bracket is dropped here, while without the switch the same reply gave
    // the whole piece as its message.
    EXPECT_EQ(code, u"5"_s);
    EXPECT_EQ(message, u""_s);
}

TEST(ReplyTexts, MakeOKReplyEscapesHashes)
{
    EXPECT_EQ(MakeOKReply(), u"OK"_s);
    // The empty first piece keeps its place, so x is still piece 3 for a reader.
    EXPECT_EQ(MakeOKReply(u"", u"x"), u"OK##x"_s);
    EXPECT_EQ(MakeOKReply(u"a#b"), u"OK#a$23b"_s);
    // The dollar sign is escaped as well, or a reader would take it for the start of a code.
    EXPECT_EQ(MakeOKReply(u"a", u"b$"), u"OK#a#b$24"_s);
}
