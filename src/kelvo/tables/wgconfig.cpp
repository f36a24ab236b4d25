/*
 * Keeps the configuration values of the PARAMS and CONFIG tables in memory under one combined key,
 * reads them as typed values and writes changes back through server commands. Three side lists run
 * beside the main table: the source table of a key, its encoded blob, and the key behind a
 * parameter number. A load fills all four and then derives the rounding modes, tax bits and option
 * flags from the values. A writer changes the value in memory, optionally sends it to the server,
 * and then derives again just what depends on the changed id.
 */
#include "kelvo/tables/wgconfig.h"

#include "framework/formats/taxcalc.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/compatcodes.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/formatbase.h"
#include "framework/text/seplists.h"
#include "kelvo/tables/xmlrows_p.h"
#include "platform/rtlstrings.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The ASCII unit separator divides name and value in the side lists, so printable characters in a
// key, "=" included, do not split an entry.
constexpr QChar kUnitSep = QChar(0x1F);

void initList(TStringListQZ &list)
{
    list.SetNameValueSeparator(kUnitSep);
}

// "True" in any case or a non-zero number.
bool platformTextToBool(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double n = t.toDouble(&ok);
    return ok && n != 0;
}

} // namespace

// Reads an optional sign and then decimal digits, or hexadecimal ones after "$", "x" or "0x":
// "-$1F" gives -31. Leading spaces are skipped, but any other stray character, a trailing space
// included, makes it fail. On failure value is left untouched, and a sign or prefix without digits
// is a failure too.
bool ConfigTextToInt64(QStringView text, int64_t &value)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int base = 10;
    if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' &&
               (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return false;
    // The magnitude may reach 2^63 for the most negative number.
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int d = hexDigitValue(text[i]);
        if (d < 0 || d >= base)
            return false;
        // Tested before multiplying, so the magnitude cannot wrap around. For 9223372036854775808
        // the last step compares 922337203685477580 with (limit - 8) / 10: without a sign that is
        // ...579 and the text is refused, with a minus the limit is one higher, the quotient is
        // ...580 and it passes.
        if (magnitude > (limit - uint64_t(d)) / uint64_t(base))
            return false;
        magnitude = magnitude * uint64_t(base) + uint64_t(d);
    }
    // The negation is done on the unsigned number, since 2^63 has no positive int64_t counterpart
    // that could be negated.
    value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

// The separators have to be set before anything is added, because entries are joined and looked up
// with them.
TWGConfig::TWGConfig(ObjectRef aSender) : TWObject(aSender)
{
    fReloadDataType = rdtWGConfig;
    initList(FStrLstTypes);
    initList(FStrLstBlob);
    initList(FStrLstParamID);
}

// "EET" with "SYSOPTIONS" gives "EET-SYSOPTIONS"; an empty subid gives the bare id. ReloadSQL
// builds the same form with I002||'-'||I003 to match CONFIG rows against PARAMS, so the two have
// to change together.
QString TWGConfig::ConfigKey(QStringView id, QStringView subid)
{
    return subid.isEmpty() ? id.toString() : id.toString() + u'-' + subid.toString();
}

QString TWGConfig::ReloadSQL()
{
    // PARAMS wins over CONFIG: a CONFIG row is left out when a PARAMS row has the same combined
    // key. The column aliases are the field names loadFromRows asks for, and the type letter later
    // decides which table an update names.
    return u"select     I002 as id , I003 as subid , I005 as data , null as blobdata , I004 as "
           "descr , 'P' as type , I001 as paramnr  from PARAMS\r\nunion all \r\nselect     I001 "
           "as id , null as subid , I002 as data , I003 as blobdata , I004 as descr , 'C' as "
           "type , null as paramnr   from CONFIG tc \r\n       where not exists (select first 1 "
           "tp.I001 from PARAMS tp where tc.I001=tp.I002||coalesce('-'||tp.I003,'')) order by "
           "1;"_s;
}

// ---- readers

bool TWGConfig::XExist(QStringView id, QStringView subid) const
{
    return XExists(ConfigKey(id, subid));
}

QString TWGConfig::Get(QStringView id, QStringView subid) const
{
    return XGet(ConfigKey(id, subid), {});
}

QString TWGConfig::GetDef(QStringView id, QStringView subid, QStringView fDefValue) const
{
    return XGet(ConfigKey(id, subid), fDefValue);
}

// The result tells a missing entry from one that is present but empty, which the text alone
// cannot.
bool TWGConfig::Get(QStringView id, QStringView subid, QString &text) const
{
    text = Get(id, subid);
    return XExist(id, subid);
}

bool TWGConfig::GetDef(QStringView id, QStringView subid, QString &text,
                       QStringView fDefValue) const
{
    text = GetDef(id, subid, fDefValue);
    return XExist(id, subid);
}

// An existing entry is returned even when it is empty. With SaveValueIfNotExist a read can write:
// the default is stored and sent to the server, and a failed send is not reported.
QString TWGConfig::GetEx(QStringView id, QStringView subid, QStringView defaultValue,
                         bool SaveValueIfNotExist)
{
    if (XExist(id, subid))
        return Get(id, subid);
    if (SaveValueIfNotExist)
        SetData(id, subid, defaultValue);
    return defaultValue.toString();
}

int32_t TWGConfig::GetAsInteger(QStringView id, QStringView subid, int32_t fDefValue) const
{
    int64_t v = 0;
    // Parsed as 64 bits and range checked afterwards, so "3000000000" yields the default and not a
    // truncated number.
    if (!ConfigTextToInt64(Get(id, subid), v) || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max())
        return fDefValue;
    return int32_t(v);
}

int64_t TWGConfig::GetAsInt64(QStringView id, QStringView subid, int64_t fDefValue) const
{
    int64_t v = 0;
    return ConfigTextToInt64(Get(id, subid), v) ? v : fDefValue;
}

uint32_t TWGConfig::GetAsCardinal(QStringView id, QStringView subid, uint32_t fDefValue) const
{
    int64_t v = 0;
    // The upper bound is the largest 32-bit unsigned number, so "$FFFFFFFF" is accepted and "-1"
    // gives the default.
    if (!ConfigTextToInt64(Get(id, subid), v) || v < 0 || v > 4294967295LL)
        return fDefValue;
    return uint32_t(v);
}

long double TWGConfig::GetAsExtended(QStringView id, QStringView subid, long double fDefValue) const
{
    return StrToFloatLooseDef(Get(id, subid), fDefValue);
}

bool TWGConfig::GetAsBool(QStringView id, QStringView subid, bool fDefValue) const
{
    return TextToBoolDef(Get(id, subid), fDefValue);
}

// The default covers only a key absent from the main table, not an entry whose blob is empty. The
// list holds blobs in encoded form, hence the decoding.
QString TWGConfig::GetBlobDataDef(QStringView id, QStringView subid, QStringView fDefValue) const
{
    const QString key = ConfigKey(id, subid);
    if (!XExists(key))
        return fDefValue.toString();
    return DecodeDollarHex(FStrLstBlob.GetValue(key));
}

bool TWGConfig::CheckOptionWGCf(QStringView opt, QStringView id, QStringView subid) const
{
    return ItemInSepList(opt, Get(id, subid));
}

// Turns a parameter number back into the parts of its key: "EET-SYSOPTIONS" gives id "EET" and
// subid "SYSOPTIONS". For an unknown number it returns false and leaves both outputs untouched.
bool TWGConfig::IDFromParamNr(QStringView paramnr, QString &id, QString &subid) const
{
    const int i = FStrLstParamID.IndexOfName(paramnr);
    if (i < 0)
        return false;
    const QString key = FStrLstParamID.GetValueFromIndex(i);
    const qsizetype dash = key.indexOf(u'-');
    id = dash < 0 ? key : key.left(dash);
    subid = dash < 0 ? QString() : key.mid(dash + 1).section(u'-', 0, 0);
    return true;
}

QString TWGConfig::IDToParamNr(QStringView id, QStringView subid) const
{
    const QString key = ConfigKey(id, subid);
    QString found;
    // The list is named by parameter number, so finding a key means scanning its values. The scan
    // does not stop at a hit: if several numbers share a key, the last one is returned.
    for (int i = 0; i < FStrLstParamID.Count(); ++i) {
        if (FStrLstParamID.GetValueFromIndex(i).compare(key, Qt::CaseInsensitive) == 0)
            found = FStrLstParamID.GetName(i);
    }
    return found;
}

QString TWGConfig::GetParamDef(QStringView paramnr, QStringView fDefValue) const
{
    const int i = FStrLstParamID.IndexOfName(paramnr);
    return i < 0 ? fDefValue.toString() : XGet(FStrLstParamID.GetValueFromIndex(i), fDefValue);
}

QString TWGConfig::GetPriceLevelGenAct(QStringView fnodeid) const
{
    // With the global flag the subid is empty and all nodes share one value. SetPriceLevelGenAct
    // chooses the key in the same way, otherwise a written level would not be found here.
    return Get(u"PRICELEVEL_ACT", bGPriceLevelIsGlobal ? QStringView() : fnodeid);
}

QString TWGConfig::EETGetSysOptionsBoth() const
{
    QString list = Get(u"EET", u"SYSOPTIONS");
    AddUniqueItems(Get(u"EET", u"SYSOPTIONSSVC"), list);
    return list;
}

// Company ids run from 1 to 8. A missing entry gives "1" without being stored, while a stored
// value outside the range, such as "9", is overwritten with "1" here and on the server, so this
// read can write.
QString TWGConfig::GetActCompanyID(QStringView fnodeid)
{
    const QString id = GetDef(u"COMPANYID_ACT", fnodeid, u"1");
    int64_t n = 0;
    if (ConfigTextToInt64(id, n) && n >= 1 && n <= 8)
        return id;
    SetData(u"COMPANYID_ACT", fnodeid, u"1");
    return u"1"_s;
}

void TWGConfig::GetActCompanyID(QStringView fnodeid, QString &id)
{
    id = GetActCompanyID(fnodeid);
}

// Moves a date range to the configured start of day; the times of day passed in are dropped. With
// a shift of 06:00, a range from the 10th to the 10th becomes the 10th 06:00 to the 11th 06:00.
// When the shift is disabled the range is either left alone or, with fChangeTimeIfDisabled, set to
// midnight.
void TWGConfig::StatTestTimeShift(TDateTime &dttmod, TDateTime &dttmdo,
                                  bool fChangeTimeIfDisabled) const
{
    const bool enabled = platformTextToBool(GetDef(u"STATTIMESHIFT", u"ENABLED", {}));
    if (!enabled && !fChangeTimeIfDisabled)
        return;
    const TDateTime shift =
        enabled ? TimeOf(TimeTextOnDate(GetDef(u"STATTIMESHIFT", {}, {}), 2, 0)) : 0;
    dttmod = DateOf(dttmod) + shift;
    dttmdo = DateOf(dttmdo) + shift;
    // Keeps the range from being empty or reversed; adding 1 to a TDateTime is one day.
    if (dttmod >= dttmdo)
        dttmdo = dttmod + 1;
}

// Tells whether a job is due by the time stamp stored under the key. fOlderThan counts in days, so
// 0.5 means more than twelve hours ago; a negative value means the stamp lies on an earlier
// calendar day. With fUpdateIfTrue the stamp is renewed before the caller does its work, so a job
// that then fails is not due again at once.
bool TWGConfig::TestLastDtDoIt(QStringView id, QStringView subid, TDateTime fOlderThan,
                               bool fUpdateIfTrue)
{
    const TDateTime last = CompactToDateTimeKind(Get(id, subid), 2, true);
    const bool result = fOlderThan >= 0 ? last < Now() - fOlderThan : DateOf(last) < Date();
    if (result && fUpdateIfTrue)
        SetData(id, subid, NowToCompactText());
    return result;
}

// ---- writers

bool TWGConfig::writeValue(const QString &key, QStringView data)
{
    const int i = XGet_Index_FromID(key);
    if (i < 0) {
        AppendEntry(key, data.toString());
        return true;
    }
    const bool changed = XGetByIndex(i, {}) != data;
    SetEntryValue(i, data.toString());
    return changed;
}

bool TWGConfig::sendConfig(QStringView inal, QStringView tab, const QString &par) const
{
    // Any reply other than exactly "OK" counts as a failure.
    return SendCMDResWO(inal, tab, par) == u"OK";
}

// Changes existing entries only; a missing key returns false and nothing is sent. The value in
// memory changes before the server is asked and stays changed when the server refuses, so the
// result speaks for the server alone and changed for the memory.
bool TWGConfig::UpdateConfigData(QStringView id, QStringView subid, bool fSendUpdateToServer,
                                 bool &changed, QStringView data)
{
    const QString key = ConfigKey(id, subid);
    changed = false;
    if (!XExists(key))
        return false;
    changed = writeValue(key, data);
    bool result = true;
    if (fSendUpdateToServer) {
        const QString par = EncodeDollarHexSafe(id) + u'#' + EncodeDollarHexSafe(subid) + u'#' +
                            EncodeDollarHexSafe(data) + u'#';
        // Entries loaded from PARAMS carry "P"; the others are updated in CONFIG.
        const bool isParam = FStrLstTypes.GetValue(key) == u"P";
        result = sendConfig(u"SETCONFIG", isParam ? u"PARAMS" : u"CONFIG", par);
    }
    // Has to follow writeValue, because the derived settings are read back from the stored values.
    // It runs for an unchanged value too, only without the idaoRecordChanged option.
    ParseConfigValues(idaRecordUpdate,
                      changed ? TInitDataAfterOpts(idaoRecordChanged) : TInitDataAfterOpts(), id,
                      subid);
    return result;
}

// Changes or adds an entry and always addresses CONFIG. SetData therefore comes here only for keys
// that do not exist yet and leaves existing ones to UpdateConfigData, which respects their source
// table.
bool TWGConfig::SetOrAddOnlyConfigDataEx(QStringView id, QStringView subid, QStringView data,
                                         bool &changed, QStringView note, QStringView blobdata,
                                         bool fSendUpdateToServer)
{
    const QString key = ConfigKey(id, subid);
    bool result = true;
    if (fSendUpdateToServer) {
        QString par = EncodeDollarHexSafe(id) + u'#' + EncodeDollarHexSafe(subid) + u'#' +
                      EncodeDollarHexSafe(data) + u'#' + EncodeDollarHexSafe(note);
        if (!blobdata.isEmpty())
            par += u'#' + EncodeDollarHexSafe(blobdata);
        // The key's existence is asked before writeValue adds it below; the other way round, a new
        // key would go out as SETCONFIG and not as INSCONFIG.
        result = sendConfig(XExists(key) ? u"SETCONFIG" : u"INSCONFIG", u"CONFIG", par);
    }
    // An empty value is kept as such, as the server keeps it.
    changed = writeValue(key, data);
    // An empty blob means "leave it alone": the stored blob stays and none is sent. A blob that
    // differs sets changed even if the value itself is the same.
    if (!blobdata.isEmpty()) {
        const QString blob = EncodeDollarHexSafe(blobdata);
        if (FStrLstBlob.GetValue(key) != blob)
            changed = true;
        FStrLstBlob.SetValue(key, blob);
    }
    // Marks the entry as a CONFIG row, so a later UpdateConfigData names the right table.
    FStrLstTypes.SetValue(key, u"C");
    ParseConfigValues(idaRecordUpdate,
                      changed ? TInitDataAfterOpts(idaoRecordChanged) : TInitDataAfterOpts(), id,
                      subid);
    return result;
}

bool TWGConfig::SetData(QStringView id, QStringView subid, QStringView data, bool &changed,
                        bool fSendUpdateToServer)
{
    if (XExist(id, subid))
        return UpdateConfigData(id, subid, fSendUpdateToServer, changed, data);
    return SetOrAddOnlyConfigDataEx(id, subid, data, changed, {}, {}, fSendUpdateToServer);
}

bool TWGConfig::SetData(QStringView id, QStringView subid, QStringView data)
{
    bool changed = false;
    return SetData(id, subid, data, changed, true);
}

bool TWGConfig::SetParam(QStringView paramnr, QStringView data, bool fSendUpdateToServer)
{
    QString id, subid;
    if (!IDFromParamNr(paramnr, id, subid))
        return false;
    bool changed = false;
    return UpdateConfigData(id, subid, fSendUpdateToServer, changed, data);
}

bool TWGConfig::ChangeParamOpts(QStringView paramnr, QStringView chgOpts)
{
    QString id, subid;
    if (!IDFromParamNr(paramnr, id, subid))
        return false;
    const QString before = Get(id, subid);
    const QString after = ApplyListSpecTo(chgOpts, before);
    // A list the change specification leaves as it was needs no server command and counts as
    // success.
    if (after == before)
        return true;
    bool changed = false;
    return UpdateConfigData(id, subid, true, changed, after);
}

bool TWGConfig::ChangeConfigOpts(QStringView id, QStringView subid, QStringView chgOpts)
{
    const QString before = Get(id, subid);
    const QString after = ApplyListSpecTo(chgOpts, before);
    if (after == before)
        return true;
    // SetData creates the entry when it is missing, unlike ChangeOptionsWGCf, which returns false
    // for an unknown key.
    return SetData(id, subid, after);
}

bool TWGConfig::SetOptionWGCf(QStringView opt, QStringView id, QStringView subid)
{
    QString list = Get(id, subid);
    AddUniqueItems(opt, list);
    return SetData(id, subid, list);
}

// Goes through UpdateConfigData, so removing an option never creates an entry: for an unknown key
// it returns false. SetOptionWGCf, in contrast, adds the missing entry.
bool TWGConfig::ReSetOptionWGCf(QStringView opt, QStringView id, QStringView subid)
{
    QString list = Get(id, subid);
    RemoveItems(opt, list);
    bool changed = false;
    return UpdateConfigData(id, subid, true, changed, list);
}

bool TWGConfig::ChangeOptionsWGCf(QStringView opt, QStringView id, QStringView subid)
{
    bool changed = false;
    return UpdateConfigData(id, subid, true, changed, ApplyListSpecTo(opt, Get(id, subid)));
}

bool TWGConfig::SetPriceLevelGenAct(QStringView fnodeid, QStringView pricelevel)
{
    return SetData(u"PRICELEVEL_ACT", bGPriceLevelIsGlobal ? QStringView() : fnodeid, pricelevel);
}

// ---- derived values

void TWGConfig::ParseConfigValues(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts,
                                  QStringView id, QStringView)
{
    // An empty id, as passed after a load, runs all the rules; otherwise only the rule of the
    // changed id runs. The subid is ignored, so a change to one ROUNDTYPE entry reads all four
    // rounding modes again.
    const auto rule = [&](QStringView name) {
        return id.isEmpty() || id.compare(name, Qt::CaseInsensitive) == 0;
    };
    // Comes first because the tax rules further down ask CompatSwitch about these codes.
    if (rule(u"COMPATIBILITY"))
        SetCompatibilityCodes(Get(u"COMPATIBILITY", {}), 1);
    if (rule(u"SHEDULERSTARTDELAY"))
        fShedulerStartMinuteDelay = GetAsInteger(u"SHEDULERSTARTDELAY", {}, 30);
    if (rule(u"ROUNDTYPE")) {
        SetTaxAmountRoundMode(TextToRoundMode(Get(u"ROUNDTYPE", u"TAX"), 1));
        SetTaxCoefRoundMode(TextToRoundMode(Get(u"ROUNDTYPE", u"TAXKOEF"), 1));
        SetSumRoundMode(TextToRoundMode(Get(u"ROUNDTYPE", u"SUMA"), 1));
        SetPriceRoundMode(TextToRoundMode(Get(u"ROUNDTYPE", u"PRICE"), 1));
    }
    if (rule(u"PLUTAREFIELD"))
        fPluTareField = Get(u"PLUTAREFIELD", {});
    // On a full pass it keeps the TAX_OPT rule from overwriting bits that TAXSETTINGS has just
    // set.
    bool taxBitsSet = false;
    if (rule(u"TAXSETTINGS")) {
        SetTaxOptionBits(0);
        const QString list = Get(u"TAXSETTINGS", {}).trimmed();
        // With cc_6a1 on, only option "3" of the list counts and the bits stay 0. Otherwise the
        // list is turned into bits only if it contains option "4".
        if (CompatSwitch(cc_6a1)) {
            SetTaxCoefUnrounded(ItemInSepList(u"3", list));
        } else if (ItemInSepList(u"4", list)) {
            SetTaxOptionBits(OptionBitsFromList(list));
            taxBitsSet = true;
        }
    }
    if (rule(u"TAX_OPT") && !taxBitsSet) {
        // The two switches add up: cc_6a8 alone gives 8, both give 24. The option "dph2018"
        // replaces that sum with 37 and does not add to it.
        uint8_t bits = 0;
        if (CompatSwitch(cc_6a8))
            bits = 8;
        if (CompatSwitch(cc_6a9))
            bits += 16;
        if (ItemInSepList(u"dph2018", Get(u"TAX_OPT", {})))
            bits = 37;
        SetTaxOptionBits(bits);
    }
    if (rule(u"CLIENTCOMMONPAR")) {
        bGPriceLevelIsGlobal = CheckOptionWGCf(u"9", u"CLIENTCOMMONPAR", {});
        bItemsToDBImmediatelly = CheckOptionWGCf(u"b", u"CLIENTCOMMONPAR", {});
        bPar134_c_ManagerQuestion = CheckOptionWGCf(u"c", u"CLIENTCOMMONPAR", {});
    }
    if (rule(u"STOCKTYPE"))
        bAllowStoreOnBillItems = CheckOptionWGCf(u"5", u"STOCKTYPE", {});
    if (rule(u"STOCKPARAM")) {
        bPar126_5_NoZeroStore = CheckOptionWGCf(u"5", u"STOCKPARAM", {});
        bPar126_7_NoZeroCalc = CheckOptionWGCf(u"7", u"STOCKPARAM", {});
    }
    if (rule(u"HOLD_AUTOUSER"))
        bPar131_1_AutoHoldEnabled = CheckOptionWGCf(u"1", u"HOLD_AUTOUSER", {});
    if (rule(u"SERVEROPTIONS2"))
        bPar148_4_AutoFidaReport = CheckOptionWGCf(u"4", u"SERVEROPTIONS2", {});
    // Announced last, so that whoever reacts to the update finds the derived settings already
    // renewed.
    if (fInitAfter == idaRecordUpdate)
        DoRecordUpdate(fInitAfterOpts);
}

// ---- table operations

void TWGConfig::InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts)
{
    // After a load SetDataLoaded announces the update itself.
    ParseConfigValues(fInitAfter == idaRecordUpdate ? idaAfterSetData : fInitAfter, fInitAfterOpts,
                      {}, {});
}

void TWGConfig::Clear()
{
    TWObject::Clear();
    FStrLstTypes.Clear();
    FStrLstBlob.Clear();
    FStrLstParamID.Clear();
    // The same default the SHEDULERSTARTDELAY rule uses when the entry is missing or not a number.
    fShedulerStartMinuteDelay = 30;
    bGPriceLevelIsGlobal = false;
    bAllowStoreOnBillItems = false;
    bItemsToDBImmediatelly = false;
    bPar126_5_NoZeroStore = false;
    bPar126_7_NoZeroCalc = false;
    bPar131_1_AutoHoldEnabled = false;
    bPar134_c_ManagerQuestion = false;
    bPar148_4_AutoFidaReport = false;
}

// The base class writes its lines first, then come types, blobs and parameter numbers.
// LoadReloadLines takes them in the same order, so a list added here needs its place there too.
void TWGConfig::SaveReloadLines(QStringList &lines) const
{
    TWObject::SaveReloadLines(lines);
    PushReloadLine(lines, FStrLstTypes.CommaText());
    PushReloadLine(lines, FStrLstBlob.CommaText());
    PushReloadLine(lines, FStrLstParamID.CommaText());
}

void TWGConfig::LoadReloadLines(QStringList &lines)
{
    TWObject::LoadReloadLines(lines);
    for (TStringListQZ *list : {&FStrLstTypes, &FStrLstBlob, &FStrLstParamID}) {
        QString line;
        PopReloadLine(lines, line);
        list->SetCommaText(line);
    }
}

// When ReloadByDataCmd reports success the table's own query is skipped. An empty reply to that
// query ends the reload without SetDataLoaded.
void TWGConfig::XSrvReload(TReloadMode fReloadMode, bool fShowProgress)
{
    TWObjectBase::XSrvReload(fReloadMode, fShowProgress);
    if (ReloadByDataCmd(fReloadMode != rmServerDataCmd))
        return;
    const QString reply = RunQueryResWO(ReloadSQL(), gxtXmlHTMLEntEncode, {});
    if (reply.isEmpty())
        return;
    loadFromRows(reply);
}

void TWGConfig::loadFromRows(const QString &reply)
{
    using detail::rowFieldText;
    // The reply is a run of rows without a common root, so it is wrapped in one "cfg" element to
    // be parsed as a single XML document.
    const bool parsed =
        detail::forEachXMLRow(XMLTagRawShort(u"cfg", reply), [this](const TALXMLNode &row) {
            const QString key = ConfigKey(rowFieldText(row, u"id"), rowFieldText(row, u"subid"));
            AppendEntry(key, rowFieldText(row, u"data"));
            // Stored encoded, the form GetBlobDataDef decodes and SetOrAddOnlyConfigDataEx
            // compares with.
            FStrLstBlob.Add(FStrLstBlob.JoinNameValue(
                key, EncodeDollarHexSafe(rowFieldText(row, u"blobdata"))));
            FStrLstTypes.Add(FStrLstTypes.JoinNameValue(key, rowFieldText(row, u"type")));
            const QString paramnr = rowFieldText(row, u"paramnr");
            // CONFIG rows are selected with a null number, so only entries from PARAMS can be
            // found by parameter number.
            if (!paramnr.isEmpty())
                FStrLstParamID.Add(FStrLstParamID.JoinNameValue(paramnr, key));
        });
    // The table is marked as loaded only after the rows were parsed, and the settings are derived
    // from that step, when all lists are filled.
    if (parsed)
        SetDataLoaded(true, idaAfterReLoad, {});
}
