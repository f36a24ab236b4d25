/*
 * Checks two helpers that treat a list of pieces as one joined text: one compares it with a given
 * text, the other writes it into an existing string. The comparison covers the full length and the
 * case of letters. The write may reuse the target's buffer, so the tests watch the buffer address
 * and implicitly shared copies.
 */
#include "framework/text/textconcat.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(TextConcat, EqualsComparesTheWholeJoinedText)
{
    const struct
    {
        QString text;
        bool equal;
    } cases[] = {
        {u"ab=cd"_s, true}, {u"ab=c"_s, false}, {u"ab=cde"_s, false},
        {u"a=bcd"_s, false}, {u"AB=cd"_s, false}, {{}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detail::concatEquals(c.text, {u"ab", u"=", u"cd"}), c.equal)
            << c.text.toStdString();
    EXPECT_TRUE(detail::concatEquals(u"=", {u"", u"=", u""}));
    EXPECT_TRUE(detail::concatEquals({}, {}));
}

// A text of its own is written over in its storage; one shared stays as the other holder has it.
TEST(TextConcat, IntoWritesOnlyOverItsOwnStorage)
{
    QString own(40, u'a');
    // Forty characters leave room for the four written; constData() does not detach, so an
    // unchanged address means no reallocation.
    const QChar *storage = own.constData();
    detail::concatInto(own, {u"x", u"=", u"yz"});
    EXPECT_EQ(own, u"x=yz"_s);
    EXPECT_EQ(own.constData(), storage);

    QString held = u"name=value"_s;
    QString shared = held;
    detail::concatInto(shared, {u"name", u"=", u"other"});
    EXPECT_EQ(shared, u"name=other"_s);
    EXPECT_EQ(held, u"name=value"_s);

    QString empty;
    detail::concatInto(empty, {u"k", u"=", u""});
    EXPECT_EQ(empty, u"k="_s);
    detail::concatInto(empty, {u"longer", u"=", u"value"});
    EXPECT_EQ(empty, u"longer=value"_s);
}

} // namespace
