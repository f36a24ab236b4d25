#include "framework/formats/xmlwellformed_p.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

namespace {

using detail::checkWellFormedInParts;

QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + '\n';
    return text;
}

// Lines of a document whose tags start lines, so that parts start at many places.
QList<QByteArray> documentLines()
{
    QList<QByteArray> lines{"<?xml version=\"1.0\"?>", "<root kind=\"test\">"};
    for (int i = 0; i < 12; ++i) {
        lines += "  <item n=\"" + QByteArray::number(i) + "\" note=\"a &amp; b\">";
        lines += "    <name>Položka " + QByteArray::number(i) + " &lt;x&gt;</name>";
        lines += i % 3 ? "    <empty/>" : "    <!-- note -->";
        lines += "  </item>";
    }
    lines += "</root>";
    return lines;
}

std::string describe(const std::optional<detail::WellFormedError> &e)
{
    return e ? std::to_string(e->offset) + " " + e->message + (e->badUtf8 ? " (UTF-8)" : "")
             : "well-formed";
}

// Checked in parts, a text gives what one pass gives: the same first error, or none, whatever
// falls between where the parts start (comments, CDATA and values that hold what looks like a
// tag, a document element that ends early, references a document type declares).
TEST(XmlWellFormed, PartsFindWhatOnePassFinds)
{
    struct Case
    {
        const char *name;
        QByteArray insert;
        int wellFormed; // -1: depends on the depth where it goes
    };
    const Case cases[] = {
        {"nothing", "", 1},
        {"comment with tags", "<!--\n  <item>\n  </root>\n-->", 1},
        {"CDATA with tags", "<x><![CDATA[\n  <item>\n</x>\n]]></x>", 1},
        {"value with a line of markup", "<x a=\"1\n  </root>\n\"/>", 0},
        {"apostrophes", "<x a='\n  <b>'/>", 0},
        {"deep", "<a>\n<b>\n<c>\n</c>\n</b>\n</a>", 1},
        {"end of the element", "</root>", -1},
        {"second element", "</root>\n<root>", -1},
        {"text after the element", "</root>\ntext\n<root>", -1},
        {"bare ampersand", "<x>&</x>", 0},
        {"undeclared entity", "<x>&e;</x>", 0},
        {"bad UTF-8", "<x>\xC3</x>", 0},
        {"control character", "<x>\x01</x>", 0},
        {"CDATA end in text", "<x>]]></x>", 0},
        {"double hyphen", "<!-- a -- b -->", 0},
        {"less-than in a value", "<x a=\"<\"/>", 0},
        {"document type inside", "<!DOCTYPE x>", 0},
        {"processing instruction", "<?pi\n  <item>\n?>", 1},
        {"end tag long way", "<x>\n</x >", 1},
    };
    const QList<QByteArray> lines = documentLines();
    for (const Case &c : cases) {
        for (qsizetype at = 2; at < lines.size(); ++at) {
            QList<QByteArray> withInsert = lines;
            withInsert.insert(at, c.insert);
            const QByteArray text = joined(withInsert);
            const auto once = checkWellFormedInParts(text.constData(), text.size(), 1);
            if (c.wellFormed >= 0) {
                EXPECT_EQ(!once, c.wellFormed == 1)
                    << c.name << " at line " << at << ": " << describe(once);
            }
            for (int parts = 2; parts <= 6; ++parts) {
                const auto inParts = checkWellFormedInParts(text.constData(), text.size(), parts);
                EXPECT_EQ(describe(inParts), describe(once))
                    << c.name << " at line " << at << " in " << parts << " parts";
            }
        }
    }
}

// An entity the document type declares is accepted in every part; without the declaration,
// it is refused where it stands.
TEST(XmlWellFormed, PartsReadReferencesAsTheDocumentTypeSays)
{
    QList<QByteArray> lines = documentLines();
    lines.insert(lines.size() - 3, "<x>&e;</x>");
    const QByteArray undeclared = joined(lines);
    lines.insert(1, "<!DOCTYPE root [<!ENTITY e 'x'>]>");
    const QByteArray declared = joined(lines);
    for (int parts = 1; parts <= 9; ++parts) {
        EXPECT_FALSE(checkWellFormedInParts(declared.constData(), declared.size(), parts)) << parts;
        const auto refused =
            checkWellFormedInParts(undeclared.constData(), undeclared.size(), parts);
        ASSERT_TRUE(refused) << parts;
        EXPECT_EQ(refused->offset, undeclared.indexOf("&e;")) << parts;
    }
}

} // namespace
