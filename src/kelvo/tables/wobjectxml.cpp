/*
 * Keeps each record as the XML text of its row, keyed by one field, and reads single fields out of
 * that text on demand. A reload first tries the session's reload command and falls back on a
 * select built by TReloadSet; both routes end in SetDataLoaded. A write runs through the row in
 * memory, then the update script, then the server command, and a refusal by the server causes the
 * record to be read again. InitReload must have named the table and its id field, since no SQL is
 * built without them.
 */
#include "kelvo/tables/wobjectxml.h"

#include "framework/base/errorobject.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/numberformat.h"
#include "framework/formats/sqlbuilders.h"
#include "framework/formats/xmldocument.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmlwriter.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/formatbase.h"
#include "framework/text/replytexts.h"
#include "framework/text/seplists.h"
#include "kelvo/server/appmodulelinks.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/tables/xmlrows_p.h"

using namespace Qt::StringLiterals;

// ---- TReloadSet

void TReloadSet::Clear()
{
    *this = TReloadSet();
}

// Sets the four texts and leaves the options, the hardware-id field and the local flag as they
// were.
void TReloadSet::InitReload(QStringView aTableNoCX, QStringView aReloadID,
                            QStringView aOrderOverride, QStringView aFieldsOverride)
{
    fTableNoCX = aTableNoCX.toString();
    fReloadID = aReloadID.toString();
    fOrderOverride = aOrderOverride.toString();
    fFieldsOverride = aFieldsOverride.toString();
}

QString TReloadSet::GetTableName() const
{
    // With local tables on, a table named "ABC" is read from "CXABC".
    return fUseLocalTables ? u"CX"_s + fTableNoCX : fTableNoCX;
}

// An empty recordid selects the whole table, otherwise the one record. Without overrides, an id
// field "ID" gives all fields ordered by "ID". The output text is written on success and keeps its
// old content on failure.
bool TReloadSet::GetReloadSQL(QString &sql, QStringView recordid) const
{
    if (fTableNoCX.isEmpty() || fReloadID.isEmpty())
        return false;
    QString where;
    if (!recordid.isEmpty())
        AddWhereCondition(where, fReloadID, recordid.toString(), u"=", u"AND", 0, 0);
    const QString order = fOrderOverride.isEmpty() ? fReloadID : fOrderOverride;
    const QString fields = fFieldsOverride.isEmpty() ? u"*"_s : fFieldsOverride;
    const QString built = BuildSelectSQL(GetTableName(), where, order, fields, true);
    if (built.isEmpty())
        return false;
    sql = built;
    return true;
}

// The options decide which tables are written, whatever UseLocalTables says. With both update
// options set, the script holds two statements, the plain table first; with neither, the result is
// false and the text empty.
bool TReloadSet::GetUpdateSQLScript(QStringView id, QStringView field, QStringView Value,
                                    QString &sql) const
{
    if (fTableNoCX.isEmpty() || fReloadID.isEmpty())
        return false;
    sql.clear();
    bool result = false;
    const auto append = [&](const QString &table) {
        if (!sql.isEmpty())
            sql += u"\r\n"_s;
        sql += BuildUpdateSQL(table, fReloadID, id, field, Value);
        result = true;
    };
    if (ReloadSetOpts & rsoUpdateDBTables)
        append(fTableNoCX);
    if (ReloadSetOpts & rsoUpdateDBCXTables)
        append(u"CX"_s + fTableNoCX);
    return result;
}

// ---- TWObjectRS, TWObjectXML

TWObjectRS::TWObjectRS(ObjectRef aSender)
    : TWObject(aSender), fReloadSet(std::make_unique<TReloadSet>())
{}

TWObjectXML::TWObjectXML(ObjectRef aSender) : TWObjectRS(aSender)
{}

QString TWObjectXML::XGetFieldByIndex(int index, QStringView field, QStringView DefaultValue) const
{
    // Covers the -1 of a failed id lookup too, so the variants that take an id pass it on
    // unchecked.
    if (!IsIndexOK(index))
        return DefaultValue.toString();
    QString out;
    GetXMLTagText(XGetByIndex(index, {}), field, DefaultValue, out);
    return out;
}

QString TWObjectXML::XGetField(QStringView id, QStringView field, QStringView DefaultValue) const
{
    return XGetFieldByIndex(XGet_Index_FromID(id), field, DefaultValue);
}

long double TWObjectXML::XGetFieldEByIndex(int index, QStringView field,
                                           long double DefaultValue) const
{
    // The field is read with an empty default, which leaves the numeric default to the conversion.
    return StrToFloatLooseDef(XGetFieldByIndex(index, field, {}), DefaultValue);
}

long double TWObjectXML::XGetFieldE(QStringView id, QStringView field,
                                    long double DefaultValue) const
{
    return XGetFieldEByIndex(XGet_Index_FromID(id), field, DefaultValue);
}

// Accepts a plain amount or a percentage of Amount100Proc in the field. Amount is set to fDefValue
// when the text can't be used, so it is defined in both cases.
bool TWObjectXML::XGetFieldEProc(QStringView id, QStringView field, long double Amount100Proc,
                                 long double fDefValue, long double &Amount) const
{
    const QString text = XGetField(id, field, {}).trimmed();
    if (ValueOrPercentOf(text, Amount, 0, fDefValue, Amount100Proc))
        return true;
    Amount = fDefValue;
    return false;
}

bool TWObjectXML::XCheckFieldOptionByIndex(QStringView opt, int index, QStringView field) const
{
    // A missing row reads as an empty option list.
    return ItemInSepList(opt.trimmed(), XGetFieldByIndex(index, field, {}));
}

bool TWObjectXML::XCheckFieldOption(QStringView opt, QStringView id, QStringView field) const
{
    return XCheckFieldOptionByIndex(opt, XGet_Index_FromID(id), field);
}

// Rows are tried in table order and the first to pass both filters wins; an empty filter is not
// applied. The answer is the content of fIDField, which needn't be the field the rows are keyed
// by. An empty result can mean no match or an empty field in the matching row.
QString TWObjectXML::GetFirstIDFromOptions(QStringView fIDField, QStringView fOptField,
                                           QStringView fWithOptions,
                                           QStringView fWithoutOptions) const
{
    for (int i = 0; i < XCount(); ++i) {
        const QString opts = XGetFieldByIndex(i, fOptField, {});
        if (!fWithOptions.isEmpty() && !SepListHasItems(fWithOptions, opts, true))
            continue;
        if (!fWithoutOptions.isEmpty() && SepListHasItems(fWithoutOptions, opts, false))
            continue;
        return XGetFieldByIndex(i, fIDField, {});
    }
    return {};
}

// Scans the rows and compares exactly, case included, unlike the id lookups, which ignore case.
int TWObjectXML::IndexOfHWPass(QStringView hwpass) const
{
    const QString field = ReloadSet().HWID_DBID();
    // An empty hwpass must not get as far as the scan: a row without the field reads as empty and
    // would match it.
    if (hwpass.isEmpty() || field.isEmpty())
        return -1;
    for (int i = 0; i < XCount(); ++i) {
        if (XGetFieldByIndex(i, field, {}) == hwpass)
            return i;
    }
    return -1;
}

bool TWObjectXML::IDFromHWIDEx(QStringView hwpass, QString &ID) const
{
    const int i = IndexOfHWPass(hwpass);
    // ID is emptied on failure, which is how IDFromHWID, having no result flag, reports an unknown
    // hwpass.
    ID = i >= 0 ? XGet_ID_FromIndex(i) : QString();
    return i >= 0;
}

QString TWObjectXML::IDFromHWID(QStringView hwpass) const
{
    QString id;
    IDFromHWIDEx(hwpass, id);
    return id;
}

// Replaces the whole table: flag 1 clears it and flag 2 marks it loaded. An empty text leaves it
// cleared and not loaded.
void TWObjectXML::SetFromXmlData(QStringView xmldata)
{
    LoadFromXMLRows(xmldata, ReloadSet().ReloadID(), idaAfterReLoad, {}, 1 | 2);
}

void TWObjectXML::LoadFromXMLRows(QStringView xml, QStringView idField, TInitDataAfter fInitAfter,
                                  TInitDataAfterOpts fInitAfterOpts, int flags)
{
    if (flags & 1)
        Clear();
    if (xml.isEmpty())
        return;
    // Determined before the first row is added, so filling an empty table costs no lookup per row.
    // Rows with equal ids are then all kept. When rows were present before, a known id has its
    // value replaced in place and a new one is appended.
    const bool partial = XCount() > 0;
    const bool parsed = detail::forEachXMLRow(xml, [&](const TALXMLNode &row) {
        const QString id = detail::rowFieldText(row, idField);
        const QString value = XMLNodeToText(row);
        const int existing = partial ? XGet_Index_FromID(id) : -1;
        if (existing >= 0)
            SetEntryValue(existing, value);
        else
            AppendEntry(id, value);
    });
    // A text that fails to parse never marks the table loaded, although rows may already have been
    // added.
    if (parsed && (flags & 2))
        SetDataLoaded(true, fInitAfter, fInitAfterOpts);
}

void TWObjectXML::LoadFromQuery(QStringView sql, QStringView idField, TInitDataAfter fInitAfter,
                                TInitDataAfterOpts fInitAfterOpts, int flags)
{
    if (flags & 1)
        Clear();
    QString reply;
    if (!RunQueryWO(sql, 0, reply))
        return;
    // The rows are wrapped in one root element, because XML allows a single root. Flag 1 is taken
    // out since the clearing has been done: 3 is passed on as 2.
    LoadFromXMLRows(XMLTagRawShort(u"doc", reply), idField, fInitAfter, fInitAfterOpts, flags & ~1);
}

// The base call empties the table first, so a table without an SQL recipe, or with its internal
// reload switched off, stays empty. In that case the reload command isn't sent either.
void TWObjectXML::XSrvReload(TReloadMode fReloadMode, bool fShowProgress)
{
    TWObjectBase::XSrvReload(fReloadMode, fShowProgress);
    QString sql;
    if ((ReloadSet().ReloadSetOpts & rsoSkipInternalSQLReload) ||
        !ReloadSet().GetReloadSQL(sql, {}))
        return;
    // In rmSelectFromDB mode the command is skipped and the query runs at once; in rmServerDataCmd
    // mode it runs when the command fails.
    if (!ReloadByDataCmd(fReloadMode != rmServerDataCmd))
        LoadFromQuery(sql, ReloadSet().ReloadID(), idaAfterReLoad, {}, 1 | 2);
}

// Merges one record into the present rows without clearing them. True means that the query could
// be built, not that it brought a record; if none comes back, the old row stays.
bool TWObjectXML::UpdateRecordIDFromDB(QStringView id)
{
    QString sql;
    if (!ReloadSet().GetReloadSQL(sql, id))
        return false;
    LoadFromQuery(sql, ReloadSet().ReloadID(), idaRecordUpdate, idaoRecordChanged, 2);
    return true;
}

// ---- Local-table variants

TWObjectLT::TWObjectLT(ObjectRef aSender, bool aUseLocalTables) : TWObjectRS(aSender)
{
    ReloadSet().SetUseLocalTables(aUseLocalTables);
}

// Clears and announces but loads no rows, and the last argument has no effect here.
void TWObjectLT::XSrvReload(TReloadMode fReloadMode, bool fShowProgress, bool)
{
    TWObjectBase::XSrvReload(fReloadMode, fShowProgress);
}

TWObjectXMLLT::TWObjectXMLLT(ObjectRef aSender, bool aUseLocalTables) : TWObjectXML(aSender)
{
    ReloadSet().SetUseLocalTables(aUseLocalTables);
}

void TWObjectXMLLT::XSrvReload(TReloadMode fReloadMode, bool fShowProgress,
                               bool fReloadOnlyIfIsLocal)
{
    // Goes through the virtual two-argument overload, so a derived table's own reload is used.
    if (!fReloadOnlyIfIsLocal || ReloadSet().UseLocalTables())
        XSrvReload(fReloadMode, fShowProgress);
}

// ---- TWObjectXMLLTSet

TWObjectXMLLTSet::TWObjectXMLLTSet(ObjectRef aSender, bool aUseLocalTables)
    : TWObjectXMLLT(aSender, aUseLocalTables)
{
    // Other kinds of application keep both options off, so their field writes produce no update
    // script.
    if (IsServerAppKind())
        ReloadSet().ReloadSetOpts = rsoUpdateDBTables | rsoUpdateDBCXTables;
    fDoSendToServer = IsServerClientAppKind();
}

bool TWObjectXMLLTSet::XSetFieldByIndex(int index, QStringView field, QStringView value)
{
    if (!IsIndexOK(index))
        return false;
    const QString id = XGet_ID_FromIndex(index);
    QString row;
    if (!SetXMLTextFieldTo(XGetByIndex(index, {}), field, value, false, 1, u"doc", row))
        return false;
    // Listeners hear of the change here, before the script has run or the server has answered.
    bool result = XSetByIndex(index, row);
    QString sql;
    if (result && ReloadSet().GetUpdateSQLScript(id, field, value, sql) && !sql.isEmpty())
        result = RunScriptWO(sql);
    if (!result || !fDoSendToServer)
        return result;
    // Each part is escaped so that a "#" inside an id or value can't be taken for the separator
    // between the three parts.
    const QString par = EncodeDollarHexHash(id) + u'#' + EncodeDollarHexHash(field) + u'#' +
                        EncodeDollarHexHash(value);
    const QString reply = SendCMDResWO(u"SETWOBJECTVALUE", ReloadTypeName(fReloadDataType), par);
    if (IsReplyOK(reply))
        return true;
    // The server kept its value: say so and take the row back from it.
    if (TErr *err = AppModuleErrLink(fCDBConOrAppModule))
        err->AddError(fCDBConOrAppModule, ReplyErrorCode(reply, cErrCodeCannotUpdate),
                      ReplyErrorTextDef(reply, u"SETWOBJECTVALUE"), false, true);
    UpdateRecordIDFromDB(id);
    return false;
}

bool TWObjectXMLLTSet::XSetField(QStringView id, QStringView field, QStringView value)
{
    return XSetFieldByIndex(XGet_Index_FromID(id), field, value);
}

bool TWObjectXMLLTSet::ChangeFieldOptions(QStringView id, QStringView field, QStringView setopt,
                                          QStringView resopt, QStringView xoropt)
{
    const int index = XGet_Index_FromID(id);
    if (!IsIndexOK(index))
        return false;
    const QString before = XGetFieldByIndex(index, field, {});
    QString after = before;
    ChangeListItems(setopt, resopt, xoropt, after, u",");
    // An unchanged list counts as success and causes no event, script or server command.
    if (after == before)
        return true;
    return XSetFieldByIndex(index, field, after);
}
