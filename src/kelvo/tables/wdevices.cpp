/*
 * Keeps the POS device table in memory as one XML record per device, with the device's escape set
 * built in, and selects devices by node, type and connection. XSrvReload loads the type lists,
 * then the escape sets, then the devices, in that order because each step uses the ones before.
 * Most queries go through GetNodeDevicesFromList or GetNodeDeviceConTypeDataAsXML, and both leave
 * the decision to DeviceMatchesAt, which reads the type list through SplitTypeList. Questions that
 * need decoded settings build a temporary TWDeviceBase from the record.
 */
#include "kelvo/tables/wdevices.h"

#include "framework/base/log.h"
#include "framework/formats/htmltext.h"
#include "framework/formats/joindata.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/seplists.h"
#include "kelvo/server/clientdefs.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/sessioncompat.h"
#include "kelvo/tables/wdevicebase.h"
#include "kelvo/tables/xmlrows_p.h"

using namespace Qt::StringLiterals;

namespace {

// A control character separates name and value in the escape lists, so an equals sign in a name or
// value does no harm. The unit separator joins the columns of one escape row; it must differ from
// character 30, which stands between the "on" and "off" parts inside the data.
constexpr QChar kWDevNameValueSep = QChar(29);
constexpr QChar kWDevUnitSep = QChar(31);

// Tag name and value ("on" RS "off") of the built-in escape set, in its order.
struct WDevEscRow
{
    QStringView tag;
    QStringView on;
    QStringView off;
};
// The cut feeds four lines, then GS V 1 (a partial cut).
constexpr WDevEscRow kWDevDefaultEsc[] = {
    {u"b", u"#27#69#49", u"#27#69#48"},
    {u"i", u"\\e4", u"\\e5"},
    {u"u", u"#27#45#49", u"#27#45#48"},
    {u"fa", u"#27#77#48", u"#27#77#0"},
    {u"fb", u"#27#77#49", u"#27#77#0"},
    {u"fc", u"#27#77#50", u"#27#77#0"},
    {u"dh", u"#29#33#1", u"#29#33#0"},
    {u"dn", u"#29#33#0", u""},
    {u"in", u"#29#66#49", u"#29#66#48"},
    {u"dw", u"#29#33#16", u"#29#33#0"},
    {u"red", u"\\er1", u"\\er0"},
    {u"grd", u"#28#112#02#48", u""},
    {u"dwh", u"#29#33#17", u"#29#33#0"},
    {u"cut", u"#13#10#13#10#13#10#13#10#29#86#49", u""},
    {u"gru", u"#28#112#01#48", u""},
    {u"buz", u"", u""},
    {u"crlf", u"#13#10", u""},
    {u"left", u"#27#97#48", u"#27#97#48"},
    {u"init", u"#27#64#27#116#18#27#77#48", u""},
    {u"right", u"#27#97#50", u"#27#97#48"},
    {u"close", u"#27#64", u""},
    {u"center", u"#27#97#49", u"#27#97#48"},
    {u"drawer1", u"#27#112#48#50#50", u""},
    {u"drawer2", u"#27#112#49#50#50", u""},
};

QString wdevField(QStringView record, QStringView name)
{
    QString text;
    GetXMLTagText(record, name, {}, text);
    return text;
}

// The answer of a query with its tags removed, as unique comma items.
QString wdevUniqueItems(QStringView reply)
{
    // The queries append a comma to each value, so the text left after the tags are removed is
    // already a list with an empty last item. Duplicates are removed again after trimming, because
    // only then do "T" and " T" become equal: "T, T,TK," ends as "T,TK".
    QString list = HTMLTagsToText(reply).trimmed();
    RemoveDuplicateItems(list);
    QStringList items = list.split(u',');
    for (QString &item : items)
        item = item.trimmed();
    items.removeAll(QString());
    list = items.join(u',');
    RemoveDuplicateItems(list);
    return list;
}

QString wdevCommaItemsWhere(QStringView list, bool printer)
{
    // Comparing the test with the flag selects either half of the list: "T,D,TK" gives "T,TK" for
    // true and "D" for false.
    QStringList out;
    for (const QStringView item : list.split(u',')) {
        if (!item.isEmpty() && item.startsWith(u'T', Qt::CaseInsensitive) == printer)
            out << item.toString();
    }
    return out.join(u',');
}

} // namespace

QString DeviceTypesList(TDeviceTypes Types)
{
    // None of these lists contains "TW". The codes must match those in the table behind
    // DeviceBaseTypeFromCode.
    switch (Types) {
    case dtAllPrintersNoTW:
        return u"T,TK,TE,TJ,TO,TKO"_s;
    case dtAccIncludeTJNoTW:
        return u"T,TO,TJ"_s;
    case dtAccIncludeTJAndTKNoTW:
        return u"T,TO,TJ,TK,TKO"_s;
    case dtJustAccNoTW:
        return u"T,TO"_s;
    case dtKit:
        return u"TK,TKO"_s;
    case dlAllPrintersNoPnaNoTW:
        return u"T,TK,TE,TJ"_s;
    case dtAllOrdermanDevices:
        return u"TO,TKO"_s;
    case dtAllPrintersNoTWAndDisplay:
        return u"T,TK,TE,TJ,TO,TKO,D"_s;
    case dtScales:
        return u"V"_s;
    case dtDataDevices:
        return u"DD"_s;
    }
    // A value outside the list gives an empty text. GetNodeDevicesFromList then finds no device,
    // whereas DeviceMatchesAt would read an empty type list as all types.
    return {};
}

QString DefaultDeviceRecord()
{
    QString esc;
    // The first row becomes <b>#27#69#49$1E#27#69#48</b>. The separator is written as the text
    // "$1E" and decoded by the reader. Rows without an "off" part still get it, so reading the
    // first piece works the same for every tag.
    for (const WDevEscRow &row : kWDevDefaultEsc) {
        esc.append(u'<').append(row.tag).append(u'>').append(row.on).append(u"$1E");
        esc.append(row.off).append(u"</").append(row.tag).append(u'>');
    }
    // TWDeviceBase finds the lower-case tags because it compares child names without regard to
    // case.
    return u"<record><i001>0</i001><i002>Tiskárna UDP SYS</i002><i003>42</i003><i004></i004>"
           "<i005>2,3,6,7,8,9,g,h,i</i005><i006>ACC</i006><i007>UDP</i007>"
           "<i008>PSVRONSERVER</i008><i009>127.0.0.1:9100</i009><i013>T</i013><i014>0</i014>"
           "<i010>I01</i010><i011></i011><escseq>"_s +
           esc + u"</escseq></record>"_s;
}

TWDevices::TWDevices(ObjectRef aSender, bool aUseLocalTables)
    : TWObjectXMLLTSet(aSender, aUseLocalTables)
{
    fReloadDataType = rdtWDevices;
    ReloadSet().InitReload(u"DEV", u"I001", {}, {});
    // XSrvReload fetches the reload SQL and runs it itself, since each row needs its escape set
    // added before it is stored.
    ReloadSet().ReloadSetOpts |= rsoSkipInternalSQLReload;
    // Must be set before the lists are first filled, as JoinNameValue and the later lookups by id
    // depend on the same separator.
    fescRawdata.SetNameValueSeparator(kWDevNameValueSep);
    fescNames.SetNameValueSeparator(kWDevNameValueSep);
}

void TWDevices::Clear()
{
    TWObjectXMLLTSet::Clear();
    fDeviceTypes.clear();
    fPrinterTypes.clear();
    fTemplateTypes.clear();
    fescRawdata.Clear();
    fescNames.Clear();
    // Stays false until InitDataAfter works it out again from the loaded devices.
    bAnyScaleActive = false;
}

void TWDevices::XSrvReload(TReloadMode fReloadMode, bool fShowProgress, bool fReloadOnlyIfIsLocal)
{
    // With the last argument true, an object that does not use local tables is left as it is,
    // without a reload.
    if (!fReloadOnlyIfIsLocal || ReloadSet().UseLocalTables())
        XSrvReload(fReloadMode, fShowProgress);
}

void TWDevices::XSrvReload(TReloadMode fReloadMode, bool fShowProgress)
{
    // Local tables are read from the database whatever mode the caller asked for.
    if (ReloadSet().UseLocalTables())
        fReloadMode = rmSelectFromDB;
    TWObjectBase::XSrvReload(fReloadMode, fShowProgress);
    // A reload handled here ends the method before Clear, so the data it brought in is not wiped
    // by the steps below.
    if (ReloadByDataCmd(fReloadMode != rmServerDataCmd))
        return;
    Clear();
    fDeviceTypes = wdevUniqueItems(
        RunQueryResWO(u"select I004||',' from CXDEF where I002='DEVTYPES' ORDER BY I008;", 0, {}));
    // Derived from the full type list, so it has to follow that query.
    fPrinterTypes = wdevCommaItemsWhere(fDeviceTypes, true);
    fTemplateTypes = wdevUniqueItems(RunQueryResWO(
        CompatSwitch(ccDistinctTemplateTypes)
            ? u"select DISTINCT(I001)||',' from MSG_DEF where I005='PRN' ORDER BY I001;"
            : u"select I001||',' from MSG_DEF where I005='PRN' ORDER BY I001;",
        0, {}));
    // Must run before the device rows are read: GetESCData looks up each row's set in the list
    // filled here.
    LoadEscSeqData();
    QString sql;
    QString reply;
    // A failure leaves the object cleared and not marked as loaded.
    if (!ReloadSet().GetReloadSQL(sql, {}) || !RunQueryWO(sql, 0, reply))
        return;
    const bool parsed =
        detail::forEachXMLRow(XMLTagRawShort(u"doc", reply), [this](const TALXMLNode &row) {
            const QString id = detail::rowFieldText(row, u"I001");
            const QString escID = detail::rowFieldText(row, u"I010");
            QString inner;
            // The row's children are copied one by one into a new record element, so the escape
            // set named in I010 can be appended as a further child. With an empty I010 nothing is
            // added.
            for (TALXMLNode child = row.FirstChild(); !child.isNull(); child = child.NextSibling())
                inner += XMLNodeToText(child);
            AppendEntry(id, u"<record>"_s + inner + GetESCData(escID) + u"</record>"_s);
        });
    // Only an answer that parsed counts as loaded.
    if (parsed)
        SetDataLoaded(true, idaAfterReLoad, {});
}

QString TWDevices::EscSeqSQL(bool aUseLocalTables, bool aK6)
{
    // Local tables carry the same columns under names starting with CX, so only the table names
    // change.
    const QString typ = aUseLocalTables ? u"CXDEVTYP"_s : u"DEVTYP"_s;
    const QString data = aUseLocalTables ? u"CXDEVTYPDATA"_s : u"DEVTYPDATA"_s;
    // Each device type is paired with each tag listed under 'ESCSEQ', and a subquery fetches the
    // data for that pair: 3 types and 20 tags give 60 rows. The coalesce calls matter because in
    // SQL joining a null half would make the whole value null. One form joins the halves with
    // character 30 itself, the other with the text "$1E", which LoadEscSeqData decodes to the same
    // character.
    QString sql = u"select dt.i002 as escid, dtn.i003 as esctag,\r\n       "_s;
    if (aK6)
        sql += u"(select coalesce(dd.i004,'')||ASCII_CHAR(30)||coalesce(dd.i005,'') from "_s;
    else
        sql += u"(select first 1 coalesce(dd.i004,'')||'$1E'||coalesce(dd.i005,'') from "_s;
    sql += data + u" dd where dd.i002=dt.i002 and dd.i003=dtn.I003) as escdata   \r\nfrom "_s +
           typ + u" dt, "_s + data + u" dtn where dtn.I002='ESCSEQ' ORDER BY dt.I002;"_s;
    return sql;
}

void TWDevices::LoadEscSeqData()
{
    const bool local = ReloadSet().UseLocalTables();
    const QString typ = local ? u"CXDEVTYP"_s : u"DEVTYP"_s;
    // Both lists are emptied first, so a failed first query leaves no old names or sequences. If
    // only the second query fails, the names are there without sequences.
    fescNames.Clear();
    fescRawdata.Clear();
    QString reply;
    if (!RunQueryWO(u"SELECT I002,I004 from "_s + typ + u';', 0, reply))
        return;
    detail::forEachXMLRow(XMLTagRawShort(u"doc", reply), [this](const TALXMLNode &row) {
        fescNames.Add(fescNames.JoinNameValue(detail::rowFieldText(row, u"I002"),
                                              detail::rowFieldText(row, u"I004")));
    });
    if (!RunQueryWO(EscSeqSQL(local, CompatSwitch(ccEscSeqJoinInQuery)), 0, reply))
        return;
    // The stored sequences are taken in the "$" form (the query itself joins their parts with
    // one); the escape set writes them back in it.
    QStringList rows;
    detail::forEachXMLRow(XMLTagRawShort(u"doc", reply), [&rows](const TALXMLNode &row) {
        // The order id, tag, data is what EscSeqRowsToXML receives, so the three columns must not
        // be swapped.
        rows << detail::rowFieldText(row, u"escid") + kWDevUnitSep +
                    detail::rowFieldText(row, u"esctag") + kWDevUnitSep +
                    DecodeDollarHex(detail::rowFieldText(row, u"escdata"));
    });
    EscSeqRowsToXML(rows, &fescRawdata, nullptr, 0);
}

void TWDevices::SaveReloadLines(QStringList &lines) const
{
    // The lines carry no labels; their order alone tells them apart. LoadReloadLines has to read
    // in exactly this order, the base class first, and a new line needs a change in both. The
    // scale flag is not saved, since InitDataAfter computes it.
    TWObjectXMLLTSet::SaveReloadLines(lines);
    PushReloadLine(lines, fescRawdata.CommaText());
    PushReloadLine(lines, fDeviceTypes);
    PushReloadLine(lines, fPrinterTypes);
    PushReloadLine(lines, fTemplateTypes);
    PushReloadLine(lines, fescNames.CommaText());
}

void TWDevices::LoadReloadLines(QStringList &lines)
{
    // Follows the order of SaveReloadLines step by step. Leaving out or moving one read would
    // shift every value after it into the wrong field.
    TWObjectXMLLTSet::LoadReloadLines(lines);
    QString line;
    PopReloadLine(lines, line);
    fescRawdata.SetCommaText(line);
    PopReloadLine(lines, fDeviceTypes);
    PopReloadLine(lines, fPrinterTypes);
    PopReloadLine(lines, fTemplateTypes);
    PopReloadLine(lines, line);
    fescNames.SetCommaText(line);
}

void TWDevices::InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts)
{
    TWObjectXMLLTSet::InitDataAfter(fInitAfter, fInitAfterOpts);
    // Needs the type list in place: if "V" is not a known type, it is looked up as a device id
    // instead. A scale that is not activated does not count, because the option to include such
    // devices is not given.
    bAnyScaleActive = !GetNodeDevicesFromList(u"V", {}, gdtGetFirstOnly).isEmpty();
}

QString TWDevices::XGet(QStringView id, QStringView fDefValue) const
{
    // Only a missing device "0" gets the built-in record, and fDefValue is then ignored. A device
    // "0" that is defined in the table takes precedence, and any other unknown id goes to the base
    // class with the caller's default.
    if (XExists(id) || id != u"0")
        return TWObjectXMLLTSet::XGet(id, fDefValue);
    Log(0, u"Zařízení 0 není definováno: tisk na výchozí UDP 127.0.0.1:9100"_s);
    return DefaultDeviceRecord();
}

void TWDevices::SplitTypeList(QStringView typeList, bool justPrinters, QStringList &include,
                              QStringList &exclude, bool &anyType) const
{
    anyType = false;
    // A blank list means all types. With printer types T, TK and TE, the list "T*,-TE" gives all
    // three as included and TE as excluded. A list of exclusions alone includes nothing, so it
    // matches no device.
    const QStringView list = typeList.trimmed().isEmpty() ? QStringView(u"*") : typeList;
    for (const QStringView raw : list.split(u',')) {
        QStringView item = raw.trimmed();
        QStringList *target = &include;
        if (item.startsWith(u'-')) {
            item = item.mid(1).trimmed();
            target = &exclude;
        }
        if (item.isEmpty())
            continue;
        if (item == u"*T" || item.compare(u"T*", Qt::CaseInsensitive) == 0 ||
            item.compare(u"*t", Qt::CaseInsensitive) == 0) {
            *target << fPrinterTypes.split(u',', Qt::SkipEmptyParts);
        } else if (item.compare(u"T?", Qt::CaseInsensitive) == 0) {
            // "T?" stands for the printer types other than plain "T".
            for (const QString &type : fPrinterTypes.split(u',', Qt::SkipEmptyParts)) {
                if (type.compare(u"T", Qt::CaseInsensitive) != 0)
                    *target << type;
            }
        } else if (item == u"*") {
            // An excluded "*" has no effect.
            if (target == &include)
                anyType = true;
        } else {
            *target << item.toString();
        }
    }
    // The known types are added and anyType stays set as well, so DeviceMatchesAt can still accept
    // devices when no type list was loaded.
    if (anyType)
        include << fDeviceTypes.split(u',', Qt::SkipEmptyParts);
    // Filters the included types down to printers. If the printer list is empty, a leading "T"
    // decides. The flag has to be cleared, otherwise "*" would let other types back in.
    if (justPrinters) {
        QStringList kept;
        for (const QString &type : include) {
            if (ItemInSepList(type, fPrinterTypes) ||
                (fPrinterTypes.isEmpty() && type.startsWith(u'T', Qt::CaseInsensitive)))
                kept << type;
        }
        include = kept;
        anyType = false;
    }
}

bool TWDevices::DeviceMatchesAt(int index, QString &record, QStringView conTypes,
                                TGetDevTypes options, QStringView typeList, QStringView node) const
{
    // The tests go from cheap to costly, and the caller's record is written only when all of them
    // pass.
    if (!IsIndexOK(index))
        return false;
    const QString rec = XGetByIndex(index, {});
    if (!rec.contains(u"<record", Qt::CaseInsensitive))
        return false;
    // Option "y" marks a device that is not activated; it is passed over unless the caller asks
    // for such devices.
    if (!(options & gdtIncludeNotActivated) && ItemInSepList(u"y", wdevField(rec, u"I005")))
        return false;
    const QString nodes = wdevField(rec, u"I004");
    // Under the exact rule an empty node or "*" accepts any device, "-" accepts only devices with
    // no node listed, and any other value must itself be in the device's list. Otherwise
    // IsNodeInNodeList decides.
    if (CompatSwitch(ccNodeListExact)) {
        const QStringView n = node.isEmpty() ? QStringView(u"*") : node;
        if (n == u"-") {
            if (!nodes.trimmed().isEmpty())
                return false;
        } else if (n != u"*" && !ItemInSepList(n, nodes)) {
            return false;
        }
    } else if (!IsNodeInNodeList(node, nodes, 0)) {
        return false;
    }
    QStringList include;
    QStringList exclude;
    bool anyType = false;
    SplitTypeList(typeList, bool(options & gdtJustPrinters), include, exclude, anyType);
    const QString type = wdevField(rec, u"I013").trimmed();
    // Once a type list is loaded, even "*" accepts only types found in it; without one it accepts
    // any. An exclusion wins over an inclusion, so "T,-T" matches nothing.
    const bool included =
        (anyType && fDeviceTypes.isEmpty()) || include.contains(type, Qt::CaseInsensitive);
    if (!included || exclude.contains(type, Qt::CaseInsensitive))
        return false;
    // This builds a whole TWDeviceBase from the record, so it runs only for devices that passed
    // the tests on node and type.
    if ((options & gdtLocalOnly) && !IsDevLocalOnlyTypeXML(rec))
        return false;
    const QStringView cons = conTypes.trimmed().isEmpty() ? QStringView(u"*") : conTypes;
    if (cons != u"*" && !ItemInSepList(wdevField(rec, u"I007").trimmed(), cons))
        return false;
    record = rec;
    return true;
}

QString TWDevices::GetNodeDevicesFromList(QStringView fIDortypelist, QStringView fNode,
                                          TGetDevTypes fGetDevTypes,
                                          QStringView fDeviceSeparator) const
{
    // Items are worked through from left to right and an exclusion removes only what earlier items
    // added. If device 5 is a "T" printer, "T,-5" leaves it out but "-5,T" returns it.
    QStringList result;
    const auto addId = [&result](const QString &id) {
        if (!result.contains(id, Qt::CaseInsensitive))
            result << id;
    };
    const auto withTemplate = [&](int index, const QString &record) {
        // With the template option the entry reads like "5$ACC", where "ACC" is also used when the
        // record names no template.
        const QString id = XGet_ID_FromIndex(index);
        if (!(fGetDevTypes & gdtIncludeTemplate))
            return id;
        QString tmp = wdevField(record, u"I006").trimmed();
        return id + u'$' + (tmp.isEmpty() ? u"ACC"_s : tmp);
    };
    for (const QStringView raw : fIDortypelist.split(u',')) {
        QStringView item = raw.trimmed();
        const bool exclusion = item.startsWith(u'-');
        if (exclusion)
            item = item.mid(1).trimmed();
        if (item.isEmpty())
            continue;
        QStringList found;
        // A known type code is read as a type even if a device has the same text as its id.
        // Everything else without a star is taken as an id.
        const bool typeItem = item.contains(u'*') || IsThisTyp(item, false) ||
                              item.compare(u"T?", Qt::CaseInsensitive) == 0;
        for (int i = 0; i < XCount(); ++i) {
            QString record;
            // A device named by id must still pass the node, activation and other option tests;
            // only the type is left open.
            const bool matches =
                typeItem ? DeviceMatchesAt(i, record, u"*", fGetDevTypes, item, fNode)
                         : XGet_ID_FromIndex(i).compare(item, Qt::CaseInsensitive) == 0 &&
                               DeviceMatchesAt(i, record, u"*", fGetDevTypes, u"*", fNode);
            if (!matches)
                continue;
            // Exclusions are collected in the same form as the results, template included, because
            // they are later removed by comparing the text.
            found << withTemplate(i, record);
            // An exclusion scans all devices even in first-only mode, since it has to remove every
            // match.
            if ((fGetDevTypes & gdtGetFirstOnly) && !exclusion)
                break;
        }
        // An item such as "5$ACC" equals no device id, so it arrives here with nothing found. It
        // is taken as written if the device exists and the template is known, without the tests of
        // DeviceMatchesAt.
        if (found.isEmpty() && !typeItem && (fGetDevTypes & gdtIncludeTemplate) &&
            IsThisIDAndTmp(item))
            found << item.toString();
        for (const QString &id : found) {
            if (exclusion)
                result.removeAll(id);
            else
                addId(id);
        }
        // In first-only mode the first item that finds a device ends the search, so the list works
        // as an order of preference: "TK,T" gives a "T" printer only if no "TK" printer matches.
        // Later exclusions are then not read.
        if ((fGetDevTypes & gdtGetFirstOnly) && !exclusion && !found.isEmpty())
            break;
    }
    return result.join(fDeviceSeparator);
}

QString TWDevices::GetNodePrintersStr(QStringView fIDortypelist, QStringView fNode,
                                      TGetDevTypes fGetDevTypes, QStringView fDeviceSeparator) const
{
    // Despite the name there is no filter for printers here; that takes gdtJustPrinters or a type
    // list holding only printers.
    return GetNodeDevicesFromList(fIDortypelist, fNode, fGetDevTypes, fDeviceSeparator);
}

QString TWDevices::GetNodePrinters(TDeviceTypes fPrnTypes, QStringView fNode,
                                   TGetDevTypes fGetDevTypes, QStringView fDeviceSeparator) const
{
    return GetNodeDevicesFromList(DeviceTypesList(fPrnTypes), fNode, fGetDevTypes,
                                  fDeviceSeparator);
}

int TWDevices::GetNodeDeviceConTypeDataAsXML(QStringView fNode, QString &resxml,
                                             QStringView fOnlyDevTypes, TGetDevTypes fGetDevTypes,
                                             QStringView fOnlyConTypes,
                                             QStringView fRecordSeparator) const
{
    // Emptied first, so a count of 0 always goes with an empty text. In first-only mode the single
    // record has no separator after it; otherwise one follows each record, the last included.
    resxml.clear();
    int count = 0;
    for (int i = 0; i < XCount(); ++i) {
        QString record;
        if (!DeviceMatchesAt(i, record, fOnlyConTypes, fGetDevTypes, fOnlyDevTypes, fNode))
            continue;
        ++count;
        if (fGetDevTypes & gdtGetFirstOnly) {
            resxml = record;
            break;
        }
        resxml += record;
        resxml += fRecordSeparator;
    }
    return count;
}

int TWDevices::GetNodeDevicesDataAsXML(QStringView fNode, QString &resxml,
                                       QStringView fOnlyDevTypes, TGetDevTypes fGetDevTypes,
                                       QStringView fRecordSeparator) const
{
    // Same selection with the connection left open. The connection argument stands between the
    // options and the separator, so the order differs from this method's own.
    return GetNodeDeviceConTypeDataAsXML(fNode, resxml, fOnlyDevTypes, fGetDevTypes, u"*",
                                         fRecordSeparator);
}

QString TWDevices::GetNodeDeviceListSeparated(QStringView fNode, QStringView fOnlyDevTypes,
                                              QStringView fFields, QStringView fGetOptions,
                                              QStringView fOutputFieldSeparator,
                                              QStringView fRecordSeparator) const
{
    // The options arrive as a list of digits, so "1,3" asks for the first match and includes
    // devices that are not activated.
    TGetDevTypes options;
    if (ItemInSepList(u"1", fGetOptions))
        options |= gdtGetFirstOnly;
    if (ItemInSepList(u"2", fGetOptions))
        options |= gdtJustPrinters;
    if (ItemInSepList(u"3", fGetOptions))
        options |= gdtIncludeNotActivated;
    // Blank means id and name. The single word GETXML returns the whole record instead of separate
    // fields, and works only as the entire field list.
    const QString fields =
        fFields.trimmed().isEmpty() ? u"I001,I002"_s : fFields.trimmed().toString();
    QString result;
    for (int i = 0; i < XCount(); ++i) {
        QString record;
        if (!DeviceMatchesAt(i, record, u"*", options, fOnlyDevTypes, fNode))
            continue;
        QString line;
        if (fields.compare(u"GETXML", Qt::CaseInsensitive) == 0) {
            line = record;
        } else {
            QStringList values;
            for (const QString &field : fields.split(u','))
                values << wdevField(record, field.trimmed());
            line = values.join(fOutputFieldSeparator);
        }
        result += line;
        result += fRecordSeparator;
        if (options & gdtGetFirstOnly)
            break;
    }
    // The separator is added after every record, so the last one is cut off and separators remain
    // only between records.
    if (!fRecordSeparator.isEmpty() && result.endsWith(fRecordSeparator))
        result.chop(fRecordSeparator.size());
    return result;
}

bool TWDevices::IsThisID(QStringView fID) const
{
    return XExists(fID);
}

bool TWDevices::IsThisIDAndTmp(QStringView fIDAndTmp) const
{
    // Splits at the first "$", so "5$ACC" needs a device 5 and a known template ACC. A text
    // without "$" or with nothing after it fails.
    const qsizetype dollar = fIDAndTmp.indexOf(u'$');
    if (dollar < 0)
        return false;
    const QStringView tmp = fIDAndTmp.mid(dollar + 1);
    return IsThisID(fIDAndTmp.left(dollar)) && !tmp.isEmpty() && ItemInSepList(tmp, fTemplateTypes);
}

bool TWDevices::IsThisTyp(QStringView fDevtype, bool fJustPrinterTyp) const
{
    return ItemInSepList(fDevtype, fJustPrinterTyp ? fPrinterTypes : fDeviceTypes);
}

bool TWDevices::GetFirstDeviceTypeXML(QStringView fDevType, QStringView fForNode,
                                      QString &devxml) const
{
    devxml.clear();
    return GetNodeDevicesDataAsXML(fForNode, devxml, fDevType.trimmed(), gdtGetFirstOnly, {}) > 0;
}

QString TWDevices::GetFirstDriverTypeDeviceID(QStringView fDevDriverType) const
{
    // Compares the driver alone: node, type and activation play no part, and the first match in
    // table order is returned.
    for (int i = 0; i < XCount(); ++i) {
        if (wdevField(XGetByIndex(i, {}), u"I007")
                .trimmed()
                .compare(fDevDriverType, Qt::CaseInsensitive) == 0)
            return XGet_ID_FromIndex(i);
    }
    return {};
}

QString TWDevices::GetFirstWSTDeviceID() const
{
    return GetFirstDriverTypeDeviceID(u"WST");
}

QString TWDevices::GetFirstFRMDeviceID() const
{
    return GetFirstDriverTypeDeviceID(u"FRM");
}

QString TWDevices::GetFirstACCDeviceID(QStringView fForNode, bool fIfForNodeNotFouGetGlobal) const
{
    // "-" as the node asks for devices not assigned to any node under the exact rule, so a device
    // of the node itself is preferred.
    QString id = GetNodePrinters(dtJustAccNoTW, fForNode, gdtGetFirstOnly);
    if (id.isEmpty() && fIfForNodeNotFouGetGlobal)
        id = GetNodePrinters(dtJustAccNoTW, u"-", gdtGetFirstOnly);
    return id;
}

QString TWDevices::GetAllACCDeviceID(QStringView fForNode, bool fIfForNodeNotFouGetGlobal) const
{
    // The node's own devices are all returned, but the fallback gives one device at most.
    QString ids = GetNodePrinters(dtJustAccNoTW, fForNode, {});
    if (ids.isEmpty() && fIfForNodeNotFouGetGlobal)
        ids = GetNodePrinters(dtJustAccNoTW, u"-", gdtGetFirstOnly);
    return ids;
}

QString TWDevices::GetPrinterIDForStat(QStringView fForNode, QStringView fForcePrnID) const
{
    // A forced id is returned as it is, without checking that the device exists. Otherwise the
    // result can be a list of several ids.
    if (!fForcePrnID.isEmpty())
        return fForcePrnID.toString();
    return GetAllACCDeviceID(fForNode, true);
}

QString TWDevices::GetESCName(QStringView ESCID) const
{
    return fescNames.GetValue(ESCID);
}

QString TWDevices::GetESCData(QStringView ESCID) const
{
    return ESCID.isEmpty() ? QString() : fescRawdata.GetValue(ESCID);
}

bool TWDevices::GetFirstDataDeviceXML(QString &devxml) const
{
    return GetNodeDevicesDataAsXML(u"*", devxml, u"DD", gdtGetFirstOnly, {}) > 0;
}

QString TWDevices::GetFirstDataDeviceNameAndID() const
{
    QString devxml;
    if (!GetFirstDataDeviceXML(devxml))
        return {};
    // Gives the form "name [id]", for example "Reader [7]".
    return wdevField(devxml, u"I002") + u" ["_s + wdevField(devxml, u"I001") + u']';
}

QString TWDevices::GetDeviceDescr(QStringView fDeviceID, QStringView fFormat) const
{
    // The check is needed because XGet would answer for a missing device "0" with the built-in
    // record and describe a device that is not in the table.
    if (!XExists(fDeviceID))
        return {};
    const QString record = XGet(fDeviceID);
    return JoinDataStrings(fFormat, &record, nullptr, jdoOptions11);
}

bool TWDevices::IsDevLocalOnlyType(QStringView fDeviceID) const
{
    // A missing device "0" is judged by the built-in record, a "T" printer on UDP with a print
    // server, so the answer for it is false.
    return IsDevLocalOnlyTypeXML(XGet(fDeviceID));
}

bool TWDevices::IsDevLocalOnlyTypeXML(const QString &fDeviceXML)
{
    TWDeviceBase device;
    device.SetDeviceXMLData(fDeviceXML);
    return device.IsLocalOnlyType();
}

QString TWDevices::LineFormatLightQZDev(QStringView fDevID, QStringView line) const
{
    // The formatter's lengths and options exist only after the full record is loaded, so each call
    // parses it again.
    TWDeviceBase device;
    device.SetDeviceXMLData(XGet(fDevID));
    return device.LineFormater().LineFormatLightQZ(line);
}

QString TWDevices::GetPayTerminalIDFromPayPTPar(QStringView fNode, QStringView fPayPTPar) const
{
    const QString par = fPayPTPar.trimmed().toString();
    if (par.isEmpty())
        return {};
    // One fixed word is handed back in the caller's spelling without a look at the device table.
    if (par.compare(u"SIESTA", Qt::CaseInsensitive) == 0)
        return par;
    // The split relies on the ids being separated by commas, so the default separator of
    // GetNodeDevicesFromList must stay a comma.
    const QStringList terminals =
        GetNodeDevicesFromList(u"PT", fNode, {}).split(u',', Qt::SkipEmptyParts);
    // "PT2" means the second terminal found for the node, counted from 1 in table order. With two
    // terminals, "PT0" and "PT3" give an empty result. If no number follows, the text is tried as
    // a device id below.
    if (par.startsWith(u"PT", Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = par.mid(2).toInt(&ok);
        if (ok)
            return n >= 1 && n <= terminals.size() ? terminals.at(n - 1) : QString();
    }
    // An id is accepted only if it is among the node's terminals, and it comes back in the
    // caller's spelling, not the table's.
    return terminals.contains(par, Qt::CaseInsensitive) ? par : QString();
}
