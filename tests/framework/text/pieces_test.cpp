/*
 * Covers texts cut into pieces by a separator: counting, reading, replacing and converting pieces
 * to integers. Pieces are numbered from 1, and the reading calls tell a missing piece, which gives
 * the default, from an empty one, which is returned as it is. Python's split serves as a second
 * opinion on where the cuts fall. The later tests cover counting from the end, a second list to
 * fall back on, and trimming.
 */
#include "framework/text/pieces.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(Pieces, GetTakesCountPiecesOrDefault)
{
    // The default D comes back for an index past the end, for an index or count below 1, and for
    // an empty text or separator.
    struct Case
    {
        QString text, sep;
        int index, count;
        QString expected;
    } cases[] = {
        {u"a,,c"_s, u","_s, 2, 1, u""_s}, // an empty piece is not missing
        {u"a,,c"_s, u","_s, 4, 1, u"D"_s},    {u"a,b,c,d"_s, u","_s, 2, 2, u"b,c"_s},
        {u"a,b,c"_s, u","_s, 2, 9, u"b,c"_s}, // fewer pieces give the rest
        {u"a,b,"_s, u","_s, 3, 1, u""_s},     {u"a::b::c"_s, u"::"_s, 3, 1, u"c"_s},
        {u"a:::b"_s, u"::"_s, 2, 1, u":b"_s}, // separators do not overlap
        {u"aXbxc"_s, u"x"_s, 2, 1, u"c"_s},   // case-sensitive
        {u""_s, u","_s, 1, 1, u"D"_s},        {u"a,b"_s, u""_s, 1, 1, u"D"_s},
        {u"a,b"_s, u","_s, 0, 1, u"D"_s},     {u"a,b"_s, u","_s, 1, 0, u"D"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PieceGet(c.text, c.sep, c.index, c.count, u"D"), c.expected)
            << c.text.toStdString() << " " << c.index << "/" << c.count;
}

TEST(Pieces, CountFollowsSeparators)
{
    // Four letters a cut by "aa" give two separators and so three empty pieces. An empty separator
    // gives 0 even when an empty text is to count as one piece.
    struct Case
    {
        QString text, sep;
        bool emptyAsOne;
        int expected;
    } cases[] = {
        {u""_s, u","_s, true, 1},      {u""_s, u","_s, false, 0},      {u"abc"_s, u","_s, false, 1},
        {u"a,b,"_s, u","_s, false, 3}, {u"aaaa"_s, u"aa"_s, false, 3}, {u"a,b"_s, u""_s, true, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PieceCount(c.text, c.sep, c.emptyAsOne), c.expected) << c.text.toStdString();
}

// Python's str.split cuts at a separator text the same way: left to right, no overlap.
TEST(Pieces, AgreeWithPythonSplit)
{
    // No text or separator here is empty: Python sees one empty piece in an empty text, where
    // PieceGet gives the default, and it refuses an empty separator.
    const QStringList texts = {u"a,b,,c,"_s,     u",x"_s,           u"ab--cd---ef----"_s,
                               u"řeč;čas;;ŽÁ"_s, u"no separator"_s, u"aaaaaaa"_s};
    const QStringList seps = {u","_s, u"--"_s, u";"_s, u" "_s, u"aa"_s};
    QJsonArray input;
    for (const QString &t : texts)
        for (const QString &s : seps)
            input.append(QJsonArray{t, s});
    const QByteArray out = pythonOutput(
        u"import json,sys\nprint(json.dumps([t.split(s) for t, s in json.load(sys.stdin)]))"_s, {},
        QJsonDocument(input).toJson());
    const QJsonArray expected = QJsonDocument::fromJson(out).array();
    // Output that is not valid JSON parses to an empty array, so stop here before it is indexed.
    ASSERT_EQ(expected.size(), input.size());
    for (qsizetype k = 0; k < input.size(); ++k) {
        const QString text = input[k][0].toString(), sep = input[k][1].toString();
        const QJsonArray pieces = expected[k].toArray();
        EXPECT_EQ(PieceCount(text, sep), pieces.size()) << text.toStdString();
        for (qsizetype i = 0; i < pieces.size(); ++i)
            EXPECT_EQ(PieceGet(text, sep, int(i + 1), 1, u"<none>"), pieces[i].toString())
                << text.toStdString() << " piece " << i + 1;
        EXPECT_EQ(PieceGet(text, sep, int(pieces.size() + 1), 1, u"<none>"), u"<none>"_s);
    }
}

TEST(Pieces, SetReplacesOrPads)
{
    // Writing past the end adds the missing separators: piece 3 of "a" gives "a,,x". An index of 0
    // or below leaves the text alone.
    struct Case
    {
        QString text;
        int index;
        QString piece, expected;
    } cases[] = {
        {u""_s, 2, u"x"_s, u",x"_s},          {u"a"_s, 3, u"x"_s, u"a,,x"_s},
        {u"a,b,c"_s, 2, u"X"_s, u"a,X,c"_s},  {u"a,b,c"_s, 3, u"X"_s, u"a,b,X"_s},
        {u"a,b"_s, 1, u""_s, u",b"_s},        {u"a,b,c"_s, 0, u"X"_s, u"a,b,c"_s},
        {u"a,b,c"_s, -1, u"X"_s, u"a,b,c"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PieceSet(c.text, u",", c.index, c.piece), c.expected)
            << c.text.toStdString() << " " << c.index;
    EXPECT_EQ(PieceSet(u"a::b", u"::", 3, u"c"), u"a::b::c"_s);
}

TEST(Pieces, SignedCountsFromTheEnd)
{
    // A negative index counts from the end, -1 being the last piece. A negative count is added to
    // the number of pieces, not to the end position: from piece 2 of four, -2 means 4 - 2 = 2
    // pieces, "b,c". With -4 nothing is left, so the default comes back.
    struct Case
    {
        int index, count;
        QString expected;
    } cases[] = {
        {-1, 1, u"d"_s}, {-2, 2, u"c,d"_s}, {1, -1, u"a,b,c"_s}, {2, -2, u"b,c"_s},
        {-4, 1, u"a"_s}, {-5, 1, u"D"_s},   {2, 1, u"b"_s},      {-1, -4, u"D"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PiecesSigned(u"a,b,c,d", u",", c.index, c.count, u"D"), c.expected)
            << c.index << "/" << c.count;
}

TEST(Pieces, IntegerPieces)
{
    // The dollar sign marks hex, so $1F is 31, and a space before the number is accepted. The x,
    // the empty piece and the missing seventh give -9.
    const QString text = u"1,x,$1F, 7,,-3"_s;
    struct Case
    {
        int index, expected;
    } cases[] = {{1, 1}, {2, -9}, {3, 31}, {4, 7}, {5, -9}, {6, -3}, {7, -9}};
    for (const Case &c : cases)
        EXPECT_EQ(PieceInt(text, u",", c.index, -9), c.expected) << c.index;

    // The second list is used when the first has no such piece or no number there; when both fail,
    // the result is 0.
    EXPECT_EQ(PieceIntWithFallback(2, u"10,20", u"1,2,3,4", u","), 20);
    EXPECT_EQ(PieceIntWithFallback(3, u"10,20", u"1,2,3,4", u","), 3);
    EXPECT_EQ(PieceIntWithFallback(1, u"x,20", u"1,2,3,4", u","), 1);
    EXPECT_EQ(PieceIntWithFallback(5, u"10,20", u"1,2,3,4", u","), 0);
}

TEST(Pieces, FromAndTrim)
{
    EXPECT_EQ(PiecesFrom(u"OK#FILE#a#b", u"#", 3), u"a#b"_s);
    EXPECT_EQ(PiecesFrom(u"OK#FILE", u"#", 3, u"D"), u"D"_s);
    EXPECT_EQ(PiecesTrim(u" a , b c ,d", u",", 2), u"b c"_s);
    // Trimming is done on the joined result, so the space before the inner comma stays. The last
    // line shows that the default is trimmed too.
    EXPECT_EQ(PiecesTrim(u" a , b c ,d", u",", 2, 2), u"b c ,d"_s);
    EXPECT_EQ(PiecesTrim(u"a", u",", 3, 1, u" D "), u"D"_s);
}

} // namespace
