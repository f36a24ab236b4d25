/*
 * Loads message records, expands the references between them, and joins a message with a data
 * record when a text is asked for. loadFromRows fills FWmsLst; InitDataAfter with idaAfterReLoad
 * then runs PrepareMessages, which rewrites the stored fields in place, so later lookups start
 * from expanded texts. At lookup, XGetMsg3 and XMsgJoin call each other to fill a template from
 * the record, the message variables and further messages. Both stages charge their work to a
 * RefGuard, which stops cycles and runaway growth. A message variable is held twice, in FStrLstfv
 * and as an item of FWmsLst, and SetFVar keeps the two in step.
 */
#include "kelvo/tables/wmessages.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/htmltext.h"
#include "framework/formats/joindata.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/compatcodes.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/formatbase.h"
#include "framework/text/textlines.h"
#include "kelvo/server/appmodulelinks.h"
#include "kelvo/tables/wmsgcontext.h"
#include "kelvo/tables/xmlrows_p.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// followRef compares with ">", so references at depths 0 to 10 are followed and one at depth 11 is
// not.
constexpr int kMaxRefDepth = 10;
// Work allowed for following references in one call: a multiple of the input, at least the
// floor (characters); every reference followed costs a fixed share on top of what it writes.
constexpr qint64 kRefBudgetFloor = qint64(1) << 16;
// The floor holds for small inputs: 1000 characters would give 4000, so the budget is 65536. From
// 16384 characters on, the factor decides.
constexpr qint64 kRefBudgetFactor = 4;
// Makes references that write little or nothing count too: at the floor budget, 65536 / 1024 = 64
// of them use it up.
constexpr qint64 kRefFixedCost = 1024;

// Counts the three fields in which references are expanded; id, type and subtype stay out of the
// budget. A null message counts as 0.
qint64 textSize(const TWMessageData *m)
{
    return m ? m->I002_msg.size() + m->I003_data.size() + m->I007_msgsel.size() : 0;
}

// A plain text element gives its text, anything else its inner XML.
QString childInner(const TALXMLNode &row, QStringView name)
{
    const TALXMLNode c = FindNodeInList(row.ChildNodes(), name);
    if (c.isNull())
        return {};
    if (c.IsTextElement() || !c.HasChildNodes())
        return c.Text();
    QString inner;
    XMLNodeInnerXML(c, {}, inner);
    return inner;
}

} // namespace

// Opens the bounds of a top-level call; a nested call runs under the open ones.
class TWMessages::RefScope
{
public:
    // m_top is read from the guard before the body opens it. The outermost scope alone sets the
    // budget, from its own input size; the size given by a nested call is ignored, so recursion
    // cannot win itself a fresh budget.
    RefScope(RefGuard &guard, qint64 inputSize) : m_guard(guard), m_top(!guard.open)
    {
        if (!m_top)
            return;
        // Starting from a fresh guard also empties the logged set, so a new top-level call may log
        // the same message again.
        m_guard = RefGuard{};
        m_guard.open = true;
        m_guard.budget = std::max(kRefBudgetFloor, kRefBudgetFactor * inputSize);
    }
    // Runs on an exception as well, which matters because GetOrJoin catches and goes on: a guard
    // left open would make the next top-level call run as a nested one on a used budget.
    ~RefScope()
    {
        if (m_top)
            m_guard = RefGuard{};
    }
    RefScope(const RefScope &) = delete;
    RefScope &operator=(const RefScope &) = delete;

private:
    RefGuard &m_guard;
    bool m_top;
};

// A message being expanded, for the time of its expansion.
class TWMessages::RefEntry
{
public:
    // A null message still counts as a level of depth, but there is nothing to mark as active.
    RefEntry(RefGuard &guard, const TWMessageData *msg) : m_guard(guard), m_msg(msg)
    {
        ++m_guard.depth;
        if (m_msg)
            m_guard.active.insert(m_msg);
    }
    // Relies on followRef refusing a message that is already active: a second entry for the same
    // message would take the mark away while the outer one is still expanding it.
    ~RefEntry()
    {
        --m_guard.depth;
        if (m_msg)
            m_guard.active.remove(m_msg);
    }
    RefEntry(const RefEntry &) = delete;
    RefEntry &operator=(const RefEntry &) = delete;

private:
    RefGuard &m_guard;
    const TWMessageData *m_msg;
};

TWMessages::TWMessages(ObjectRef aSender, bool aUseLocalTables)
    : TWObjectLT(aSender, aUseLocalTables)
{
    fReloadDataType = rdtWMessage;
    fReloadDataTypeText = u"ID"_s;
    ReloadSet().InitReload(u"MSG", u"I001", {}, u"I001,I002,I003,I007,I004,I005");
    // XSrvReload below runs the query and reads the rows itself after calling the base class.
    ReloadSet().ReloadSetOpts |= rsoSkipInternalSQLReload;
    // A control character parts name and value, so an "=" inside either of them is plain text.
    FStrLstfv.SetNameValueSeparator(QChar(0x1F));
}

TWMessageData *TWMessages::message(QStringView id) const
{
    // The cast is unchecked: the items of FWmsLst must be TWMessageData, as those added by
    // loadFromRows are. Adding another item type through WmsLst() would break each user of this
    // method.
    return static_cast<TWMessageData *>(FWmsLst.getItemID(id));
}

// ---- lookups

int TWMessages::XCount() const
{
    return FWmsLst.Count();
}

bool TWMessages::XExists(QStringView id) const
{
    return FWmsLst.ExistID(id);
}

QString TWMessages::XGetLabel1(QStringView id) const
{
    const TWMessageData *m = message(id);
    return m ? m->I002_msg : QString();
}

QString TWMessages::XGetData(QStringView id) const
{
    const TWMessageData *m = message(id);
    return m ? m->I003_data : QString();
}

// The default stands for a missing message, not for an empty one: a message whose I003_data is
// empty gives an empty text.
QString TWMessages::XGetDataDef(QStringView id, QStringView DefaultValue) const
{
    const TWMessageData *m = message(id);
    return m ? m->I003_data : DefaultValue.toString();
}

// Joins in two passes: first the message's data with adata, then the template with that result
// followed by adata. Without a template the first pass is the answer. An unknown id is itself
// taken as the text to join, so callers that want a default must test XExists first, as GetDef
// does.
QString TWMessages::XGetMsg3(QStringView id, const QString &adata, bool downorchk)
{
    // FVarsUsed is set here and in XMsgJoin but not cleared by either, so a caller interested in
    // one join has to reset it beforehand.
    if (id.startsWith(u"F_"))
        FVarsUsed = true;
    const TWMessageData *m = message(id);
    // The scope must come before the entry: opening a top scope replaces the whole guard and would
    // wipe an entry made earlier, and on the way out the entry has to leave before the scope
    // clears the guard.
    const RefScope scope(m_joinRefs, id.size() + adata.size());
    const RefEntry entry(m_joinRefs, m);
    QString data;
    QString templ;
    if (m) {
        data = m->I003_data;
        templ = downorchk ? m->I007_msgsel : m->I002_msg;
        // With downorchk an empty I007_msgsel falls back to I002_msg; with the compatibility
        // switch on, the template stays empty and the joined data is returned alone.
        if (downorchk && templ.isEmpty() && !CompatSwitch(cc_1s))
            templ = m->I002_msg;
    } else {
        data = id.toString();
    }
    // Plain data gets an element around it so that the template can name it as %msg%: "12" becomes
    // "<msg>12</msg>". Data starting with "<" is taken to have its elements already.
    if (!templ.isEmpty() && !data.isEmpty() && !data.startsWith(u'<'))
        data = u"<msg>"_s + data + u"</msg>"_s;
    if (!data.isEmpty())
        data = XMsgJoin(data, adata, downorchk);
    if (templ.isEmpty())
        return data;
    return XMsgJoin(templ, data + adata, downorchk);
}

// Takes free text as well as message fields. A reference found in the text comes back through
// OnGetValue to XGetMsg3, which joins the referenced message with the same adata, so the recursion
// ends where a text has no further reference or followRef declines one.
QString TWMessages::XMsgJoin(QStringView msg, const QString &adata, bool downorchk)
{
    const RefScope scope(m_joinRefs, msg.size() + adata.size());
    // A join reads its text and its data once more for every message it is reached from.
    m_joinRefs.spent += msg.size() + adata.size();
    TJoinData join;
    join.Delimiter = u"%"_s;
    // The join keeps pointers to adata and FStrLstfv; both outlive it, since it is local to this
    // call.
    join.XMLDataLink = &adata;
    join.ValuesListZavinac = &FStrLstfv;
    join.OnGetValue = [this, &adata, downorchk](TJoinData *, TFmtValueSet &set, QString &fValue,
                                                bool &ReplaceValue, bool &StopGetValue) {
        if (set.FmtValueType == fvtGetMsgType) {
            if (const TWMessageData *m = message(set.xid)) {
                // A reference that is not followed stays as it is written.
                if (followRef(m_joinRefs, m, set.xid, m_joinRefs.depth) != rsFollow) {
                    StopGetValue = true;
                    return;
                }
                fValue = XGetMsg3(set.xid, adata, downorchk);
                // Charged once the nested join has returned, on top of what that join charged
                // itself, so text handed up through several levels is paid for at each level.
                m_joinRefs.spent += kRefFixedCost + fValue.size();
                ReplaceValue = true;
            } else if (set.xid.startsWith(u"F_")) {
                // A variable that is set is also a message item and takes the branch above, where
                // XGetMsg3 raises the flag; this covers an "F_" name without an item.
                FVarsUsed = true;
            }
        } else if (set.FmtValueType == fvtStandard &&
                   set.xid.compare(u"CLIDATE", Qt::CaseInsensitive) == 0) {
            // Asked for during the join, so the time is that of the join and not of the load.
            fValue = DateTimeToCompactText(AppModuleCliNow(fCDBConOrAppModule));
            ReplaceValue = true;
        }
    };
    return join.JoinData(msg, jdoReplaceNonExistingWithDefault);
}

QString TWMessages::GetDef(QStringView msgid, const QString &data, bool downorchk,
                           QStringView DefaultValue)
{
    // Tested first because XGetMsg3 would return the unknown id as text. The default is returned
    // as given, without ReplaceExtraVars.
    if (!XExists(msgid))
        return DefaultValue.toString();
    return ReplaceExtraVars(XGetMsg3(msgid, data, downorchk));
}

bool TWMessages::GetDef(QStringView msgid, QString &text)
{
    if (!XExists(msgid))
        return false;
    text = GetDef(msgid, {}, false, text);
    return true;
}

void TWMessages::XGetMsg3(QStringView id, const QString &adata, QString &text)
{
    text = XGetMsg3(id, adata, false);
}

QString TWMessages::XGetMsgDefEasy(QStringView msgid, QStringView def)
{
    return GetDef(msgid, {}, false, def);
}

QString TWMessages::GetDefTmp(QStringView msgid, QStringView prntemplate, const QString &data,
                              bool downorchk, QStringView DefaultValue)
{
    // Goes from the special to the general id: "BILL" with template "A4" tries "BILL_A4", then
    // "BILL_ACC", then "BILL". The default applies if the last is missing too.
    QString id = msgid.toString() + u"_"_s + prntemplate.toString();
    if (!XExists(id)) {
        id = msgid.toString() + u"_ACC"_s;
        if (!XExists(id))
            id = msgid.toString();
    }
    return GetDef(id, data, downorchk, DefaultValue);
}

QString TWMessages::GetDefSub(QStringView msgid, QStringView subtyp, const QString &data,
                              bool downorchk, QStringView DefaultValue)
{
    // The same fallback as GetDefTmp but without the "_ACC" step: "BILL" with "X" tries "BILL_X",
    // then "BILL".
    QString id = msgid.toString() + u"_"_s + subtyp.toString();
    if (!XExists(id))
        id = msgid.toString();
    return GetDef(id, data, downorchk, DefaultValue);
}

QString TWMessages::GetOrJoin(QStringView idormsg, const QString &data, bool downorchk,
                              QStringView DefaultValue, bool fReplaceExtraVars)
{
    // The default is what remains when the join throws, as the assignment in the try block is then
    // not reached. An idormsg that is no known id is not a failure; it is joined as a text.
    QString result = DefaultValue.toString();
    try {
        result = XExists(idormsg) ? XGetMsg3(idormsg, data, downorchk)
                                  : XMsgJoin(idormsg, data, downorchk);
    } catch (const std::exception &e) {
        Log(fCDBConOrAppModule, cErrCodeException, u"GetOrJoin "_s + QString::fromUtf8(e.what()));
    }
    return fReplaceExtraVars ? ReplaceExtraVars(result) : result;
}

QString TWMessages::ReplaceExtraVars(QStringView where)
{
    QString out = where.toString();
    if (!out.contains(u"SYS$"))
        return out;
    out.replace(u"SYS$DIRECT"_s, CtxtText(u"ctxtDIRECT"));
    // The longer name has to go before SYS$REFUND, which is its beginning: in the other order
    // "SYS$REFUND2" would turn into the refund text followed by a "2".
    out.replace(u"SYS$REFUND2"_s, CtxtText(u"ctxtREFUND2"));
    out.replace(u"SYS$REFUND"_s, CtxtText(u"ctxtREFUND"));
    out.replace(u"SYS$ADDSTORE"_s, CtxtText(u"ctxtAddStore"));
    return out;
}

// Besides changing what, this resolves the messages it refers to in place, through
// ResolveMessageRefs.
void TWMessages::ReplaceStaticCTXT(QString &what)
{
    const RefScope scope(m_tildeRefs, what.size());
    int depth = 0;
    what = ReplaceTildeRefs(depth, what, true, wmogdtI003orI002);
}

// ---- references

QString TWMessages::ReplaceTildeRefs(int &depth, const QString &text, bool fRemoveMissing,
                                     TwmoGetDataType kind)
{
    if (!text.contains(u'~'))
        return text;
    // Top scope when called on its own; under ReplaceStaticCTXT or PrepareMessages it shares their
    // budget.
    const RefScope scope(m_tildeRefs, text.size());
    m_tildeRefs.spent += kRefFixedCost + text.size();
    // Built piece by piece, so that every reference is looked at where it stands, once.
    const QStringList pieces = text.split(u'~');
    QString out = pieces[0];
    for (qsizetype i = 1; i + 1 < pieces.size(); i += 2) {
        const QString &id = pieces[i];
        const QString ref = u'~' + id + u'~';
        QString value;
        bool keep = false;
        if (TWMessageData *m = message(id)) {
            // A cycle, or a reference past the budget, stays as it is written; one past the
            // depth takes the message unresolved.
            const TRefStep step = followRef(m_tildeRefs, m, id, depth);
            // The referenced message is resolved in its own fields before its text is read, so a
            // later reference to it finds the work done.
            if (step == rsFollow)
                ResolveMessageRefs(depth, m, fRemoveMissing);
            keep = step == rsKeep;
            if (!keep)
                value = m->GetData(kind);
        }
        // An unknown message and one with no text are treated alike: dropped with fRemoveMissing,
        // otherwise left as written.
        keep = keep || (value.isEmpty() && !fRemoveMissing);
        // Charges just the added length: "~AB~" replaced by 10 characters costs 6, a shorter value
        // costs nothing. The check comes before the text is written.
        const qint64 growth = std::max(value.size() - ref.size(), qsizetype(0));
        if (!keep && m_tildeRefs.spent + growth > m_tildeRefs.budget) {
            logRefCut(m_tildeRefs, u"WMessage text limit ", id);
            keep = true;
        }
        if (keep) {
            out += ref;
        } else {
            m_tildeRefs.spent += growth;
            out += value;
        }
        out += pieces[i + 1];
    }
    // An even number of pieces means an unpaired "~"; the split removed it, so it is put back
    // before the last piece.
    if (pieces.size() % 2 == 0)
        out += u'~' + pieces.last();
    return out;
}

// Rewrites the three text fields for good. With A holding "~B~" and B holding "~A~", expanding A
// reaches B, where A is active and "~A~" stays; A then receives "~A~" as B's text, and the chain
// ends there.
void TWMessages::ResolveMessageRefs(int &depth, TWMessageData *msg, bool fRemoveMissing)
{
    const RefEntry entry(m_tildeRefs, msg);
    ++depth;
    msg->I003_data = ReplaceTildeRefs(depth, msg->I003_data, fRemoveMissing, wmogdtI003orI002);
    msg->I002_msg = ReplaceTildeRefs(depth, msg->I002_msg, fRemoveMissing, wmogdtI002orI003);
    msg->I007_msgsel =
        ReplaceTildeRefs(depth, msg->I007_msgsel, fRemoveMissing, wmogdtI007orI002orI003);
    --depth;
}

// Replaces "%#id%" by the same field of the message named: templates take from templates, data
// from data. The ids come from the text as it was before the first replacement, so an id that
// first arrives with an inserted value is not looked up here.
void TWMessages::expandHashRefs(TWMessageData *msg, RefGuard &guard)
{
    for (QString TWMessageData::*field :
         {&TWMessageData::I002_msg, &TWMessageData::I003_data, &TWMessageData::I007_msgsel}) {
        QString &text = msg->*field;
        const QStringList pieces = text.split(u"%#"_s);
        // One replace covers every reference to a message.
        QSet<const TWMessageData *> done;
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            // "x%#A%y%#B%" splits into "x", "A%y" and "B%", which gives the ids A and B. A piece
            // without "%" has no closing sign and is no reference.
            const qsizetype end = pieces[i].indexOf(u'%');
            if (end < 0)
                continue;
            const QString id = pieces[i].left(end);
            const TWMessageData *ref = message(id);
            if (!ref || done.contains(ref))
                continue;
            // Keyed by the message and not by the spelling of the id, to match the replace below,
            // which ignores case too.
            done.insert(ref);
            if (ref == msg) {
                logRefCut(guard, u"WMessage recurse deep error ", id);
                continue;
            }
            const QString written = u"%#"_s + id + u'%';
            // A reference into the other message, not a copy. It stays valid during the replace
            // because ref and msg are known to differ at this point.
            const QString &value = ref->*field;
            // Counts all occurrences, since the replace hits them all: three times "%#AB%" (5
            // characters) with a value of 25 grows the text by 3 * 20 = 60.
            const qint64 growth = qint64(text.count(written, Qt::CaseInsensitive)) *
                                  std::max(value.size() - written.size(), qsizetype(0));
            if (guard.spent + growth > guard.budget) {
                logRefCut(guard, u"WMessage text limit ", id);
                continue;
            }
            guard.spent += kRefFixedCost + growth;
            text.replace(written, value, Qt::CaseInsensitive);
        }
    }
}

// The order of the tests decides the answer: a cycle is kept as written even when it is also too
// deep. XMsgJoin treats both refusals alike; ReplaceTildeRefs inserts the unresolved text for
// rsUnresolved. Joins pass the guard's own depth, tilde references their separate counter.
TWMessages::TRefStep TWMessages::followRef(RefGuard &guard, const TWMessageData *msg,
                                           QStringView id, int depth)
{
    if (guard.active.contains(msg)) {
        logRefCut(guard, u"WMessage recurse deep error ", id);
        return rsKeep;
    }
    if (depth > kMaxRefDepth) {
        logRefCut(guard, u"WMessage recurse deep error ", id);
        return rsUnresolved;
    }
    if (guard.spent > guard.budget) {
        logRefCut(guard, u"WMessage text limit ", id);
        return rsKeep;
    }
    return rsFollow;
}

void TWMessages::logRefCut(RefGuard &guard, QStringView why, QStringView id)
{
    // The reason is part of the key, so one message can be logged once for a cycle and once for
    // the text limit.
    const QString key = why.toString() + id.toString();
    if (guard.logged.contains(key))
        return;
    guard.logged.insert(key);
    Log(fCDBConOrAppModule, cErrCodeGeneric, key);
}

qint64 TWMessages::tableTextSize() const
{
    qint64 size = 0;
    for (int i = 0; i < FWmsLst.Count(); ++i)
        size += textSize(static_cast<const TWMessageData *>(FWmsLst.getItem(i)));
    return size;
}

namespace {

// Data elements named in the template move into it as literal text.
void MoveDataTagsToTemplate(QString &templ, QString &data)
{
    // With "%A% x %B%" the ids A and B fall on positions 1 and 3. The list is a snapshot, so names
    // inside inserted text are not looked up.
    const QStringList pieces = templ.split(u'%');
    for (qsizetype i = 1; i + 1 < pieces.size(); i += 2) {
        const QString &id = pieces[i];
        if (id.isEmpty())
            continue;
        QString inner;
        GetTagInnerText(data, id, inner);
        // An absent or empty element leaves its %id% in the template for the join to deal with.
        if (inner.isEmpty())
            continue;
        // The template "No. %NR%" with the data "<NR>5</NR><T>x</T>" becomes "No. 5", and the data
        // keeps "<T>x</T>".
        templ.replace(u'%' + id + u'%', inner, Qt::CaseInsensitive);
        data = ReplaceXMLElement(data, id, {});
    }
}

} // namespace

// The order matters: tilde references first, then hash references, which copy fields already freed
// of them, and last the data elements, which have to be in their final form before they move into
// the templates.
void TWMessages::PrepareMessages()
{
    // Measured before anything grows, so both budgets follow from the loaded texts.
    const qint64 input = tableTextSize();
    {
        // One scope around the loop makes the whole table share a budget and lets each cut be
        // logged once for the table.
        const RefScope scope(m_tildeRefs, input);
        for (int i = 0; i < FWmsLst.Count(); ++i) {
            auto *m = static_cast<TWMessageData *>(FWmsLst.getItem(i));
            int depth = 0;
            ResolveMessageRefs(depth, m, true);
        }
    }
    RefGuard hashRefs;
    // This guard is used without a RefScope, so its budget is set by hand; left at 0 it would
    // refuse each replacement that lengthens a text.
    hashRefs.budget = std::max(kRefBudgetFloor, kRefBudgetFactor * input);
    for (int i = 0; i < FWmsLst.Count(); ++i)
        expandHashRefs(static_cast<TWMessageData *>(FWmsLst.getItem(i)), hashRefs);
    for (int i = 0; i < FWmsLst.Count(); ++i) {
        auto *m = static_cast<TWMessageData *>(FWmsLst.getItem(i));
        // I007_msgsel works on a copy because a moved element is removed from the data, and
        // I002_msg needs the same elements afterwards.
        QString dataCopy = m->I003_data;
        MoveDataTagsToTemplate(m->I007_msgsel, dataCopy);
        MoveDataTagsToTemplate(m->I002_msg, m->I003_data);
        // Puts the element around plain data in advance; XGetMsg3 sees the leading "<" and does
        // not wrap it again.
        if (m->I002_msg.contains(u"%msg%", Qt::CaseInsensitive) && !m->I003_data.isEmpty() &&
            !ContainsTag(m->I003_data))
            m->I003_data = u"<msg>"_s + m->I003_data + u"</msg>"_s;
    }
}

// ---- variables

QString TWMessages::FVarName(QStringView what)
{
    // "node" and "F_node" both give "F_NODE", so callers may leave out the prefix.
    QString name = what.startsWith(u"F_") ? what.toString() : u"F_"_s + what.toString();
    for (QChar &c : name) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return name;
}

// An empty value removes the variable. Otherwise the value goes to both places: FStrLstfv, which
// joins read, and the I002_msg of an item of that name, which makes the variable reachable as a
// message.
void TWMessages::SetFVar(QStringView what, const QString &value)
{
    if (what.isEmpty())
        return;
    const QString name = FVarName(what);
    const int i = FStrLstfv.IndexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            FStrLstfv.Delete(i);
        // A real message of that name stays.
        if (m_varItems.remove(name)) {
            const int at = FWmsLst.IndexOfID(name);
            if (at >= 0)
                FWmsLst.DeleteIndex(at);
        }
        return;
    }
    // Has to be asked before setI002 stores the item, or a new variable would look like a real
    // message and its item would stay behind on removal.
    if (!FWmsLst.ExistID(name))
        m_varItems.insert(name);
    FWmsLst.setI002(name, value);
    if (i >= 0)
        FStrLstfv.SetValueFromIndex(i, value);
    else
        FStrLstfv.Add(FStrLstfv.JoinNameValue(name, value));
}

void TWMessages::SetFVar(QStringView what, int64_t value)
{
    SetFVar(what, QString::number(value));
}

QString TWMessages::GetFVar(QStringView what) const
{
    if (what.isEmpty())
        return {};
    return FStrLstfv.GetValue(FVarName(what));
}

void TWMessages::SetFVarFromXML(TErr *fErrLink, QStringView xml, bool fUseOverrideValue,
                                const QString &fOverrideValue, bool fLog)
{
    if (fLog && LogToFileEnabled()) {
        QString unit;
        GetXMLTagText(xml, u"unitid", {}, unit);
        Log(fCDBConOrAppModule, 0, u"SetFVarFromXML IDU: "_s + unit);
    }
    // The node name becomes the variable name: "<TABLE>7</TABLE>" sets F_TABLE to "7". Without an
    // override value, a node with child elements gives an empty text, and that removes the
    // variable.
    const bool parsed = detail::forEachXMLRow(xml, [&](const TALXMLNode &c) {
        bool hasElements = false;
        for (TALXMLNode g = c.FirstChild(); !g.isNull() && !hasElements; g = g.NextSibling())
            hasElements = g.NodeType() == ntElement;
        SetFVar(c.NodeName(),
                fUseOverrideValue ? fOverrideValue : (hasElements ? QString() : c.Text()));
    });
    if (!parsed && fErrLink)
        fErrLink->AddError(fCDBConOrAppModule, cErrCodeXmlLoad, xml.left(200), aeoLogError);
}

// ---- table operations

void TWMessages::Clear()
{
    // The list, the variables and the names in m_varItems are emptied together; a name left over
    // would let SetFVar delete a real message loaded later.
    TWObjectLT::Clear();
    FWmsLst.Clear();
    FStrLstfv.Clear();
    m_varItems.clear();
}

void TWMessages::SaveReloadLines(QStringList &lines) const
{
    // The base class writes its lines first, then the whole list goes into one line;
    // LoadReloadLines has to read in the same order.
    TWObjectLT::SaveReloadLines(lines);
    PushReloadLine(lines, FWmsLst.ItemsData());
}

void TWMessages::LoadReloadLines(QStringList &lines)
{
    TWObjectLT::LoadReloadLines(lines);
    QString line;
    PopReloadLine(lines, line);
    FWmsLst.SetItemsData(line);
}

void TWMessages::InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts)
{
    TWObjectLT::InitDataAfter(fInitAfter, fInitAfterOpts);
    // Must precede InitCTXT, which copies texts out of the messages and would otherwise copy
    // unexpanded references.
    if (fInitAfter == idaAfterReLoad)
        PrepareMessages();
    if (!(WMessageOptions & wmoSkipInitCTXTOnReload)) {
        InitCTXT([this](const QString &id, const QString &def) { return XGetDataDef(id, def); },
                 [this](const QString &id, const QString &def) { return XGetMsgDefEasy(id, def); });
    }
    QString node;
    AppModuleNodeID(fCDBConOrAppModule, node);
    // Clear drops all variables, so this one is set again at each initialisation.
    SetFVar(u"NODE", node);
    // Positions in FWmsLst may change here; an index taken earlier no longer holds.
    FWmsLst.SetSorted(true);
}

void TWMessages::XSrvReload(TReloadMode fReloadMode, bool fShowProgress)
{
    XSrvReload(fReloadMode, fShowProgress, false);
}

void TWMessages::XSrvReload(TReloadMode fReloadMode, bool fShowProgress, bool fReloadOnlyIfIsLocal)
{
    if (fReloadOnlyIfIsLocal && !ReloadSet().UseLocalTables())
        return;
    // Local tables override the requested mode, so the data command branch below is not taken for
    // them.
    if (ReloadSet().UseLocalTables())
        fReloadMode = rmSelectFromDB;
    TWObjectBase::XSrvReload(fReloadMode, fShowProgress);
    // When the data command reports no success, the reload goes on with the SQL query.
    if (fReloadMode == rmServerDataCmd && ReloadByDataCmd(false))
        return;
    QString sql;
    if (!ReloadSet().GetReloadSQL(sql, {}))
        return;
    const QString reply = RunQueryResWO(sql, gxtXmlHTMLEntEncode, {});
    if (!reply.isEmpty())
        loadFromRows(reply);
}

void TWMessages::loadFromRows(const QString &reply)
{
    using detail::rowFieldText;
    int rows = 0;
    // The rows are put under one root element, as XML needs a single root to parse.
    detail::forEachXMLRow(XMLTagRawShort(u"doc", reply), [&](const TALXMLNode &row) {
        ++rows;
        const QString id = rowFieldText(row, u"I001");
        // Leaves the lambda, not the method: a row without an id is skipped, though already
        // counted.
        if (id.isEmpty())
            return;
        auto item = std::make_unique<TWMessageData>();
        item->I001_ID = id;
        item->I002_msg = UnwrapCData(childInner(row, u"I002"));
        item->I003_data = CSVUnquote(UnwrapCData(childInner(row, u"I003")));
        item->I007_msgsel = UnwrapCData(childInner(row, u"I007"));
        item->I004_msgtyp = rowFieldText(row, u"I004");
        item->I005_msgsubtyp = rowFieldText(row, u"I005");
        FWmsLst.AddID(id, std::move(item));
    });
    // Counts rows read, not messages stored. A reply without rows does not mark the table as
    // loaded and does not start InitDataAfter from here.
    if (rows > 0)
        SetDataLoaded(true, idaAfterReLoad, {});
}
