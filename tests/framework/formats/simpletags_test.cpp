/*
 * Drives the tag processor over short texts and checks what it hands on and what it puts together
 * again. ProcessTags splits the text at elements of one name, passes plain stretches and elements
 * to the handlers by reference, and rebuilds the text from what they leave in the pieces. Handlers
 * come in as the two event members or as overrides in a subclass.
 */
#include "framework/formats/simpletags.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Records what the processor hands on and marks it, so the rebuilt text shows the calls.
struct Recorder
{
    QStringList calls;

    void attach(TProcessSimpleTags &p)
    {
        // The lambdas hold this, so a Recorder must stay in place while its processor runs and
        // must not be moved or copied after attach.
        p.OnProcRest = [this](QString &data) {
            calls << u"rest:"_s + data;
            data = u"["_s + data + u"]"_s;
        };
        p.OnProcTags = [this](QString &beg, QString &data, QString &end) {
            // The call is recorded before the pieces are changed, so the list shows the input and
            // the rebuilt text shows the changes.
            calls << u"tag:"_s + beg + u"|"_s + data + u"|"_s + end;
            data = data.toUpper();
            beg = u"{"_s;
            end = u"}"_s;
        };
    }
};

TEST(SimpleTags, RebuildsTheTextUnchangedWithoutHandlers)
{
    for (const QString &text :
         {u"a<b x=\"1\">in</b>mid<B>two</B>end"_s, u"<b>open"_s, u"plain"_s, u"<b "_s, QString()}) {
        TProcessSimpleTags p;
        QString data = text;
        p.ProcessTags(data, u"b");
        EXPECT_EQ(data, text);
        EXPECT_EQ(p.fOridata, text);
        EXPECT_EQ(p.fTagName, u"b"_s);
    }
}

TEST(SimpleTags, HandsPlainStretchesAndElementsToTheEvents)
{
    struct Case
    {
        QString in;
        QStringList calls;
        QString out;
    };
    // Tag names match without regard to case, but as whole names, so bold is not taken for b. An
    // element without its closing tag, or a tag without its bracket, stays part of the plain text.
    // The plain handler is also called for the empty stretch before a tag at the start.
    const Case cases[] = {
        {u"a<B x=\"1\">in</b>mid<b>two</b>end"_s,
         {u"rest:a"_s, u"tag:<B x=\"1\">|in|</b>"_s, u"rest:mid"_s, u"tag:<b>|two|</b>"_s,
          u"rest:end"_s},
         u"[a]{IN}[mid]{TWO}[end]"_s},
        // nested elements of the same name: the first closing tag ends the first element
        {u"<b>1<b>2</b>3</b>"_s,
         {u"rest:"_s, u"tag:<b>|1<b>2|</b>"_s, u"rest:3</b>"_s},
         u"[]{1<B>2}[3</b>]"_s},
        {u"x<b>y"_s, {u"rest:x<b>y"_s}, u"[x<b>y]"_s},
        {u"x<bold>y</bold>"_s, {u"rest:x<bold>y</bold>"_s}, u"[x<bold>y</bold>]"_s},
        {u"x<b y"_s, {u"rest:x<b y"_s}, u"[x<b y]"_s},
    };
    for (const Case &c : cases) {
        TProcessSimpleTags p;
        Recorder r;
        r.attach(p);
        QString data = c.in;
        p.ProcessTags(data, u"b");
        EXPECT_EQ(r.calls, c.calls) << c.in.toStdString();
        EXPECT_EQ(data, c.out) << c.in.toStdString();
    }
}

TEST(SimpleTags, SubclassesOverrideTheHandlers)
{
    class Stripper : public TProcessSimpleTags
    {
    protected:
        // Just the tag handler is replaced, so a and b outside the element must pass through
        // unchanged.
        void DoProcTags(QString &tagbeg, QString &data, QString &tagend) override
        {
            tagbeg.clear();
            tagend.clear();
            data = u"<"_s + data + u">"_s;
        }
    };
    Stripper s;
    QString data = u"a<bc>1</bc>b"_s;
    s.ProcessTags(data, u"bc");
    EXPECT_EQ(data, u"a<1>b"_s);
}

} // namespace
