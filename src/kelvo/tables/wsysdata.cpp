/*
 * Reads and changes texts kept as XML rows by id, with the data in I002, the category in I004 and
 * the sub-category in I005. Reads come from the local rows; a change goes to the server first when
 * that is asked for, then into the local row or a new one appended for it. The Bin methods take
 * the same path with the data in the dollar escape.
 */
#include "kelvo/tables/wsysdata.h"

#include "framework/base/inifiles.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/replytexts.h"

using namespace Qt::StringLiterals;

TWSysData::TWSysData(ObjectRef aSender) : TWObjectXML(aSender)
{
    fReloadDataType = rdtWSys;
    ReloadSet().InitReload(u"SYSDATA", u"I001", {}, {});
}

QString TWSysData::GetData(QStringView id, QStringView DefaultValue) const
{
    return XGetField(id, u"I002", DefaultValue);
}

QString TWSysData::GetDataBin(QStringView id) const
{
    return DecodeDollarHex(GetData(id, {}));
}

// With nothing to escape, id A, data B, category C and sub-category D give "A##B#C#D"; an empty
// category or sub-category still keeps its separator.
QString TWSysData::SetDataPar(QStringView id, QStringView data, QStringView category,
                              QStringView subcat)
{
    // The id is escaped too: a "#" in it would shift the fields.
    return EncodeDollarHexSafe(id) + u"##"_s + EncodeDollarHexSafe(data) + u'#' +
           EncodeDollarHexSafe(category) + u'#' + EncodeDollarHexSafe(subcat);
}

bool TWSysData::SetData(QStringView id, QStringView data, QStringView category, QStringView subcat,
                        bool fSendUpdateToServer)
{
    // The result tells of the server's answer alone; the local row below is changed whatever that
    // answer was.
    bool result = true;
    if (fSendUpdateToServer)
        result = IsReplyOK(SendCMDResWO(u"SETSYSDATA", ReloadSet().TableNoCX(),
                                        SetDataPar(id, data, category, subcat)));
    const int index = XGet_Index_FromID(id);
    if (index >= 0) {
        QString row = XGetByIndex(index, {});
        bool written = SetXMLTextField(row, u"I002", data, false, 1, u"doc");
        // An empty category or sub-category leaves the stored one as it is.
        if (written && !category.isEmpty())
            written = SetXMLTextField(row, u"I004", category, false, 1, u"doc");
        if (written && !subcat.isEmpty())
            written = SetXMLTextField(row, u"I005", subcat, false, 1, u"doc");
        // The edited copy goes back only when each field was written, so a half-changed row is not
        // stored.
        if (written)
            SetEntryValue(index, row);
        return result;
    }
    QString fields = XMLTagEncodedShort(u"I001", id) + XMLTagEncodedShort(u"I002", data);
    if (!category.isEmpty())
        fields += XMLTagEncodedShort(u"I004", category);
    if (!subcat.isEmpty())
        fields += XMLTagEncodedShort(u"I005", subcat);
    AppendEntry(id.toString(), u"<record>"_s + fields + u"</record>"_s);
    return result;
}

bool TWSysData::SetDataBin(QStringView id, QStringView data, QStringView category,
                           QStringView subcat, bool fSendUpdateToServer)
{
    return SetData(id, EncodeDollarHexSafe(data), category, subcat, fSendUpdateToServer);
}

QString TWSysData::GetGridLabel(QStringView gridname, QStringView colname, QStringView def) const
{
    TDataIniFile orig(GetData(u"CONFGRIDORILABELS", {}));
    TDataIniFile custom(GetData(u"CONFGRIDINI", {}));
    // For grid G1 and column NAME the custom text is asked for key "NAME_label" in section
    // "Controls\Grids\G1", the original one for key "NAME" in section "G1".
    QString label = custom.ReadString(u"Controls\\Grids\\"_s + gridname.toString(),
                                      colname.toString() + u"_label"_s, {});
    if (label.isEmpty())
        label = orig.ReadString(gridname, colname, {});
    if (label.isEmpty())
        label = def.toString();
    return label.isEmpty() ? colname.toString() : label;
}
