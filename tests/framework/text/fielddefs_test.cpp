/*
 * Checks a list of field definitions with a name, format and header each, filled from separated
 * texts and then changed by name. Names compare without regard to case and may repeat, and the
 * update functions differ in how they treat the repeats.
 */
#include "framework/text/fielddefs.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gathers the formats in field order, so that one comparison shows both what changed and what
// stayed.
QStringList formatsOf(const TFieldDefs &defs)
{
    QStringList formats;
    for (int i = 0; i < defs.Count(); ++i)
        formats << defs[i]->FieldFormat;
    return formats;
}

} // namespace

TEST(FieldDefs, SetsFieldsAndFormatsFromSeparatedTexts)
{
    TFieldDefs defs;
    defs.SetFields(u"ID; Name;;Price", u";");
    ASSERT_EQ(defs.Count(), 4);
    EXPECT_EQ(defs[1]->FieldName, u" Name"_s); // pieces are not trimmed
    EXPECT_EQ(defs[2]->FieldName, u""_s);
    EXPECT_EQ(defs[3]->ColumnIndex, -1);

    // Formats go to fields by position; the fourth field has none and stays empty.
    defs.SetFormatsSep(u"x;y;z", u";");
    EXPECT_EQ(formatsOf(defs), (QStringList{u"x"_s, u"y"_s, u"z"_s, u""_s}));

    defs.SetFields(u"", u";");
    EXPECT_EQ(defs.Count(), 0);
    // An empty separator gives no fields at all, not one field with the whole text.
    defs.SetFields(u"a,b", u"");
    EXPECT_EQ(defs.Count(), 0);
}

TEST(FieldDefs, LooksUpFieldsIgnoringCase)
{
    TFieldDefs defs;
    defs.SetFields(u"ID,Name,name", u",");
    TFieldDef *fld = nullptr;
    EXPECT_EQ(defs.GetField(u"NAME", fld), 1);
    // Of two names that differ in case the first is found.
    EXPECT_EQ(fld, defs[1]);
    EXPECT_EQ(defs.GetField(u"  ", fld), -1);
    EXPECT_EQ(fld, nullptr);
    EXPECT_EQ(defs.GetField(u"other", fld), -1);

    defs[0]->FieldFormat = u"0"_s;
    EXPECT_EQ(defs.GetFormat(u"id", u"def"_s), u"0"_s);
    EXPECT_EQ(defs.GetFormat(u"nope", u"def"_s), u"def"_s);

    // Lines without an equals sign or with an unknown name are passed over, and an empty value
    // clears the format. The repeated name is set in its first field.
    defs.UpdateFormats({u"NAME=upper"_s, u"unknown=x"_s, u"noequals"_s, u"id="_s});
    EXPECT_EQ(formatsOf(defs), (QStringList{u""_s, u"upper"_s, u""_s}));

    TFieldDefs source;
    source.AddNew(u"name"_s)->FieldFormat = u"lower"_s;
    defs[0]->FieldFormat = u"stale"_s;
    defs.SetFormats(source);
    // Unlike UpdateFormats, this sets both fields of the repeated name and clears a field that the
    // source lacks.
    EXPECT_EQ(formatsOf(defs), (QStringList{u""_s, u"lower"_s, u"lower"_s}));
    defs.ClearFormats();
    EXPECT_EQ(formatsOf(defs), (QStringList{u""_s, u""_s, u""_s}));
}

TEST(FieldDefs, HeadersFallBackToNames)
{
    TFieldDefs defs;
    defs.AddNew(u"a"_s)->FieldHeader = u"Alpha"_s;
    defs.AddNew(u"b"_s);
    QStringList headers{u"junk"_s};
    defs.GetHeaders(headers);
    EXPECT_EQ(headers, (QStringList{u"Alpha"_s, u"b"_s}));

    defs[0]->Clear();
    EXPECT_EQ(defs[0]->GetHeaderOrName(), u""_s);
    EXPECT_EQ(defs[0]->ColumnIndex, -1);
}
