/*
 * Turns table data into an ordered list of id and value pairs and back into one reload text. A
 * reload sends a command to the session, SetReloadData checks the header of the reply and rebuilds
 * the rows, and SetDataLoaded then runs the InitDataAfter hook and the update event. The rows and
 * the index of their ids describe the same list, so a change to one must reach the other.
 * InitSourceObj supplies the session that requests go through, so it has to come before them.
 */
#include "kelvo/tables/wobject.h"

#include "framework/base/apploadingcaption.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/progress.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "framework/text/stringlist.h"
#include "framework/text/textpadding.h"
#include "kelvo/server/appmodulelinks.h"
#include "kelvo/server/sessioncompat.h"

#include <array>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Parts id from value inside an entry and also ends each line of the reload text. The two uses
// don't collide, because PushReloadLine escapes the inner ones before the lines are joined.
constexpr QChar kUnitSep = QChar(0x1F);

struct TReloadTypeTexts
{
    const char16_t *name;
    const char16_t *caption;
};

// Indexed directly by TReloadDataType, so the rows must keep the order of the enum: rdtWTax has
// the value 4 and row 4 is WTAX. A kind inserted into the enum needs its row at the same position.
constexpr std::array<TReloadTypeTexts, rdtWCxCmd + 1> kReloadTypes{{
    {u"", u""},
    {u"WDESCRIPTOR", u"datových tabulek"},
    {u"WMESSAGE", u"textů, šablon"},
    {u"WDEVICES", u"zařízení"},
    {u"WTAX", u"DPH"},
    {u"WGCONFIG", u"systémových parametrů"},
    {u"WPERMITS", u"oprávnění"},
    {u"WCASH", u"vkladů / výběrů"},
    {u"WPAY", u"plateb"},
    {u"WSYS", u"šablon"},
    {u"WEXCH", u"cizích měn"},
    {u"WPRCLVL", u"cenových hladin"},
    {u"WREBATE", u"rabatů"},
    {u"WREBDEP", u"skupin slev"},
    {u"WPRC", u"uživatelů"},
    {u"WSHEDULE", u"plánovaných úloh"},
    {u"EAN", u"EAN"},
    {u"WMACRO", u"maker"},
    {u"WCXCMD", u"funkcí"},
}};

// Holds the line separator and other control characters, and also the dollar sign: it introduces
// the escapes, so a literal one must be escaped too or decoding would misread it.
const TSysCharSet &reloadLineSet()
{
    static const TSysCharSet set = CharSetOf(u"\x00\x01\x1d\x1e\x1f$"_s);
    return set;
}

} // namespace

QString ReloadTypeName(TReloadDataType Type)
{
    return QString::fromUtf16(kReloadTypes[Type].name);
}

QString ReloadTypeCaption(TReloadDataType Type)
{
    return QString::fromUtf16(kReloadTypes[Type].caption);
}

// ---- TWObjectBase

TWObjectBase::TWObjectBase(ObjectRef aSender)
{
    LogP(aSender, 0, ClassName() + u" Create"_s);
}

QString TWObjectBase::ClassName() const
{
    return ObjectRef(this).className();
}

void TWObjectBase::InitSourceObj(TAppModuleBase *aCDBConOrAppModule)
{
    fCDBConOrAppModule = aCDBConOrAppModule;
    LogP(fCDBConOrAppModule, 0, ClassName() + u" Init"_s);
}

void TWObjectBase::InitDataAfter(TInitDataAfter, TInitDataAfterOpts)
{}

// Fetches nothing itself; overrides call it first and then load. Clear is virtual, so derived
// tables drop their rows here as well.
void TWObjectBase::XSrvReload(TReloadMode, bool fShowProgress)
{
    LogP(fCDBConOrAppModule, 0, ClassName() + u" Reload"_s);
    if (fShowProgress) {
        QString text = AppLoadingCaption();
        if (!text.isEmpty())
            text += u' ';
        qzPBText(text + ReloadTypeCaption(fReloadDataType));
    }
    Clear();
}

void TWObjectBase::Clear()
{
    // Touches just the flag, since rows belong to the derived classes, whose overrides must call
    // this one.
    fDataLoaded = false;
}

QString TWObjectBase::RunQueryResWO(QStringView aSQL, TGetAsDataOpts aGetXMLAsTypes,
                                    QStringView fDefaultValue) const
{
    return AppModuleRunQueryRes(fCDBConOrAppModule, aSQL, aGetXMLAsTypes, fDefaultValue);
}

bool TWObjectBase::RunQueryWO(QStringView aSQL, TGetAsDataOpts aGetXMLAsTypes, QString &res) const
{
    return AppModuleRunQuery(fCDBConOrAppModule, aSQL, res, aGetXMLAsTypes);
}

bool TWObjectBase::RunScriptWO(QStringView aSQL) const
{
    return AppModuleRunScript(fCDBConOrAppModule, aSQL);
}

QString TWObjectBase::SendCMDResWO(QStringView inal, QStringView tab, QStringView par) const
{
    return AppModuleSendCMDRes(fCDBConOrAppModule, inal, tab, par, false, -1, false);
}

// The order matters: InitDataAfter prepares derived data before the flag is raised, and the event
// comes last so that listeners find DataLoaded() true. Marking a table as not loaded is silent.
void TWObjectBase::SetDataLoaded(bool aLoaded, TInitDataAfter fInitAfter,
                                 TInitDataAfterOpts fInitAfterOpts)
{
    if (!aLoaded) {
        fDataLoaded = false;
        return;
    }
    InitDataAfter(fInitAfter, fInitAfterOpts);
    fDataLoaded = true;
    DoAfterUpdate(fInitAfter, fInitAfterOpts);
}

void TWObjectBase::DoAfterUpdate(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts)
{
    // Calling an empty std::function would throw, so a table without a listener is skipped.
    if (OnAfterUpdate)
        OnAfterUpdate(this, fInitAfter, fInitAfterOpts);
}

// ---- TWObject

TWObject::TWObject(ObjectRef aSender) : TWObjectBase(aSender), fReloadDataTypeText(u"CT"_s)
{}

// One saved line gives "OK#CT#", the line and a closing 0x1F. A table that isn't loaded answers
// with an error text instead of an empty list, so the receiver can tell the two apart.
QString TWObject::ReloadData() const
{
    if (!DataLoaded())
        return u"ERR#Not Loaded"_s;
    QStringList lines;
    SaveReloadLines(lines);
    QString text = u"OK#"_s + GetReloadDataType() + u'#';
    for (const QString &line : lines)
        text += line + kUnitSep;
    return text;
}

// The old rows go before the header is checked, so a refused reply leaves the table empty and not
// loaded.
void TWObject::SetReloadData(QStringView Value)
{
    Clear();
    if (!IsReplyOKFor(Value, GetReloadDataType()))
        return;
    // The payload is taken whole from the third piece on, because "#" is not escaped in the lines
    // and may occur in the data.
    const QString rest = PiecesFrom(Value, u"#", 3);
    QStringList lines = rest.split(kUnitSep);
    // Each line was closed by a separator, so splitting "a", 0x1F, "b", 0x1F gives a third, empty
    // piece that isn't a line.
    if (rest.endsWith(kUnitSep))
        lines.removeLast();
    LoadReloadLines(lines);
    SetDataLoaded(true, idaAfterSetData, {});
}

void TWObject::Clear()
{
    TWObjectBase::Clear();
    FStrLst.clear();
    m_index.clear();
}

void TWObject::PushReloadLine(QStringList &lines, QStringView text)
{
    lines << EncodeDollarHexSet(text, reloadLineSet());
}

// Takes lines from the front, so they must be read in the order they were pushed. When the lines
// run out the text becomes empty, and a shorter reply still loads.
void TWObject::PopReloadLine(QStringList &lines, QString &text)
{
    if (lines.isEmpty()) {
        text.clear();
        return;
    }
    text = DecodeDollarHex(lines.takeFirst());
}

// Writes all rows as a single line. An override that pushes more lines needs a LoadReloadLines
// that pops them in the same order.
void TWObject::SaveReloadLines(QStringList &lines) const
{
    PushReloadLine(lines, EntriesCommaText());
}

void TWObject::LoadReloadLines(QStringList &lines)
{
    QString line;
    PopReloadLine(lines, line);
    SetEntriesCommaText(line);
}

QString TWObject::EntriesCommaText() const
{
    TStringList list;
    for (const auto &[id, value] : FStrLst)
        list.Add(id + kUnitSep + value);
    return list.CommaText();
}

void TWObject::SetEntriesCommaText(QStringView text)
{
    FStrLst.clear();
    m_index.clear();
    TStringList list;
    list.SetCommaText(text);
    FStrLst.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        const QString entry = list.Get(i);
        // Splits at the first separator, so a value may contain further ones; an entry without one
        // becomes an id with an empty value.
        const qsizetype sep = entry.indexOf(kUnitSep);
        if (sep < 0)
            AppendEntry(entry, {});
        else
            AppendEntry(entry.left(sep), entry.mid(sep + 1));
    }
}

// Makes no duplicate check: a repeated id gets a row of its own.
int TWObject::AppendEntry(const QString &id, const QString &value)
{
    const int index = int(FStrLst.size());
    FStrLst.emplace_back(id, value);
    m_index.add(id, index);
    return index;
}

// The caller must have checked the index. The id stays as it is, so the index of ids remains
// valid.
void TWObject::SetEntryValue(int index, const QString &value)
{
    FStrLst[size_t(index)].second = value;
}

// Needed after a removal, which shifts the later rows down by one and leaves their stored
// positions wrong.
void TWObject::rebuildIndex()
{
    m_index.clear();
    for (int i = 0; i < int(FStrLst.size()); ++i)
        m_index.add(FStrLst[size_t(i)].first, i);
}

int TWObject::XCount() const
{
    return int(FStrLst.size());
}

bool TWObject::IsIndexOK(int index) const
{
    return index >= 0 && index < XCount();
}

int TWObject::XGet_Index_FromID(QStringView id) const
{
    return m_index.find(id);
}

QString TWObject::XGet_ID_FromIndex(int index) const
{
    return IsIndexOK(index) ? FStrLst[size_t(index)].first : QString();
}

bool TWObject::XExists(QStringView id) const
{
    return IsIndexOK(XGet_Index_FromID(id));
}

QString TWObject::XGet(QStringView id, QStringView fDefValue) const
{
    const int i = XGet_Index_FromID(id);
    return i >= 0 ? FStrLst[size_t(i)].second : fDefValue.toString();
}

QString TWObject::XGetByIndex(int i, QStringView fDefValue) const
{
    return IsIndexOK(i) ? FStrLst[size_t(i)].second : fDefValue.toString();
}

bool TWObject::XSetByIndex(int i, const QString &value)
{
    if (!IsIndexOK(i))
        return false;
    const bool changed = FStrLst[size_t(i)].second != value;
    SetEntryValue(i, value);
    // The event is sent even if the same value was written; the idaoRecordChanged option tells a
    // real change from a rewrite.
    DoRecordUpdate(changed ? TInitDataAfterOpts(idaoRecordChanged) : TInitDataAfterOpts());
    return true;
}

bool TWObject::XDeleteByIndex(int i)
{
    if (!IsIndexOK(i))
        return false;
    FStrLst.erase(FStrLst.begin() + i);
    rebuildIndex();
    DoRecordUpdate(idaoRecordChanged);
    return true;
}

void TWObject::DoRecordUpdate(TInitDataAfterOpts fInitAfterOpts)
{
    DoAfterUpdate(idaRecordUpdate, fInitAfterOpts);
}

// Leaves data untouched when the id is not found.
TGetItemDataRes TWObject::GetItemData(QStringView id, QString &data) const
{
    if (!XExists(id))
        return gidrItemNotFound;
    data = XGet(id, {});
    return gidrOK;
}

// Copies through the reload text, so whatever overrides of the save and load methods add is
// carried along. A null source or one of another class leaves this table empty.
void TWObject::Assign(const TWObject *Source)
{
    Clear();
    if (Source && Source->ClassName().compare(ClassName(), Qt::CaseInsensitive) == 0)
        SetReloadData(Source->ReloadData());
}

// Returns true if the reply filled the table. Skipped and excluded kinds return false before
// anything is sent, which lets the caller turn to a query.
bool TWObject::ReloadByDataCmd(bool fSkip)
{
    if (fSkip)
        return false;
    switch (fReloadDataType) {
    case rdtUnknown:
    case rdtWShedule:
    case rdtEAN:
    case rdtWMacro:
        return false;
    default:
        break;
    }
    bool result = false;
    try {
        // The last text names the expected data format, the same one SetReloadData looks for in
        // the reply's header.
        const QString reply = AppModuleSendCMDRes(fCDBConOrAppModule, u"GETRELOADDATA",
                                                  ReloadTypeName(fReloadDataType),
                                                  GetReloadDataType(), false, -1, true);
        SetReloadData(reply);
        result = DataLoaded();
    } catch (const std::exception &e) {
        // An exception counts as a failed reload and goes no further than the log, so the caller's
        // fallback still runs.
        Log(fCDBConOrAppModule, 0, ExceptionText(u"ReloadBase Error", e));
        result = false;
    }
    if (CompatSwitch(ccReloadClearsErrors)) {
        // The code hides the session's errors of a reload; they still reach the log.
        TErr *err = AppModuleErrLink(fCDBConOrAppModule);
        if (err && err->IsError())
            Log(fCDBConOrAppModule, err->XLastError(),
                u"ReloadBase cleared error: "_s + err->EStr());
        if (err)
            err->ClearError();
    }
    // Drops rows that a reload broken off midway may have left, so a following query starts from
    // an empty table.
    if (!result)
        Clear();
    return result;
}
