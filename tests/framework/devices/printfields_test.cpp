/*
 * Checks TPDFields, the list of columns of a printed table, through its positions, captions,
 * alignments, sums and XML form. Each test builds its own object, fills it by single setters or by
 * a bulk reader, then compares the getters, which derive and default values, with the raw Fields
 * entries, where -1 marks an edge or width that is not set. Bulk texts are lists with one piece
 * per column, so a piece's place in the list is its column index.
 */
#include "framework/devices/printfields.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kSep = QString(cPDFieldSep);

// Empty pieces keep their separators, so a column without a value still holds its place in the
// list.
QString joined(std::initializer_list<QString> pieces)
{
    return QStringList(pieces).join(cPDFieldSep);
}

} // namespace

TEST(PrintFields, RightEdgeAndWidthExcludeEachOther)
{
    TPDFields fields;
    fields.SetPosLeft(0, 100);
    fields.SetPosRight(0, 600);
    // Derived from the two edges: 600 - 100 = 500.
    EXPECT_EQ(fields.GetWidth(0), 500);
    fields.SetWidth(0, 200);
    // A column keeps either its right edge or its width. Setting the width resets the stored edge
    // to -1, and GetPosRight then answers 100 + 200 = 300; setting the edge again resets the width
    // the same way.
    EXPECT_EQ(fields.Fields[0].fPosRight, -1);
    EXPECT_EQ(fields.GetPosRight(0), 300);
    fields.SetPosRight(0, 700);
    EXPECT_EQ(fields.Fields[0].fWidth, -1);
    EXPECT_EQ(fields.GetWidth(0), 600);
    // Missing columns answer their defaults and are not made by reading.
    EXPECT_EQ(fields.GetPosLeft(5), -1);
    EXPECT_EQ(fields.GetCaption(5), u""_s);
    EXPECT_EQ(fields.GetCount(), 1);
}

TEST(PrintFields, ListGrowsToFiftyColumnsOnly)
{
    TPDFields fields;
    // Asking for index 2 on an empty list makes columns 0 to 2, all of them counted.
    EXPECT_TRUE(fields.TestIndexAdd(2));
    EXPECT_EQ(fields.GetCount(), 3);
    EXPECT_EQ(fields.Fields[2].aAlign, cPDAlignNone);
    EXPECT_EQ(fields.Fields[2].fPosLeft, -1);
    // Index 50 would be the 51st column. Both calls refuse as a whole: SetCount(51) leaves the 3
    // columns instead of cutting the request to 50.
    EXPECT_FALSE(fields.TestIndexAdd(50));
    fields.SetCount(51);
    EXPECT_EQ(fields.GetCount(), 3);

    QStringList captions;
    for (int i = 1; i <= 51; ++i)
        captions.append(u"c%1"_s.arg(i));
    // Unlike SetCount, the text setter takes what fits: c1 to c50 go in and c51 is dropped, which
    // is why the last caption is removed before the comparison.
    fields.SetTextHeaderSeparated(captions.join(cPDFieldSep));
    EXPECT_EQ(fields.GetCount(), 50);
    EXPECT_EQ(fields.GetCaption(49), u"c50"_s);
    captions.removeLast();
    EXPECT_EQ(fields.GetTextHeaderSeparated(), captions.join(cPDFieldSep));
    // Fewer pieces later keep the captions beyond them.
    fields.SetTextHeaderSeparated(u"X"_s);
    EXPECT_EQ(fields.GetCaption(0), u"X"_s);
    EXPECT_EQ(fields.GetCaption(1), u"c2"_s);
}

TEST(PrintFields, FillFromStrings)
{
    // One row: the three lists to fill from, then the column to look at and what it must answer.
    struct Case
    {
        QString poss, aligns, sums;
        int column;
        int left, right, align, sumType;
    };
    // An edge that is missing or no number stays -1 without spoiling the other one, and a lone
    // number is the left edge. Alignment words match in either case and a single letter will do.
    // The bad sum type "x" leaves 0 in its own column and does not shift the 3 behind it.
    const Case cases[] = {
        {u"0-200,300-"_s, {}, {}, 1, 300, -1, cPDAlignNone, 0},
        {u"0-200,300-"_s, {}, {}, 0, 0, 200, cPDAlignNone, 0},
        {u"x-200"_s, {}, {}, 0, -1, 200, cPDAlignNone, 0},
        {u"150"_s, {}, {}, 0, 150, -1, cPDAlignNone, 0},
        {{}, u"left,Center,R,xyz"_s, {}, 1, -1, -1, cPDAlignCenter, 0},
        {{}, u"left,Center,R,xyz"_s, {}, 2, -1, -1, cPDAlignRight, 0},
        {{}, u"left,Center,R,xyz"_s, {}, 3, -1, -1, cPDAlignNone, 0},
        {{}, u"left,Center,R,xyz"_s, {}, 0, -1, -1, cPDAlignLeft, 0},
        {{}, {}, u"1,x,3"_s, 1, -1, -1, cPDAlignNone, 0},
        {{}, {}, u"1,x,3"_s, 2, -1, -1, cPDAlignNone, 3},
    };
    for (const Case &c : cases) {
        TPDFields fields;
        // A caption beyond the new ones shows that filling from strings replaces the old columns;
        // SetTextHeaderSeparated would keep it.
        fields.SetCaption(7, u"old"_s);
        fields.FillFromStrings(joined({u"A"_s, u"B"_s}), c.poss, c.aligns, c.sums);
        SCOPED_TRACE((c.poss + u'|' + c.aligns + u'|' + c.sums).toStdString());
        EXPECT_EQ(fields.GetCaption(7), u""_s);
        EXPECT_EQ(fields.GetCaption(1), u"B"_s);
        EXPECT_EQ(fields.GetPosLeft(c.column), c.left);
        EXPECT_EQ(fields.GetPosRight(c.column), c.right);
        EXPECT_EQ(fields.GetAlign(c.column), c.align);
        EXPECT_EQ(fields.GetSumType(c.column), c.sumType);
    }
}

TEST(PrintFields, SumsByType)
{
    struct Case
    {
        uint8_t type;
        QStringList values;
        QString sum;
    };
    // Type 1 adds whole numbers only, so "abc" and "1.5" are passed over and 7 remains. Type 2
    // prints a decimal point; types 3 and 4 print a comma. Type 3 always shows two places here,
    // while type 4 shows three only for a fraction: 2,500 but 3. Type 0 keeps no sum.
    const Case cases[] = {
        {1, {u"12"_s, u"0"_s}, u"12"_s},
        {1, {u"abc"_s, u"7"_s, u"1.5"_s}, u"7"_s},
        {2, {u"1.25"_s, u"2"_s}, u"3.25"_s},
        {3, {u"10,5"_s, u"2"_s}, u"12,50"_s},
        {4, {u"1.5"_s, u"1"_s}, u"2,500"_s},
        {4, {u"2"_s, u"1"_s}, u"3"_s},
        {0, {u"5"_s}, u""_s},
    };
    for (const Case &c : cases) {
        TPDFields fields;
        fields.SetSumType(0, c.type);
        for (const QString &value : c.values)
            fields.AddToSum(0, value);
        EXPECT_EQ(fields.GetSumText(0), c.sum) << int(c.type) << c.values.join(u' ').toStdString();
        EXPECT_EQ(fields.HasSum(), c.type != 0);
    }
    // An integer sum is rounded half to even.
    TPDFields fields;
    fields.SetSumType(0, 1);
    // Written straight into the field, because AddToSum does not add a fraction to a type 1
    // column.
    fields.Fields[0].aSum = 12.5L;
    EXPECT_EQ(fields.GetSumText(0), u"12"_s);
    fields.Fields[0].aSum = 13.5L;
    EXPECT_EQ(fields.GetSumText(0), u"14"_s);
    // Reaching column 2 also makes column 1, whose type 0 gives an empty piece; column 2 has a
    // type but no values and prints a zero sum.
    fields.SetSumType(2, 3);
    EXPECT_EQ(fields.GetTextSumSeparated(), joined({u"14"_s, u""_s, u"0,00"_s}));
}

TEST(PrintFields, SumTypesByFieldName)
{
    TPDFields fields;
    fields.SetFieldName(0, u"Cena"_s);
    fields.SetFieldName(1, u"ks"_s);
    fields.SetFieldName(2, u"cena"_s);
    // Names match regardless of case, so CENA=3 serves columns 0 and 2. The "x" is no number and
    // gives way to the default 4.
    fields.FillSumType(u"CENA=3\r\nks=x\r\nnone=1"_s, 4);
    EXPECT_EQ(fields.GetSumType(0), 3);
    EXPECT_EQ(fields.GetSumType(1), 4);
    EXPECT_EQ(fields.GetSumType(2), 3);
}

TEST(PrintFields, TextFromXMLData)
{
    TPDFields fields;
    fields.SetFieldName(0, u"name"_s);
    fields.SetFieldName(1, u"missing"_s);
    fields.SetFieldName(2, u"price"_s);
    // The literal is split after \x1F because the C would otherwise be read as another hex digit.
    // That control character comes out as a space, and the entity is decoded.
    const QString xml = u"<r><name>A &amp; B\x1F"
                        u"C</name><price>12</price></r>"_s;
    EXPECT_EQ(fields.TextFromXMLData(xml), joined({u"A & B C"_s, u""_s, u"12"_s}));
}

TEST(PrintFields, ResizeToMaxWidth)
{
    TPDFields fields;
    fields.SetPosLeft(0, 0);
    fields.SetPosRight(0, 500);
    fields.SetPosLeft(1, 500);
    fields.SetWidth(1, 1500);
    // The columns reach to 500 + 1500 = 2000, so a target of 1000 halves every position and width.
    fields.ResizeToMaxWidth(1000);
    EXPECT_EQ(fields.GetPosLeft(1), 250);
    EXPECT_EQ(fields.Fields[1].fWidth, 750);
    EXPECT_EQ(fields.Fields[0].fWidth, 250);
    // Column 0 was given by its right edge; after the resize it is held as a width.
    EXPECT_EQ(fields.Fields[0].fPosRight, -1);
    // A target wider than the columns changes nothing.
    fields.ResizeToMaxWidth(5000);
    EXPECT_EQ(fields.GetPosRight(1), 1000);
}

TEST(PrintFields, XMLFormRoundTrip)
{
    TPDFields fields;
    fields.FillFromStrings(joined({u"Zboží <ks>"_s, u"Cena"_s}), u"0-600,600-1000"_s, u"l,r"_s,
                           u"0,3"_s);
    fields.SetFieldName(1, u"price"_s);
    fields.SetFieldFormat(1, u"FMTPRICE"_s);
    const QString xml = fields.GetXML();
    // The position 0-600 is written as left and width, and angle brackets as numeric references.
    // The empty field name and the sum type 0 of this column are left out.
    EXPECT_TRUE(xml.startsWith(u"<fields>\r\n<field><caption>Zboží &#60;ks&#62;</caption><left>0</"
                               u"left><width>600</width><align>left</align></field>\r\n"_s))
        << xml.toStdString();

    TPDFields read;
    ASSERT_TRUE(read.FillFromXML(xml));
    EXPECT_EQ(read.GetXML(), xml);
    EXPECT_EQ(read.GetFieldFormat(1), u"FMTPRICE"_s);
    EXPECT_EQ(read.GetSumType(1), 3);
    EXPECT_EQ(read.GetPosRight(1), 1000);
}

TEST(PrintFields, XMLReaderTakesAttributesAndSkipsOthers)
{
    TPDFields fields;
    fields.SetCaption(3, u"kept"_s);
    // Broken XML must fail before anything is replaced, so the old columns survive.
    EXPECT_FALSE(fields.FillFromXML(u"<fields><field>"_s));
    EXPECT_EQ(fields.GetCaption(3), u"kept"_s);

    // A child element wins over the attribute of the same name, so left is 20, not 10. The foreign
    // element and the inactive field make no column, which puts the last field at index 1.
    ASSERT_TRUE(fields.FillFromXML(u"<fields><field name=\"a\" left=\"10\" right=\"90\" "
                                   u"align=\"c\"><left>20</left></field><other/>"
                                   u"<field active=\"0\" name=\"off\"/>"
                                   u"<field align=\"middle\" sumtype=\"2\"/></fields>"_s));
    ASSERT_EQ(fields.GetCount(), 2);
    EXPECT_EQ(fields.GetFieldName(0), u"a"_s);
    EXPECT_EQ(fields.GetPosLeft(0), 20);
    EXPECT_EQ(fields.GetPosRight(0), 90);
    EXPECT_EQ(fields.GetAlign(0), cPDAlignCenter);
    EXPECT_EQ(fields.GetAlign(1), cPDAlignNone);
    EXPECT_EQ(fields.GetSumType(1), 2);

    // A different root is still well-formed: the call succeeds, finds no columns and clears the
    // two from before.
    ASSERT_TRUE(fields.FillFromXML(u"<columns><field name=\"x\"/></columns>"_s));
    EXPECT_EQ(fields.GetCount(), 0);

    QString many = u"<fields>"_s;
    for (int i = 0; i < 60; ++i)
        many += u"<field/>"_s;
    // Fields past the fiftieth are dropped without failing the read.
    ASSERT_TRUE(fields.FillFromXML(many + u"</fields>"_s));
    EXPECT_EQ(fields.GetCount(), 50);
}
