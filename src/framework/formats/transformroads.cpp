/*
 * Picks, from a parsed template and its field settings alone, the shortcuts a transform run may
 * take. TransformRoadsOf tests each shortcut on its own, partly through the small trRoads
 * predicates, then masks the result with what the caller allows and last drops a road whose base
 * road is gone. Nothing is kept between calls. The template must be fully read before, since the
 * tests look at both its source and its destination settings.
 */
#include "framework/formats/transformroads.h"

#include "framework/formats/transformfields.h"
#include "framework/formats/transformtemplate.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// An empty field list passes too, so the caller checks the field count itself.
bool trRoadsFieldNamesAreElements(const TXMLFieldSettings &fields)
{
    for (int i = 0; i < fields.Count(); ++i)
        if (!IsXMLName(fields.Field(i)->fFieldID))
            return false;
    return true;
}

bool trRoadsItemTemplateReads(const TransformTemplate &t, QStringView placeholder)
{
    // A plain substring search: the word counts wherever it stands in an item template, and one
    // hit is enough to keep the source item's text.
    for (int i = 0; i < t.fDestOneItemList.Count(); ++i)
        if (t.fDestOneItemList.ValueFromIndex(i).contains(placeholder))
            return true;
    return false;
}

// Without item templates, a row becomes a line or element of its values alone (a document
// reads the row's XML only for the path of its items).
bool trRoadsRowTextUnread(const TransformTemplate &t)
{
    return t.fDestOneItemList.Count() == 0 && t.fDataDestType != tdtNone &&
           (t.fDataDestType != tdtXML || t.fDestXMLMOde == dxmData ||
            (t.fDestXMLMOde == dxmDoc && t.fDestXMLItemsPath.isEmpty()));
}

// The row's text goes into the output document as its own record text would put it there: no
// items path, attributes, formats or separator text changing it.
bool trRoadsRowsAsNodes(const TransformTemplate &t)
{
    // all_of is true for an empty separator as well, so an empty one and a line break both pass,
    // while a comma between items rules this road out.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    return t.fDataDestType == tdtXML && t.fDestXMLMOde == dxmDoc && t.fDestXMLItemsPath.isEmpty() &&
           t.fDestXMLItemTagAttribs.isEmpty() && IsXMLName(t.fDestXMLItemTagName) &&
           !t.fDest_EncodeHTML && t.fDestFormatOutput.Count() == 0 &&
           std::all_of(t.fDestItemSeparator.begin(), t.fDestItemSeparator.end(), blank);
}

bool trRoadsPlainItemTag(const TransformTemplate &t)
{
    return IsPlainXMLName(t.fDestXMLItemTagName) && t.fDestXMLItemTagAttribs.isEmpty();
}

} // namespace

bool IsPlainXMLName(QStringView Name)
{
    return IsXMLName(Name) && !Name.contains(u':');
}

TransformRoads TransformRoadsOf(const TransformTemplate &Template, const TXMLFieldSettings &Fields,
                                TransformRoads Allowed)
{
    const TransformTemplate &t = Template;
    const bool withFields = Fields.Count() > 0;
    const bool csvSource =
        t.fDataSourceType == tdtCSV || t.fDataSourceType == tdtText || t.fDataSourceType == tdtXLS;
    TransformRoads roads;
    roads.setFlag(TransformRoad::NoSourceItemText,
                  withFields && !trRoadsItemTemplateReads(t, u"SRCXMLDATA"));
    roads.setFlag(TransformRoad::RowValuesOfFields, withFields && !Fields.fAddFields &&
                                                        !t.fSrc_DecodeHTML &&
                                                        trRoadsFieldNamesAreElements(Fields));
    roads.setFlag(TransformRoad::NoRowText, trRoadsRowTextUnread(t));
    // Only document mode together with an items path blocks this road on the XML side; an items
    // path in data mode does not.
    roads.setFlag(TransformRoad::WholeValuesOnUse,
                  t.fDestTransformActions.Count() == 0 &&
                      !(t.fDataDestType == tdtXML && t.fDestXMLMOde == dxmDoc &&
                        !t.fDestXMLItemsPath.isEmpty()));
    roads.setFlag(TransformRoad::RowNodesToDocument, trRoadsRowsAsNodes(t));
    roads.setFlag(TransformRoad::CsvItemLines,
                  csvSource && withFields && t.fSourceJoinList.Count() == 0 &&
                      t.fSrcFormatInput.Count() == 0 && !t.fDestXMLItemTagName.isEmpty());
    roads.setFlag(TransformRoad::CsvItemNodes, csvSource && trRoadsPlainItemTag(t));
    // The mask comes before the two checks below, so a base road the caller forbids takes its
    // dependent with it: without RowValuesOfFields in Allowed, NoRowText goes too, even if its own
    // test passed.
    roads &= Allowed;
    // A road that builds on another is taken with it only.
    if (!roads.testFlag(TransformRoad::RowValuesOfFields))
        roads.setFlag(TransformRoad::NoRowText, false);
    if (!roads.testFlag(TransformRoad::CsvItemLines))
        roads.setFlag(TransformRoad::CsvItemNodes, false);
    return roads;
}
