/*
 * Loads users, units and registered rights with three queries and decides from them what the
 * active user may do. SetActUser turns the rights text of the user's group into the active list;
 * IsAllow then consults that list, the registered rights and their defaults, going from the exact
 * name to wider ones. Full rights cut this short with a yes. The name/value lists use the 0x1F
 * separator, so rights text written with = is converted first. The active list is built from the
 * loaded rows, so a reload that keeps the user sets it again at the end.
 */
#include "kelvo/tables/wpermits.h"

#include "framework/base/log.h"
#include "framework/formats/sqlbuilders.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/compatcodes.h"
#include "framework/text/pieces.h"
#include "framework/text/sqltext.h"
#include "kelvo/server/appuserdata.h"
#include "kelvo/tables/xmlrows_p.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar kUnitSep = QChar(0x1F);

QString sqlText(QStringView value)
{
    return VariantToSQLText(QVariant(value.toString()), false, false, -1, false, false);
}

bool isDecision(QStringView v)
{
    return v == u"+" || v == u"-";
}

} // namespace

// The filters exclude one another: fSuperOnly wins over code, code over group, and with none of
// them no row is filtered out. Despite its name, group is compared with I003 and I007; the link to
// the GRP row goes through I004.
void PrcSelectSQL(QStringView table, QStringView group, QStringView code, QString &sql,
                  bool fSuperOnly)
{
    const QString superId = sqlText(SuperUserSettings().UserID);
    QString where;
    if (fSuperOnly)
        where = u"WHERE PRC.I001="_s + superId;
    else if (!code.isEmpty())
        where = u"WHERE PRC.I007="_s + sqlText(code) + u" AND PRC.I001<>"_s + superId;
    else if (!group.isEmpty())
        where = u"WHERE ((PRC.I003="_s + sqlText(group) + u") "_s + u" OR "_s + u"(PRC.I007="_s +
                sqlText(group) + u")"_s + u")"_s + u" AND PRC.I001<>"_s + superId;
    const QString qualifier = table.isEmpty() ? u"PRC"_s : table.toString();
    // The subquery trims both ids so that padding does not break the match. A user without a group
    // still comes back, with null permits.
    sql = u"SELECT "_s + QualifyFieldName(u"*", qualifier) +
          u", (select GRP.I003 FROM GRP WHERE trim("_s + QualifyFieldName(u"I004", table) +
          u")=trim(GRP.I001)) as "_s + u"permits"_s + u" FROM PRC "_s + where + u' ' +
          u" ORDER BY "_s + QualifyFieldName(u"I001", table) + u';';
}

TWPermits::TWPermits(ObjectRef aSender) : TWObjectXML(aSender)
{
    fReloadDataType = rdtWPermits;
    ReloadSet().SetHWID_DBID(u"I007");
    for (TStringListQZ *list : {&FUnitRights, &FActPermLst, &FDefPerms})
        list->SetNameValueSeparator(kUnitSep);
}

QString TWPermits::UnitsSQL()
{
    // Units sort by I007, then by number: the whole id for S, else the part after the first
    // character, so that A2 comes before A10.
    return u"SELECT I001,I002 FROM UNIT WHERE I002<>'' ORDER BY I007, CAST(case WHEN (I007='S') "
           "THEN I001 ELSE (SUBSTRING(I001 FROM 2 FOR 99)) end as BIGINT);"_s;
}

QString TWPermits::RightsSQL()
{
    return u"SELECT I003,I007 FROM CXDEF WHERE I002='RIGHTSDEF' ORDER BY I008;"_s;
}

// ---- questions

bool TWPermits::XExistsInRights(QStringView fnc) const
{
    // Names with these prefixes count as registered without an entry in FRightsList.
    if (fnc.startsWith(u"FNC_REBATE", Qt::CaseInsensitive) ||
        fnc.startsWith(u"STA_COM", Qt::CaseInsensitive))
        return true;
    return FRightsList.IndexOf(fnc) >= 0;
}

QString TWPermits::actValue(QStringView name) const
{
    const QString v = FActPermLst.GetValue(name);
    // Any text in the active list hides the default, even text that is no decision; a default
    // counts only as + or -.
    if (!v.isEmpty())
        return v;
    const QString d = FDefPerms.GetValue(name);
    return isDecision(d) ? d : QString();
}

// Leaves result untouched when undecided, which lets IsAllow carry its default through several
// calls. A name that is not registered is undecided even if the user's rights text holds a value
// for it.
bool TWPermits::TestRight(QStringView name, bool &result) const
{
    if (!XExistsInRights(name))
        return false;
    const QString v = actValue(name);
    if (!isDecision(v))
        return false;
    result = v == u"+";
    return true;
}

QString TWPermits::groupParamName(QStringView aFncAndPar) const
{
    const QString fnc = PieceGet(aFncAndPar, u"#", 1);
    const QString par = PieceGet(aFncAndPar, u"#", 2);
    if (par.isEmpty())
        return fnc;
    const QString units = FUnitRights.GetValue(par);
    if (units.isEmpty())
        return fnc;
    // The first item the user has an entry for wins. With FNC_PAY#A1 and A1 holding 10,20, an
    // entry FNC_PAY#20 gives that name; without such an entry the bare FNC_PAY is asked.
    for (const QString &item : units.split(u',')) {
        const QString name = fnc + u'#' + item;
        if (!FActPermLst.GetValue(name).isEmpty())
            return name;
    }
    return fnc;
}

bool TWPermits::IsAllow(QStringView aFncAndPar, TIsAllowOptionsBase options) const
{
    // IsAllowOld takes the parameter flag the other way round: true means the name is used as
    // given.
    if (CompatSwitch(cc_1d))
        return IsAllowOld(aFncAndPar, options & iaobJustThisIgnoreParent,
                          !(options & iaobTestGroupParam), options & iaobDefResultTrue);
    if (FFullRights)
        return true;
    bool result = options & iaobDefResultTrue;
    // Names starting with X depend on the single right X and never reach the wider names or *.
    if (aFncAndPar.startsWith(u'X')) {
        TestRight(u"X", result);
        return result;
    }
    const QString name =
        (options & iaobTestGroupParam) ? groupParamName(aFncAndPar) : aFncAndPar.toString();
    // From here the name widens until something decides: FNC_PAY#3, then FNC_PAY, then FNC, then
    // *. With iaobJustThisIgnoreParent only the first is asked.
    if (TestRight(name, result) || (options & iaobJustThisIgnoreParent))
        return result;
    const QString piece = PieceGet(name, u"#", 1);
    if (TestRight(piece, result))
        return result;
    if (TestRight(PieceGet(piece, u"_", 1), result))
        return result;
    TestRight(u"*", result);
    return result;
}

bool TWPermits::IsAllowOld(QStringView fnc, bool fJustThisIgnoreParent, bool ftestWithParams,
                           bool fDefaultResult) const
{
    if (FFullRights)
        return true;
    QString name = ftestWithParams ? fnc.toString() : groupParamName(fnc);
    QString v = actValue(name);
    if (isDecision(v))
        return v == u"+";
    if (fJustThisIgnoreParent)
        return fDefaultResult;
    // Goes straight to the part before the underscore, so FNC_PAY#3 is followed by FNC, without
    // the step to FNC_PAY that IsAllow makes. Registration is not checked on this path.
    name = name.startsWith(u'X') ? u"X"_s : PieceGet(name, u"_", 1);
    v = actValue(name);
    if (isDecision(v))
        return v == u"+";
    if (name == u"X")
        return fDefaultResult;
    v = FActPermLst.GetValue(u"*");
    return isDecision(v) ? v == u"+" : fDefaultResult;
}

QString TWPermits::XIsAllowEx(QStringView aFncAndPar) const
{
    if (FFullRights)
        return u"+"_s;
    if (FActUser.isEmpty())
        return u"-"_s;
    const QString upperText = FActPermLst.Text().toUpper();
    const auto valueOf = [&](const QString &name) {
        const QString v = FActPermLst.GetValue(name);
        // An underscore marks a name that is listed without a value, which GetValue alone cannot
        // tell from an absent one.
        if (v.isEmpty() && upperText.contains(name + kUnitSep))
            return u"_"_s;
        return v;
    };
    const QString fnc = PieceGet(aFncAndPar, u"#", 1).toUpper();
    QString own = valueOf(fnc);
    const QString prefix = valueOf(PieceGet(fnc, u"_", 1));
    // Only a name listed without a value takes over the value of its prefix; an absent name stays
    // empty whatever the prefix holds.
    if (own == u"_" && !prefix.isEmpty() && prefix != u"_")
        own = prefix;
    return own.toUpper();
}

QString TWPermits::XGetUserPermits(QStringView idUser) const
{
    if (idUser == SuperUserSettings().UserID)
        return SuperUserSettings().Permits;
    return XGetField(idUser, u"permits", {});
}

void TWPermits::XGetUserPermits(QStringView idUser, QString &text) const
{
    text = XGetUserPermits(idUser);
}

// ---- active user

void TWPermits::SetActUser(const QString &Value)
{
    // Setting the same user again changes nothing, so new rights text for that user needs a Clear
    // or a change of user in between.
    if (Value == FActUser)
        return;
    // Nobody keeps the rights of the one before.
    FActUser.clear();
    FActPermLst.Clear();
    if (Value.isEmpty()) {
        FActPermLst.SetValue(u"*", u"-");
        FActPermLst.SetValue(u"FNC_USER", u"+");
        return;
    }
    if (!XExists(Value))
        return;
    FActUser = Value;
    QString text = XGetUserPermits(Value);
    text.replace(u',', u'\n').replace(u'=', kUnitSep);
    FActPermLst.SetText(text);
}

void TWPermits::SetFullRights(bool Value)
{
    LogP(fCDBConOrAppModule, 0,
         ClassName() + u" User set FullRights To "_s + (Value ? u"True"_s : u"False"_s));
    FFullRights = Value;
}

// ---- table operations

void TWPermits::Clear()
{
    TWObjectXML::Clear();
    FUnitRights.Clear();
    FActPermLst.Clear();
    FRightsList.Clear();
    FDefPerms.Clear();
    FActUser.clear();
    FFullRights = false;
}

void TWPermits::SaveReloadLines(QStringList &lines) const
{
    TWObjectXML::SaveReloadLines(lines);
    // LoadReloadLines takes the lists back in this order, so a list added here must get the same
    // place there.
    PushReloadLine(lines, FUnitRights.CommaText());
    PushReloadLine(lines, FActPermLst.CommaText());
    PushReloadLine(lines, FRightsList.CommaText());
    PushReloadLine(lines, FDefPerms.CommaText());
}

void TWPermits::LoadReloadLines(QStringList &lines)
{
    TWObjectXML::LoadReloadLines(lines);
    for (TStringList *list : std::initializer_list<TStringList *>{&FUnitRights, &FActPermLst,
                                                                  &FRightsList, &FDefPerms}) {
        QString line;
        PopReloadLine(lines, line);
        list->SetCommaText(line);
    }
}

void TWPermits::XSrvReload(TReloadMode fReloadMode, bool fShowProgress)
{
    XSrvReload(fReloadMode, fShowProgress, {});
}

bool TWPermits::loadRows(const QString &sql, QStringView first, QStringView second,
                         const std::function<void(const QString &, const QString &)> &row)
{
    QString reply;
    if (!RunQueryWO(sql, 0, reply))
        return false;
    // An empty reply is a success without rows; false is left for a failed query or a failed walk
    // through the rows.
    if (reply.isEmpty() || IsEmptyDocXML(reply))
        return true;
    return detail::forEachXMLRow(XMLTagRawShort(u"messages", reply), [&](const TALXMLNode &r) {
        row(detail::rowFieldText(r, first), detail::rowFieldText(r, second));
    });
}

bool TWPermits::loadUsers()
{
    QString sql;
    PrcSelectSQL({}, {}, {}, sql, false);
    QString reply;
    const bool ok = RunQueryWO(sql, 0, reply);
    if (ok)
        LoadFromXMLRows(XMLTagRawShort(u"doc", reply), u"I001", idaAfterReLoad, {}, 0);
    // The built-in super-user replaces a database row of its id.
    const QString superId = SuperUserSettings().UserID;
    // Runs even after a failed query, so the super-user's record is present without the database.
    const int i = XGet_Index_FromID(superId);
    if (i >= 0)
        SetEntryValue(i, DefaultSuperUserRecord());
    else
        AppendEntry(superId, DefaultSuperUserRecord());
    return ok;
}

void TWPermits::XSrvReload(TReloadMode fReloadMode, bool fShowProgress, TWPermRelOpts aWPermRelOpts)
{
    const QString actUser = FActUser;
    // The guard runs on each way out, including the early return below, and so after the rows have
    // been loaded: SetActUser accepts only an id that the table holds. The id is copied beforehand
    // because a reload may clear it.
    const auto restoreUser = qScopeGuard([&] {
        if ((aWPermRelOpts & wprPreserveActUser) && !actUser.isEmpty())
            SetActUser(actUser);
    });
    TWObjectBase::XSrvReload(fReloadMode, fShowProgress);
    if (ReloadByDataCmd(fReloadMode != rmServerDataCmd))
        return;
    bool ok = loadUsers();
    // The load stands to the left of && ok so that it runs even when an earlier one failed. The
    // data is marked as loaded only if all three succeed.
    ok = loadRows(UnitsSQL(), u"I001", u"I002",
                  [&](const QString &unit, const QString &items) {
                      if (!items.isEmpty())
                          FUnitRights.Add(FUnitRights.JoinNameValue(unit, items));
                  }) &&
         ok;
    ok = loadRows(RightsSQL(), u"I003", u"I007",
                  [&](const QString &right, const QString &def) {
                      FRightsList.Add(right);
                      if (!def.isEmpty())
                          FDefPerms.Add(FDefPerms.JoinNameValue(right, def));
                  }) &&
         ok;
    if (ok)
        SetDataLoaded(true, idaAfterReLoad, {});
}
