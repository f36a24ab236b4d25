#include "qzcommand.h"

#include "framework/base/appidentity.h"
#include "framework/base/appkeys.h"
#include "framework/base/commandline.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecontents.h"
#include "framework/base/fileutils.h"
#include "framework/base/log.h"
#include "framework/base/logsecrets.h"
#include "framework/base/machinekey.h"
#include "framework/base/messagerequests.h"
#include "framework/commands/cmdsecrets.h"
#include "framework/formats/conditions.h"
#include "framework/formats/joindata.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/atmacros.h"
#include "framework/text/compatcodes.h"
#include "framework/text/formatbase.h"
#include "framework/text/scrambler.h"
#include "framework/text/seplists.h"
#include "framework/text/shortscan.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <limits>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Nested "@*" commands run on the stack; a deeper nesting is refused.
constexpr int kMaxNesting = 32;
const QString kExceptionTag = u"QZCMD"_s;
// Texts every command line meets, their lengths known beforehand.
constexpr QStringView kFileForm = u"@^";
constexpr QStringView kAppendForm = u"@&";
constexpr QStringView kErrorName = u"ERROR";
constexpr QStringView kResultName = u"RESULT";
const QString kWaitKeyText = u"Stiskni klávesu"_s;

std::mutex &handlersLock()
{
    static std::mutex lock;
    return lock;
}

QHash<QString, TQZCmdGroupHandler> &handlers()
{
    static QHash<QString, TQZCmdGroupHandler> table;
    return table;
}

// Changes with every change of the table, so that a handler kept by an interpreter is known old.
std::atomic<quint64> gHandlersVersion{1};

// Name is of the file form "@^file" (every assignment asks, so compared in place).
bool isFileForm(QStringView name)
{
    return name.size() >= 2 && name[0] == kFileForm[0] && name[1] == kFileForm[1];
}

QStringView dropAt(QStringView name)
{
    return name.startsWith(u'@') ? name.mid(1) : name;
}

// The current command set aside for a nested one and put back however that one ends.
class SavedCommand
{
public:
    explicit SavedCommand(TQZCmdPars *pars) : m_pars(pars) { m_saved.Assign(*pars); }
    ~SavedCommand() { m_pars->Assign(m_saved); }
    SavedCommand(const SavedCommand &) = delete;
    SavedCommand &operator=(const SavedCommand &) = delete;

private:
    TQZCmdPars *m_pars;
    TQZCmdPars m_saved;
};

thread_local int gNesting = 0;

class NestingGuard
{
public:
    NestingGuard() { ++gNesting; }
    ~NestingGuard() { --gNesting; }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
};

} // namespace

void SetQZCmdGroupHandler(QStringView Group, TQZCmdGroupHandler Handler)
{
    const std::lock_guard guard(handlersLock());
    const QString key = Group.toString().toUpper();
    if (Handler)
        handlers().insert(key, std::move(Handler));
    else
        handlers().remove(key);
    ++gHandlersVersion;
}

TQZCmdGroupHandler QZCmdGroupHandler(QStringView Group)
{
    const std::lock_guard guard(handlersLock());
    return handlers().value(Group.toString().toUpper());
}

TQZCommand::TQZCommand(TErr *aErrLink) : TObjectErrLink(aErrLink), fQZCmdDirVarName(u"CMDDIR"_s)
{
    fcmdpars.OnDisplayLog = [this](const QString &text) { DisplayLog(text); };
    SetQZCmdDir(u"");
    Clear();
}

TQZCommand::~TQZCommand() = default;

void TQZCommand::Clear()
{
    fcmdpars.Clear(false);
    SetCommonParams(u"");
    MaxVariablesize = QZCmdDefaultMaxVariablesize;
    fqzcmdVariables.Clear();
}

void TQZCommand::SetCommonParams(QStringView Value)
{
    fCommonParams = Value.toString();
    bool *flags[] = {&fProcFileProcSubFolder, &fProcFileCreateMissing, &fProcFileDoBackup,
                     &fReplaceMissingVars,    &fLogCommands,           &fWaitKeyAfter,
                     &fProcFileShowAllFiles};
    for (int digit = 1; digit <= 7; ++digit)
        *flags[digit - 1] = ItemInSepList(QString::number(digit), fCommonParams);
}

void TQZCommand::SetLogCommands(bool Value)
{
    fLogCommands = Value;
    SetItemsIncludedInPlace(Value, u"5", fCommonParams);
}

void TQZCommand::SetQZCmdDir(QStringView Value)
{
    fQZCmdDir = Value.toString();
    SetVariable(fQZCmdDirVarName, fQZCmdDir);
}

void TQZCommand::FillFromCommandLine()
{
    fcmdpars.FillFromCommandLine();
    QString params;
    if (GetCmdSwitchValue(u"params", params))
        SetCommonParams(params);
}

// ---- Variables

TStringListQZ *TQZCommand::listFor(QStringView name)
{
    if (fExternalParamsLink && fExternalParamsLink->IndexOfName(name) >= 0)
        return fExternalParamsLink;
    return &fqzcmdVariables;
}

const TStringListQZ *TQZCommand::listFor(QStringView name) const
{
    return const_cast<TQZCommand *>(this)->listFor(name);
}

void TQZCommand::SetVariable(QStringView name, QStringView value)
{
    QVariant scratch;
    SetVariableEx(name, value, false, scratch);
}

void TQZCommand::SetVariableEx(QStringView name, QStringView value, bool aAppend,
                               QVariant &CmdResult)
{
    TStringListQZ *list = listFor(name);
    if (isFileForm(name)) {
        writeFileValue(name.mid(2), value, aAppend);
        return;
    }
    name = dropAt(name);
    constexpr QStringView result = u"result";
    const bool isResult =
        name.size() == result.size() && name.compare(result, Qt::CaseInsensitive) == 0;
    // A value set as it stands goes into the list from the view: a text is made for RESULT only.
    if (!aAppend && value.size() <= MaxVariablesize) {
        if (isResult)
            CmdResult = value.toString();
        list->SetValueAt(list->IndexOfNameCached(name, m_writeLookup), name, value);
        return;
    }
    QString text = aAppend ? list->GetValue(name).append(value) : value.toString();
    if (text.size() > MaxVariablesize)
        text.truncate(qMax(MaxVariablesize, 0));
    list->SetValue(name, text);
    if (isResult)
        CmdResult = text;
}

QString TQZCommand::GetVariable(QStringView name) const
{
    return listFor(name)->GetValue(dropAt(name));
}

bool TQZCommand::VariableExists(QStringView name) const
{
    return fqzcmdVariables.IndexOfName(name) >= 0 ||
           (fExternalParamsLink && fExternalParamsLink->IndexOfName(name) >= 0);
}

TStringListQZ *TQZCommand::GetQZCmdVariablesBothList()
{
    // Without external values the list is the variables themselves; every caller only reads.
    if (!fExternalParamsLink || fExternalParamsLink->Count() == 0)
        return &fqzcmdVariables;
    const BothListsSource now{fqzcmdVariables.ContentVersion(), fExternalParamsLink,
                              fExternalParamsLink->ContentVersion(),
                              fVariablesBothLists.ContentVersion()};
    const BothListsSource &was = m_bothSource;
    if (now.own == was.own && now.external == was.external &&
        now.externalContent == was.externalContent && now.merged == was.merged)
        return &fVariablesBothLists;
    if (now.own == was.own && now.external == was.external && now.merged == was.merged &&
        fExternalParamsLink->LayoutVersion() == m_bothExternalLayout && putExternalValues()) {
        m_bothSource = {now.own, now.external, now.externalContent,
                        fVariablesBothLists.ContentVersion()};
        return &fVariablesBothLists;
    }
    fVariablesBothLists.Assign(fqzcmdVariables);
    CopyValuesJoined(fExternalParamsLink, &fVariablesBothLists, false, true);
    // A value with a placeholder may join more than the two lists: merged again each time.
    bool placeholders = false;
    for (int i = 0; i < fExternalParamsLink->Count() && !placeholders; ++i)
        placeholders = fExternalParamsLink->Get(i).contains(u'%');
    m_bothSource = placeholders ? BothListsSource{}
                                : BothListsSource{now.own, now.external, now.externalContent,
                                                  fVariablesBothLists.ContentVersion()};
    notePlacesOfExternalValues();
    return &fVariablesBothLists;
}

void TQZCommand::notePlacesOfExternalValues()
{
    // Where the merge put each external line; kept while the external list keeps its names.
    const TStringListQZ &external = *fExternalParamsLink;
    m_bothExternalLayout = external.LayoutVersion();
    m_bothPlaces.clear();
    const bool plain = !fVariablesBothLists.Sorted() &&
                       external.NameValueSeparator() == fVariablesBothLists.NameValueSeparator();
    for (int i = 0; plain && i < external.Count(); ++i) {
        const QString line = external.Get(i);
        const qsizetype eq = line.indexOf(external.NameValueSeparator());
        const int at = eq > 0 ? fVariablesBothLists.IndexOfName(QStringView(line).first(eq)) : -1;
        if (at < 0)
            break;
        m_bothPlaces.append(at);
    }
    // Each place must hold the last line put there, or the places are not used.
    for (int i = 0; m_bothPlaces.size() == external.Count() && i < external.Count(); ++i) {
        if (m_bothPlaces.indexOf(m_bothPlaces[i], i + 1) < 0 &&
            fVariablesBothLists.Get(m_bothPlaces[i]) != external.Get(i)) {
            m_bothPlaces.clear();
        }
    }
    if (m_bothPlaces.size() != external.Count())
        m_bothPlaces.clear();
}

bool TQZCommand::putExternalValues()
{
    // Only values changed (a loop's counter): each line goes again where the merge put it, as
    // the merge would put it, when no value needs joining.
    const TStringListQZ &external = *fExternalParamsLink;
    if (m_bothPlaces.isEmpty() || m_bothPlaces.size() != external.Count())
        return false;
    for (int i = 0; i < external.Count(); ++i)
        if (external.Get(i).contains(u'%'))
            return false;
    for (int i = 0; i < external.Count(); ++i)
        fVariablesBothLists.Put(m_bothPlaces[i], external.Get(i));
    return true;
}

void TQZCommand::AddVariablesFromXML(QStringView xmldata, bool fClearBefore)
{
    const int options = xcvNameFromAttr | (fClearBefore ? 0 : xcvAppend);
    (void)XMLChildValuesToList(xmldata, &fqzcmdVariables, options, {}, u"name");
}

void TQZCommand::AddVariablesFromList(const TStringList *varlist, bool fClearBefore)
{
    if (fClearBefore)
        fqzcmdVariables.Clear();
    if (varlist)
        CopyValuesJoined(varlist, &fqzcmdVariables, false, true);
}

// ---- Value forms

QString TQZCommand::expandAtVariables(QStringView text)
{
    if (!text.contains(u'@'))
        return text.toString();
    return ExpandAtMacros(text, GetQZCmdVariablesBothList(), atnIdentifiers);
}

QString TQZCommand::evaluateFormula(QStringView formula, bool &IsAddDataTyp, TGetParOptions Options)
{
    TStringListQZ *vars = GetQZCmdVariablesBothList();
    TCalcFormulaOpts opts;
    opts.setFlag(cfoSecretFormula, Options.testFlag(gpoSecret));
    if (CompatSwitch(cc_3a)) {
        const long double marker = std::numeric_limits<long double>::min();
        const long double value = CalcFormulaDef(formula, vars, {}, true, marker, opts);
        if (value != marker)
            return FloatToDataText(value);
        IsAddDataTyp = true;
        return u"0"_s;
    }
    long double value = 0;
    return CalcFormula(formula, value, vars, true, {}, opts) ? FloatToDataText(value) : u"0"_s;
}

QString TQZCommand::readFileValue(QStringView fileName)
{
    // Only regular files: a device or a pipe would never end; bytes past the limit are not read.
    if (!RegularFileExists(fileName))
        return {};
    QString text;
    if (LoadFileToString(fileName, text, qMax(MaxVariablesize, 0)) != 0)
        return {};
    return text;
}

// A file variable not written (a full disk, a folder that takes no new file, a folder of its
// name) is the command's error, naming the file; its old content stays.
void TQZCommand::writeFileValue(QStringView fileName, QStringView value, bool append)
{
    (void)SaveTextToFileErr(fErrLink, value, fileName, append);
}

// The form is read from the text as written; a value put in from a variable is data and is
// never read as a form, so a file or a server reply cannot run commands or read files.
QString TQZCommand::GetDataFromParVarEx(QStringView varnameorfileordata, bool &IsAddDataTyp,
                                        TGetParOptions aGetParOptions)
{
    IsAddDataTyp = false;
    QStringView T = varnameorfileordata;
    if (!fParsAllowVars)
        return T.toString();
    // "@&" appends what follows; repeated prefixes are taken in a loop, not by recursion.
    while (T.startsWith(kAppendForm)) {
        IsAddDataTyp = true;
        T = T.mid(2);
        aGetParOptions.setFlag(gpoNoCalc, false);
    }
    const QString expanded = expandAtVariables(T);
    if (T.startsWith(u'@')) {
        const QChar form = T.size() > 1 ? T[1] : u' ';
        const QStringView R3 = T.mid(qMin<qsizetype>(2, T.size()));
        switch (form.unicode()) {
        case u'*': {
            if (gNesting >= kMaxNesting) {
                if (fErrLink)
                    fErrLink->AddError(this, cErrCodeGenericText,
                                       u"Příliš hluboké vnoření příkazů: "_s + R3.toString(), false,
                                       true);
                return {};
            }
            return VarToTextDef(DoCommandEasy2(this, R3), u"");
        }
        case u'^':
            return readFileValue(expandAtVariables(R3));
        case u'@':
            return expanded.startsWith(u"@@") ? expanded.mid(1) : expanded;
        default:
            return expanded;
        }
    }
    if (!aGetParOptions.testFlag(gpoNoCalc) && T.startsWith(u'=') && expanded.startsWith(u'=') &&
        IsFormulaText(QStringView(expanded).mid(1)))
        return evaluateFormula(QStringView(expanded).mid(1), IsAddDataTyp, aGetParOptions);
    return expanded;
}

QString TQZCommand::GetDataFromParVarEx(const QString &varnameorfileordata, bool &IsAddDataTyp,
                                        TGetParOptions aGetParOptions)
{
    // Every form begins with "@" or "=", and a variable is named after an "@".
    const QString &T = varnameorfileordata;
    if (!fParsAllowVars || (!T.startsWith(u'=') && !ShortHasChar(T, u'@'))) {
        IsAddDataTyp = false;
        return T;
    }
    return GetDataFromParVarEx(QStringView(T), IsAddDataTyp, aGetParOptions);
}

QString TQZCommand::GetDataFromParVar(QStringView text)
{
    bool scratch = false;
    return GetDataFromParVarEx(text, scratch, {});
}

TGetParOptions TQZCommand::parOptions(int index) const
{
    return fcmdpars.IsParSecret(index) ? TGetParOptions(gpoSecret) : TGetParOptions();
}

QString TQZCommand::GetPar(int index)
{
    bool scratch = false;
    // The form is read before any nested command could fill the line again.
    return GetDataFromParVarEx(fcmdpars.CmdParText(index), scratch, parOptions(index));
}

QString TQZCommand::GetParDef(int index, QStringView fDefault, bool fIfEmptyUseDefaultToo,
                              bool fUseNFXValue)
{
    bool scratch = false;
    return GetDataFromParVarEx(
        fcmdpars.GetCmdParDef(index, fDefault, fIfEmptyUseDefaultToo, fUseNFXValue), scratch,
        parOptions(index));
}

QString TQZCommand::ShownPar(int index)
{
    return fcmdpars.IsParSecret(index) ? cLogSecretMask.toString() : GetPar(index);
}

QString TQZCommand::GetParDefStrEasy(int index, QStringView fDefault)
{
    return GetParDef(index, fDefault, false, !fcmdpars.fParOptIntUseConvertedValue);
}

int32_t TQZCommand::GetParIntDef(int parindex, int32_t fDefault)
{
    bool ok = false;
    const int32_t value = GetParDefStrEasy(parindex, u"").trimmed().toInt(&ok);
    return ok ? value : fDefault;
}

bool TQZCommand::GetParBoolDef(int parindex, bool fDefault)
{
    return TextToBoolDef(GetParDefStrEasy(parindex, u""), fDefault);
}

long double TQZCommand::GetParExtendedDef(int parindex, long double fDefault)
{
    return StrToFloatLooseDef(GetParDefStrEasy(parindex, u""), fDefault);
}

QChar TQZCommand::GetParCharDef(int parindex, int charindex, QChar fDefault)
{
    const QString text = GetPar(parindex);
    if (charindex < 1 || charindex > text.size())
        return fDefault;
    return text[charindex - 1];
}

QChar TQZCommand::GetParChar(int parindex, int charindex)
{
    return GetParCharDef(parindex, charindex, QChar(0));
}

QString TQZCommand::GetParGetDecodedPassword(int parindex)
{
    return DecodePasswordParam(GetPar(parindex));
}

bool TQZCommand::CheckOptionPar(QStringView fOption, int fParNr)
{
    return ItemInSepList(fOption, GetPar(fParNr));
}

QString TQZCommand::ParsAll()
{
    return GetDataFromParVar(fcmdpars.AllParamsPrepared());
}

void TQZCommand::PrepareAllPars()
{
    fcmdpars.ReplaceCustomVariables(GetQZCmdVariablesBothList(), fReplaceMissingVars);
}

QString TQZCommand::PrepareAndReplaceCustomString(QStringView where, bool fStdVars, bool fVariables)
{
    return PrepareAndReplaceCustomString(where.toString(), fStdVars, fVariables);
}

QString TQZCommand::PrepareAndReplaceCustomString(const QString &where, bool fStdVars,
                                                  bool fVariables)
{
    QString text = fStdVars ? fcmdpars.PrepareParamText(where, false, false, false) : where;
    // A text without "%" joins to itself: the merged variable lists are not needed. A text the
    // preparation kept (shared, not copied) has none.
    const bool kept = fStdVars && text.constData() == where.constData();
    if (!fVariables || kept || !ShortHasChar(text, u'%'))
        return text;
    TJoinDataOptions options =
        jdoDecodeHTML | jdoReplaceNonExistingWithDefault | jdoReplaceProcOnEnd;
    if (fReplaceMissingVars)
        options |= jdoReplaceNonExistingAll;
    return JoinWithList(text, GetQZCmdVariablesBothList(), options);
}

// ---- Running

void TQZCommand::DoCommand(ObjectRef Sender, QVariant &CmdResult, bool &CmdHandled,
                           bool &AbortWanted, TDoCommandOpts Opts)
{
    if (Opts & dcoClearAbortWantedBefore)
        AbortWanted = false;
    if (Opts & dcoClearHandledBefore)
        CmdHandled = false;
    // Secrets of the line are known before the line is logged or shown anywhere.
    MarkQZCmdLineSecrets(fcmdpars);
    const bool events = !(Opts & dcoSkipEvents);
    if (events && OnBeforeCommand)
        OnBeforeCommand(Sender, this, CmdResult, CmdHandled, AbortWanted);
    if (!CmdHandled)
        dispatch(Sender, CmdResult, CmdHandled, AbortWanted);
    if (events && OnAfterCommand)
        OnAfterCommand(Sender, this, CmdResult, CmdHandled, AbortWanted);
    if ((Opts & dcoSetResVarIfHandled) && CmdHandled)
        SetVariable(u"result", VarToTextDef(CmdResult, u""));
    if (fWaitKeyAfter && KeyWaitPossible()) {
        DisplayLog(kWaitKeyText);
        WaitForAnyKey();
    }
}

void TQZCommand::DoCommand(ObjectRef Sender, QVariant &CmdResult, bool &CmdHandled,
                           bool &AbortWanted, bool fClearHandledBefore,
                           bool fClearAbortWantedBefore, bool fSkipEvents, bool fSetResVarIfHandled)
{
    TDoCommandOpts opts;
    opts.setFlag(dcoClearHandledBefore, fClearHandledBefore);
    opts.setFlag(dcoClearAbortWantedBefore, fClearAbortWantedBefore);
    opts.setFlag(dcoSkipEvents, fSkipEvents);
    opts.setFlag(dcoSetResVarIfHandled, fSetResVarIfHandled);
    DoCommand(Sender, CmdResult, CmdHandled, AbortWanted, opts);
}

void TQZCommand::dispatch(ObjectRef Sender, QVariant &CmdResult, bool &CmdHandled,
                          bool &AbortWanted)
{
    CmdHandled = true;
    fLastCommandError = 0;
    // The shown line is made only for those who show it.
    if (fLogCommands || fDisplayCommands) {
        const QString line = fcmdpars.ShownParamsAndCmdPrepared();
        if (fLogCommands)
            LogNoDisplay(this, 0, line);
        if (fDisplayCommands)
            DisplayLog(line);
    }
    setErrorVariable();
    try {
        runGroupHandler(Sender, CmdResult, CmdHandled, AbortWanted);
    } catch (...) {
        // One failing command must not end the run.
        if (fErrLink)
            fErrLink->AddErrorCurrentException(kExceptionTag, false, true);
    }
    fLastCommandError = fErrLink ? fErrLink->XLastError() : 0;
    setErrorVariable();
    displayNewErrors();
}

void TQZCommand::runGroupHandler(ObjectRef Sender, QVariant &CmdResult, bool &CmdHandled,
                                 bool &AbortWanted)
{
    // Read in place: a nested command that a value runs puts the line back as it was
    // (SavedCommand).
    const QString &group = fcmdpars.CmdGrp();
    if (group.isEmpty()) {
        const QString &command = fcmdpars.CmdCmd();
        if (!command.isEmpty() && command.front() == u'@') {
            SetVarFromValueForm(command, fcmdpars.AllParamsPrepared(), CmdResult);
            return;
        }
        if (command.compare(u"SETVAR", Qt::CaseInsensitive) == 0) {
            SetVarFromValueForm(fcmdpars.GetCmdPar(1), fcmdpars.GetCmdPar(2), CmdResult);
            return;
        }
    }
    // The group's handler is looked up again only for another group or a changed table. A
    // known group's text is shared from one place: the same data is the same group.
    const quint64 version = gHandlersVersion.load();
    const bool sameGroup = (m_handlerGroup.constData() == group.constData() &&
                            m_handlerGroup.size() == group.size()) ||
                           m_handlerGroup == group;
    if (m_handlerVersion != version || !sameGroup) {
        m_handler = QZCmdGroupHandler(group);
        m_handlerGroup = group;
        m_handlerVersion = version;
    }
    if (m_handler) {
        // A copy: the handler may change the table while it runs.
        const TQZCmdGroupHandler handler = m_handler;
        handler(this, Sender, CmdResult, CmdHandled, AbortWanted);
        return;
    }
    // A group of the owner's own list has no handler here: the command is taken as done.
    CmdHandled = !group.isEmpty() && ItemInSepList(group, fcmdpars.UserCmdGrpsAllowed);
}

void TQZCommand::SetVarFromValueForm(QStringView target, QStringView source, QVariant &CmdResult)
{
    QStringView shared;
    if (variableValueView(source, shared)) {
        setVarValue(target, shared, false, CmdResult);
        return;
    }
    bool append = false;
    const QString value = GetDataFromParVarEx(source, append, {});
    setVarValue(target, value, append, CmdResult);
}

bool TQZCommand::variableValueView(QStringView source, QStringView &value)
{
    // "@name" read as GetDataFromParVarEx reads it, but for the other forms after "@".
    if (!fParsAllowVars || source.size() < 2 || source[0] != u'@')
        return false;
    const QChar form = source[1];
    if (form == u'&' || form == u'*' || form == u'^' || form == u'@')
        return false;
    return AtMacroValueView(source, GetQZCmdVariablesBothList(), atnIdentifiers, value,
                            m_readLookup);
}

void TQZCommand::setVarValue(QStringView target, QStringView value, bool append,
                             QVariant &CmdResult)
{
    if (isFileForm(target)) {
        writeFileValue(target.mid(2), value, append);
        return;
    }
    SetVariableEx(target.mid(qMin<qsizetype>(1, target.size())), value, append, CmdResult);
}

void TQZCommand::setErrorVariable()
{
    const int32_t code = fErrLink ? fErrLink->XLastError() : 0;
    if (m_errorText.isEmpty() || code != m_errorTextCode) {
        m_errorText = FormatErrCode(code, false, false);
        m_errorTextCode = code;
        m_errorSetContent = 0;
    }
    if (m_errorText.size() > MaxVariablesize) {
        SetVariable(kErrorName, m_errorText);
        m_errorSetContent = 0;
        return;
    }
    // Set twice for every command, mostly to what it holds: while its list has not changed
    // since the text was put there, the entry is that text.
    if (m_errorSetContent != 0 && slotKept(m_errorEntry) &&
        m_errorEntry.list->ContentVersion() == m_errorSetContent)
        return;
    setSlotVariable(m_errorEntry, kErrorName, m_errorText);
    m_errorSetContent = m_errorEntry.list->ContentVersion();
}

void TQZCommand::SetResultVariable(QStringView value)
{
    m_resultSetContent = 0;
    if (value.size() > MaxVariablesize) {
        SetVariable(kResultName, value);
        return;
    }
    setSlotVariable(m_resultEntry, kResultName, value);
}

void TQZCommand::SetResultText(const QString &value)
{
    // Most commands leave the result as it was, or set it to the text it holds: while the text
    // equals the one set last (held here in its own buffer, so unchanged) and its list has not
    // changed since, the entry is that text.
    const bool same = value.size() == m_resultText.size() && value.size() <= MaxVariablesize &&
                      (value.isEmpty() || (m_resultText.data_ptr().d_ptr() != nullptr &&
                                           ShortEqual(value, m_resultText)));
    if (same && m_resultSetContent != 0 && slotKept(m_resultEntry) &&
        m_resultEntry.list->ContentVersion() == m_resultSetContent)
        return;
    SetResultVariable(value);
    if (value.size() > MaxVariablesize)
        return;
    m_resultText = value;
    m_resultSetContent = m_resultEntry.list->ContentVersion();
}

void TQZCommand::setSlotVariable(VariableSlot &Slot, QStringView Name, QStringView Value)
{
    // Set after every command: the lists are searched only when they changed.
    if (slotKept(Slot)) {
        Slot.list->SetValueAt(Slot.index, Name, Value);
        return;
    }
    TStringListQZ *list = listFor(Name);
    list->SetValueAt(list->IndexOfName(Name), Name, Value);
    Slot = {list, list->IndexOfName(Name), list->LayoutVersion(), fExternalParamsLink,
            fExternalParamsLink ? fExternalParamsLink->LayoutVersion() : 0};
}

void TQZCommand::displayNewErrors()
{
    if (!fDisplayErrors || !fErrLink || IsInfoCode(fErrLink->XLastError()))
        return;
    if (fErrLink->ErrCounterGeneral() == fLastDisplayErrorCount)
        return;
    DisplayLog(fErrLink->EStr());
    if (fClearErrorAfterDisplay)
        fErrLink->ClearError();
    fLastDisplayErrorCount = fErrLink->ErrCounterGeneral();
}

void TQZCommand::DoCommandEasy(ObjectRef aSender, QStringView aCmd, QStringView apar1,
                               QStringView apar2, QVariant &aCmdResult, bool &aCmdHandled,
                               bool &aAbortWanted, bool aSkipEvents)
{
    const NestingGuard nesting;
    const SavedCommand saved(&fcmdpars);
    fcmdpars.Clear(true);
    fcmdpars.SetCmdFull(aCmd.toString());
    if (!apar1.isEmpty())
        fcmdpars.SetCmdPar(1, apar1.toString());
    if (!apar2.isEmpty())
        fcmdpars.SetCmdPar(2, apar2.toString());
    PrepareAllPars();
    TDoCommandOpts opts = dcoClearHandledBefore | dcoClearAbortWantedBefore | dcoSetResVarIfHandled;
    opts.setFlag(dcoSkipEvents, aSkipEvents);
    DoCommand(aSender, aCmdResult, aCmdHandled, aAbortWanted, opts);
}

QVariant TQZCommand::DoCommandEasy2(ObjectRef aSender, QStringView OneLine)
{
    const NestingGuard nesting;
    const SavedCommand saved(&fcmdpars);
    fcmdpars.FillFromData(OneLine);
    QVariant result;
    bool handled = false;
    bool abort = false;
    DoCommand(aSender, result, handled, abort,
              dcoClearHandledBefore | dcoClearAbortWantedBefore | dcoSetResVarIfHandled);
    return result;
}

void TQZCommand::DisplayLog(const QString &text)
{
    if (OnDisplayLog) {
        QString shown = text;
        MaskLogSecrets(shown);
        OnDisplayLog(shown);
        return;
    }
    Log(this, 0, text);
}

int TQZCommand::WaitForAnyKey()
{
    return WaitForKeyPress(0, 0, true);
}

bool TQZCommand::KeyWaitPossible() const
{
    return graphicalDisplayAvailable() && MessageHooksInstalled();
}
