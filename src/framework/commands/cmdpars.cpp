#include "cmdpars.h"

#include "framework/base/appfolders.h"
#include "framework/base/cmdtokens.h"
#include "framework/base/commandline.h"
#include "framework/base/log.h"
#include "framework/base/logsecrets.h"
#include "framework/base/textmacros.h"
#include "framework/formats/joindata.h"
#include "framework/services/ftpclient.h"
#include "framework/text/affixes.h"
#include "framework/text/charclasses.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/encodings.h"
#include "framework/text/seplists.h"
#include "framework/text/shortcopy.h"
#include "framework/text/shortscan.h"
#include "framework/text/stringlist.h"
#include "framework/text/textquoting.h"
#include "framework/text/valuelines.h"
#include "platform/rtlstrings.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kKnownGroups = u"WIN,SYS,SVC,INT,LOG,VAR,FIL,FTP,STR,DEV"_s;
// The same groups, one text each: a command's group shares its text.
const QString kGroupTexts[] = {u"WIN"_s, u"SYS"_s, u"SVC"_s, u"INT"_s, u"LOG"_s,
                               u"VAR"_s, u"FIL"_s, u"FTP"_s, u"STR"_s, u"DEV"_s};

// The known group Prefix names in ASCII letters of any case; nullptr for any other text.
const QString *knownGroupText(QStringView Prefix)
{
    for (const QString &group : kGroupTexts) {
        bool same = true;
        for (qsizetype i = 0; i < 3 && same; ++i) {
            const char16_t c = Prefix[i].unicode();
            same = (c >= u'a' && c <= u'z' ? char16_t(c - 32) : c) == group[i].unicode();
        }
        if (same)
            return &group;
    }
    return nullptr;
}
const QString kDosSeparator = u" "_s;

// Where C is first found in Text from From on, -1 when nowhere; a short text is read inline.
qsizetype shortIndexOf(QStringView Text, char16_t C, qsizetype From = 0)
{
    if (Text.size() - From > 32)
        return Text.indexOf(QChar(C), From);
    for (qsizetype i = From; i < Text.size(); ++i)
        if (Text[i].unicode() == C)
            return i;
    return -1;
}

// Where C is last found in Text, -1 when nowhere; a short text is read inline.
qsizetype shortLastIndexOf(QStringView Text, char16_t C)
{
    if (Text.size() > 32)
        return Text.lastIndexOf(QChar(C));
    for (qsizetype i = Text.size() - 1; i >= 0; --i)
        if (Text[i].unicode() == C)
            return i;
    return -1;
}

// Where the separator Sep (not empty) is first found in Text from From on; the usual one of a
// single character is looked for inline.
qsizetype separatorAt(QStringView Text, QStringView Sep, qsizetype From = 0)
{
    return Sep.size() == 1 ? shortIndexOf(Text, Sep.front().unicode(), From)
                           : Text.indexOf(Sep, From);
}

// Text holds Part at From, unit by unit (a few words of a line compared in place).
bool sameUnitsAt(QStringView Text, qsizetype From, QStringView Part)
{
    return std::equal(Part.begin(), Part.end(), Text.begin() + From);
}

// A or B occurs in Text, looked for in one pass over a short text.
bool shortHasEither(QStringView Text, char16_t A, char16_t B)
{
    if (Text.size() > 32)
        return Text.contains(QChar(A)) || Text.contains(QChar(B));
    return std::any_of(Text.begin(), Text.end(),
                       [A, B](QChar c) { return c.unicode() == A || c.unicode() == B; });
}

// One pair of enclosing double quotes off, inner pairs made single; nothing trimmed.
QString unquoteCell(QStringView text)
{
    if (text.size() < 2 || text.front() != u'"' || text.back() != u'"')
        return text.toString();
    return text.mid(1, text.size() - 2).toString().replace(u"\"\""_s, u"\""_s);
}

// Text is a QString, copied, or moved when it is a temporary.
template <class Text> void setAt(QStringList &list, int index, Text &&text)
{
    if (index < list.size()) {
        list[index] = std::forward<Text>(text);
        return;
    }
    if (index > list.size())
        list.resize(index);
    list.emplaceBack(std::forward<Text>(text));
}

// The most spare buffers a parser keeps (a line's parameters and its texts), and the longest:
// a long text's buffer is given back, not kept for the short ones that follow.
constexpr size_t kMaxSpareTexts = CmdParsMaxParams + 4;
constexpr qsizetype kMaxSpareCapacity = 1024;
// Names up to this length are kept split; a longer one (a whole line without a separator) is
// split each time.
constexpr qsizetype kMaxKeptName = 64;

// The text inside one opening quote (" or ') and its closing one, from its Piece-th ","-piece.
FtpTextSpan pieceTail(QStringView Text, int Piece)
{
    qsizetype from = 0;
    qsizetype end = Text.size();
    if (!Text.isEmpty() && (Text.front() == u'"' || Text.front() == u'\'')) {
        from = 1;
        if (Text.size() >= 2 && Text.back() == Text.front())
            --end;
    }
    for (int i = 1; i < Piece; ++i) {
        const qsizetype comma = Text.first(end).indexOf(u',', from);
        if (comma < 0)
            return {};
        from = comma + 1;
    }
    return {from, end - from};
}

// Where the mask of a secret group stands in Text, the group's parameters as written: a whole
// secret in quotes (" or ') keeps them; partial marks that overlap are one mask.
template <typename Group> QList<FtpTextSpan> secretSpans(QStringView Text, const Group &G)
{
    if (G.whole) {
        const bool quoted = Text.size() >= 2 && (Text.front() == u'"' || Text.front() == u'\'') &&
                            Text.back() == Text.front();
        return {quoted ? FtpTextSpan{1, Text.size() - 2} : FtpTextSpan{0, Text.size()}};
    }
    QList<FtpTextSpan> spans;
    for (const auto &part : G.parts) {
        const FtpTextSpan span = ParSecretSpan(Text, part.kind, part.piece);
        if (span.size > 0)
            spans.append(span);
    }
    std::sort(spans.begin(), spans.end(),
              [](const FtpTextSpan &a, const FtpTextSpan &b) { return a.from < b.from; });
    QList<FtpTextSpan> merged;
    for (const FtpTextSpan &span : std::as_const(spans)) {
        const qsizetype end = span.from + span.size;
        if (merged.isEmpty() || span.from >= merged.back().from + merged.back().size) {
            merged.append(span);
            continue;
        }
        FtpTextSpan &last = merged.back();
        last.size = qMax(last.from + last.size, end) - last.from;
    }
    return merged;
}

// The text of a secret group as a line shows it. Read: the same text as the marks read it (its
// parameters joined as the fill cut them), where the line joins them otherwise.
template <typename Group>
QString shownSecret(QStringView Text, const Group &G, QStringView Read = {})
{
    const QString mask = cLogSecretMask.toString();
    QString shown;
    qsizetype done = 0;
    for (const FtpTextSpan &span : secretSpans(Read.isNull() ? Text : Read, G)) {
        shown += Text.sliced(done, span.from - done);
        shown += mask;
        done = span.from + span.size;
    }
    shown += Text.sliced(done);
    return shown;
}

} // namespace

FtpTextSpan ParSecretSpan(QStringView Text, TParSecret Kind, int Piece)
{
    const FtpTextSpan tail = pieceTail(Text, Piece);
    switch (Kind) {
    case TParSecret::Whole:
        return {0, Text.size()};
    case TParSecret::FromPiece:
        return tail;
    case TParSecret::AddressPassword:
        break;
    }
    const FtpTextSpan span = ftpAddressPasswordSpan(Text.sliced(tail.from, tail.size));
    return {tail.from + span.from, span.size};
}

bool ParAddressHostEnded(QStringView Text, int Piece)
{
    const FtpTextSpan tail = pieceTail(Text, Piece);
    return ftpAddressHostEnded(Text.sliced(tail.from, tail.size));
}

TQZCmdPars::TQZCmdPars() : fCmdParamsSeparator(u"="_s), fParamsSeparator(u"#"_s)
{
    Clear(false);
}

void TQZCmdPars::spareText(QString &Text)
{
    if (!Text.isNull() && Text.isDetached() && Text.capacity() <= kMaxSpareCapacity &&
        m_scratch.spare.size() < kMaxSpareTexts)
        m_scratch.spare.push_back(std::move(Text));
    Text = QString();
}

QString TQZCmdPars::takeText(QStringView Text)
{
    if (m_scratch.spare.empty())
        return Text.toString();
    return takeJoined({Text});
}

QString TQZCmdPars::takeJoined(std::initializer_list<QStringView> Parts)
{
    QString text = std::move(m_scratch.spare.back());
    m_scratch.spare.pop_back();
    qsizetype size = 0;
    for (QStringView part : Parts)
        size += part.size();
    // One size for the whole text, then the parts copied in: no growth step for each part.
    text.resize(size);
    QChar *out = text.data();
    for (QStringView part : Parts) {
        ShortCopy(out, part.data(), size_t(part.size()) * sizeof(QChar));
        out += part.size();
    }
    return text;
}

namespace {

bool bitAt(quint32 Bits, qsizetype Index)
{
    return Index > 0 && Index < 32 && ((Bits >> Index) & 1U) != 0;
}

// The entry at Index made null (a list of nulls up to it when shorter).
void putNull(QStringList &List, qsizetype Index)
{
    if (Index < List.size())
        List[Index].clear();
    else
        List.resize(Index + 1);
}

const QString kNullText;

// Entry Index of a prepared list in use up to Count: the list and Count grow to hold it (the
// entries past Count are null).
QString &entryAt(QStringList &List, qsizetype &Count, qsizetype Index)
{
    if (Index >= List.size())
        List.resize(Index + 1);
    Count = qMax(Count, Index + 1);
    return List[Index];
}

const QString &entryOf(const QStringList &List, qsizetype Index)
{
    return Index < List.size() ? List[Index] : kNullText;
}

} // namespace

const QString &TQZCmdPars::par(qsizetype index) const
{
    if (index == 0 && m_nameAsFull)
        return fcmdFull;
    return bitAt(m_parsAsRaw, index) ? fparListOri[index] : entryOf(fparList, index);
}

const QString &TQZCmdPars::parNFX(qsizetype index) const
{
    return bitAt(m_parsAsRaw, index) ? fparListOri[index] : entryOf(fparListNFX, index);
}

const QString &TQZCmdPars::parOri(qsizetype index) const
{
    return index == 0 && m_nameAsFull ? fcmdFull : fparListOri[index];
}

void TQZCmdPars::ownEntries(qsizetype index)
{
    if (index == 0 && m_nameAsFull) {
        entryAt(fparList, m_parCount, 0) = fcmdFull;
        fparListOri[0] = fcmdFull;
        m_nameAsFull = false;
        return;
    }
    if (!bitAt(m_parsAsRaw, index))
        return;
    entryAt(fparList, m_parCount, index) = fparListOri[index];
    entryAt(fparListNFX, m_nfxCount, index) = fparListOri[index];
    m_parsAsRaw &= ~(1U << index);
}

void TQZCmdPars::shareRaw(qsizetype index)
{
    // Past the counts the entries are null already (a fill's next parameter).
    if (index < m_parCount && !entryOf(fparList, index).isNull())
        fparList[index].clear();
    if (index < m_nfxCount && !entryOf(fparListNFX, index).isNull())
        fparListNFX[index].clear();
    m_parsAsRaw |= 1U << index;
    m_parCount = qMax(m_parCount, index + 1);
    m_nfxCount = qMax(m_nfxCount, index + 1);
}

void TQZCmdPars::ownAllEntries()
{
    ownEntries(0);
    for (qsizetype i = 1; m_parsAsRaw != 0 && i < 32; ++i)
        ownEntries(i);
}

void TQZCmdPars::Clear(bool fOnlyParamsAndCmd)
{
    clearLine(fOnlyParamsAndCmd);
    dropRawTexts(1);
}

void TQZCmdPars::dropRawTexts(qsizetype Keep)
{
    // The raw entries are the parameters' own texts (the others share them): their buffers
    // serve the next line.
    for (qsizetype i = Keep; i < fparListOri.size(); ++i)
        spareText(fparListOri[i]);
    if (Keep < fparListOri.size())
        fparListOri.resize(Keep);
}

void TQZCmdPars::putRawText(int index, QStringView Text)
{
    // A raw text of the last line that nobody else holds takes the new one in its buffer.
    if (index < fparListOri.size()) {
        QString &raw = fparListOri[index];
        if (!raw.isNull() && raw.isDetached() && raw.capacity() <= kMaxSpareCapacity) {
            raw.resize(Text.size());
            ShortCopy(raw.data(), Text.data(), size_t(Text.size()) * sizeof(QChar));
        } else {
            raw = takeText(Text);
        }
        return;
    }
    setAt(fparListOri, index, takeText(Text));
}

void TQZCmdPars::clearName()
{
    fcmdFull.clear();
    fCmdGrp.clear();
    fCmdCmd.clear();
}

void TQZCmdPars::clearLine(bool fOnlyParamsAndCmd, bool NameFollows)
{
    if (!fOnlyParamsAndCmd)
        fAllParamsPrepared.clear();
    // As SetCmdFull of an empty name, without its group test. Entries held once were never
    // written to the prepared lists, which are left all null.
    for (qsizetype i = 0; i < m_parCount; ++i) {
        if (!bitAt(m_parsAsRaw, i) && !(i == 0 && m_nameAsFull) && i < fparList.size())
            fparList[i].clear();
    }
    for (qsizetype i = 0; i < m_nfxCount; ++i) {
        if (!bitAt(m_parsAsRaw, i) && i < fparListNFX.size())
            fparListNFX[i].clear();
    }
    m_parCount = 1;
    m_nfxCount = 0;
    if (fparListOri.isEmpty())
        fparListOri.resize(1);
    fparListOri.front().clear();
    m_parsAsRaw = 0;
    // The name's entries are fcmdFull, empty as they are.
    m_nameAsFull = true;
    if (!NameFollows)
        clearName();
    fDroppedParams = 0;
    fSecretMarks.clear();
    if (fOnlyParamsAndCmd)
        return;
    spareText(fOriginalDataSrc);
    spareText(fAllParamsAndCmdPrepared);
}

void TQZCmdPars::assignLine(const TQZCmdPars &Source)
{
    fAllParamsAndCmdPrepared = Source.fAllParamsAndCmdPrepared;
    fAllParamsPrepared = Source.fAllParamsPrepared;
    fcmdFull = Source.fcmdFull;
    fCmdGrp = Source.fCmdGrp;
    fCmdCmd = Source.fCmdCmd;
    fparListOri = Source.fparListOri;
    fparList = Source.fparList;
    fparListNFX = Source.fparListNFX;
    m_parCount = Source.m_parCount;
    m_nfxCount = Source.m_nfxCount;
    m_parsAsRaw = Source.m_parsAsRaw;
    m_nameAsFull = Source.m_nameAsFull;
    fOriginalDataSrc = Source.fOriginalDataSrc;
    fFillForm = Source.fFillForm;
    fSecretMarks = Source.fSecretMarks;
}

void TQZCmdPars::Assign(const TQZCmdPars &source)
{
    assignLine(source);
    fCmdParsStyle = source.fCmdParsStyle;
    fCmdParamsSeparator = source.fCmdParamsSeparator;
    fParamsSeparator = source.fParamsSeparator;
    SetParOptions(source.fParOptions);
}

bool TQZCmdPars::SameParseSettings(const TQZCmdPars &Other) const
{
    return fCmdParsStyle == Other.fCmdParsStyle &&
           fParOptSkipFromCSVField == Other.fParOptSkipFromCSVField &&
           fParOptSkipFromXMLTXTStr == Other.fParOptSkipFromXMLTXTStr &&
           fParOptSkipFromXMLTXTStrAll == Other.fParOptSkipFromXMLTXTStrAll &&
           fParOptSkipReplaceStdDir == Other.fParOptSkipReplaceStdDir &&
           fParOptSkipReplaceOthers == Other.fParOptSkipReplaceOthers &&
           fParOptReplaceEnvVar == Other.fParOptReplaceEnvVar &&
           fParOptSkipReplaceCmdVars == Other.fParOptSkipReplaceCmdVars &&
           fParOptNoPascalFormat == Other.fParOptNoPascalFormat &&
           fParOptIntUseConvertedValue == Other.fParOptIntUseConvertedValue &&
           fCmdParamsSeparator == Other.fCmdParamsSeparator &&
           fParamsSeparator == Other.fParamsSeparator &&
           UserCmdGrpsAllowed == Other.UserCmdGrpsAllowed;
}

void TQZCmdPars::AssignParsed(const TQZCmdPars &Source)
{
    assignLine(Source);
    fDroppedParams = Source.fDroppedParams;
}

void TQZCmdPars::SetCmdParamsStyleEx(TCmdParsStyle aCmdParsStyle, QStringView aCmdParamsSeparator,
                                     QStringView aParamsSeparator)
{
    fCmdParsStyle = aCmdParsStyle;
    fCmdParamsSeparator = aCmdParamsSeparator.toString();
    fParamsSeparator = aParamsSeparator.toString();
}

void TQZCmdPars::SetParOptions(QStringView Value)
{
    fParOptions = Value.toString();
    bool *flags[] = {
        &fParOptSkipFromCSVField,   &fParOptSkipFromXMLTXTStr, &fParOptSkipFromXMLTXTStrAll,
        &fParOptSkipReplaceStdDir,  &fParOptSkipReplaceOthers, &fParOptReplaceEnvVar,
        &fParOptSkipReplaceCmdVars, &fParOptNoPascalFormat,    &fParOptIntUseConvertedValue};
    for (int digit = 1; digit <= 9; ++digit)
        *flags[digit - 1] = ItemInSepList(QString::number(digit), fParOptions);
}

bool TQZCmdPars::ParExists(int index, bool fUseNFXValue) const
{
    return index >= 0 && index < (fUseNFXValue ? m_nfxCount : m_parCount);
}

QString TQZCmdPars::GetCmdParDef(int index, QStringView fDefault, bool fIfEmptyUseDefaultToo,
                                 bool fUseNFXValue) const
{
    if (!ParExists(index, fUseNFXValue))
        return fDefault.toString();
    const QString &value = fUseNFXValue ? parNFX(index) : par(index);
    if (value.isEmpty() && fIfEmptyUseDefaultToo)
        return fDefault.toString();
    return value;
}

const QString &TQZCmdPars::CmdParText(int index) const
{
    return index >= 0 && index < m_parCount ? par(index) : kNullText;
}

QString TQZCmdPars::GetCmdPar(int index) const
{
    // GetCmdParDef without a default: a null text outside the list.
    return CmdParText(index);
}

void TQZCmdPars::SetCmdPar(int index, const QString &Value)
{
    if (index < 0)
        return;
    ownEntries(index);
    entryAt(fparList, m_parCount, index) = Value;
    setAt(fparListOri, index, Value);
}

QString TQZCmdPars::CmdParOri(int index) const
{
    return index >= 0 && index < fparListOri.size() ? parOri(index) : QString();
}

void TQZCmdPars::SetCmdFull(const QString &Value)
{
    setCmdName(Value, &Value);
}

void TQZCmdPars::setCmdName(QStringView Name, const QString *Whole)
{
    const Scratch::Name &parts = nameParts(Name, Whole);
    fcmdFull = parts.full;
    if (!m_nameAsFull) {
        entryAt(fparList, m_parCount, 0).clear();
        putNull(fparListOri, 0);
        m_nameAsFull = true;
    }
    fCmdGrp = parts.group;
    fCmdCmd = parts.cmd;
}

const TQZCmdPars::Scratch::Name &TQZCmdPars::nameParts(QStringView Name, const QString *Whole)
{
    for (const Scratch::Name &known : m_scratch.names) {
        if (!known.full.isNull() && ShortEqual(known.full, Name) &&
            ShortEqual(known.userGroups, UserCmdGrpsAllowed))
            return known;
    }
    Scratch::Name &parts = Name.size() > kMaxKeptName ? m_scratch.longName
                                                      : m_scratch.names[size_t(m_scratch.nextName)];
    if (&parts != &m_scratch.longName)
        m_scratch.nextName = (m_scratch.nextName + 1) % int(m_scratch.names.size());
    const QString value = Whole ? *Whole : Name.toString();
    parts = {value, QString(), value, UserCmdGrpsAllowed};
    if (value.indexOf(u'_') != 3)
        return parts;
    if (const QString *group = knownGroupText(QStringView(value).first(3))) {
        parts.group = *group;
        parts.cmd = value.mid(4);
        return parts;
    }
    const QString prefix = value.left(3);
    if (!ItemInSepList(prefix, kKnownGroups) && !ItemInSepList(prefix, UserCmdGrpsAllowed))
        return parts;
    parts.group = AnsiUpperCase(prefix);
    parts.cmd = value.mid(4);
    return parts;
}

bool TQZCmdPars::keepsParamText(QStringView Text, bool aNoUnquote, bool aNoDollarDecode,
                                bool aOemConv) const
{
    const bool unquote = !fParOptSkipFromCSVField && !aNoUnquote;
    const bool decode = !fParOptSkipFromXMLTXTStr && !aNoDollarDecode;
    // Every macro is a %NAME%: a text without one, without quotes to take off and that decodes
    // to itself is the parameter as it stands (most lines).
    const bool quoted = Text.size() >= 2 && Text.front() == u'"' && Text.back() == u'"';
    if (aOemConv || (unquote && quoted))
        return false;
    if (!decode)
        return !ShortHasChar(Text, u'%');
    return DecodeDollarTextStandard() && !shortHasEither(Text, u'%', u'$');
}

QString TQZCmdPars::PrepareParamText(const QString &Text, bool aNoUnquote, bool aNoDollarDecode,
                                     bool aOemConv) const
{
    if (keepsParamText(Text, aNoUnquote, aNoDollarDecode, aOemConv))
        return Text;
    return PrepareParamText(QStringView(Text), aNoUnquote, aNoDollarDecode, aOemConv);
}

QString TQZCmdPars::PrepareParamText(QStringView Text, bool aNoUnquote, bool aNoDollarDecode,
                                     bool aOemConv) const
{
    if (keepsParamText(Text, aNoUnquote, aNoDollarDecode, aOemConv))
        return Text.toString();
    const bool unquote = !fParOptSkipFromCSVField && !aNoUnquote;
    const bool decode = !fParOptSkipFromXMLTXTStr && !aNoDollarDecode;
    QString text = unquote ? unquoteCell(Text) : Text.toString();
    if (decode)
        text = DecodeDollarText(text);
    if (!fParOptSkipReplaceStdDir)
        ExpandDirMacros(text);
    if (!fParOptSkipReplaceOthers)
        ExpandAppMacros(text);
    if (fParOptReplaceEnvVar)
        ExpandEnvMacros(text);
    if (!fParOptSkipReplaceCmdVars)
        ExpandParamStrMacros(text);
    if (aOemConv && HasCmdSwitch(u"ANSI2OEM"))
        UnicodeToOemRawInPlace(text);
    if (aOemConv && HasCmdSwitch(u"OEM2ANSI"))
        text = OemRawToUnicode(text);
    return text;
}

void TQZCmdPars::SetCmdParRaw(int index, const QString &Text, bool aNoUnquote, bool aOemConv)
{
    if (index < 0)
        return;
    ownEntries(index);
    setAt(fparListOri, index, Text);
    const QString kept = PrepareParamText(Text, aNoUnquote, true, aOemConv);
    entryAt(fparListNFX, m_nfxCount, index) = kept;
    // Unquoting makes no "$", so a text without one decodes to the same parameter.
    const bool same = fParOptSkipFromXMLTXTStr || DecodeDollarTextKeeps(Text);
    entryAt(fparList, m_parCount, index) =
        same ? kept : PrepareParamText(Text, aNoUnquote, false, aOemConv);
}

void TQZCmdPars::setCmdParRawView(int index, QStringView Text, bool aNoUnquote, bool aOemConv)
{
    ownEntries(index);
    putRawText(index, Text);
    const QString &ori = fparListOri[index];
    // A text that decodes to itself is both prepared forms as it stands (most parameters).
    if (keepsParamText(Text, aNoUnquote, false, aOemConv) && index < 32) {
        shareRaw(index);
        return;
    }
    const QString kept = PrepareParamText(ori, aNoUnquote, true, aOemConv);
    entryAt(fparListNFX, m_nfxCount, index) = kept;
    // Unquoting makes no "$", so a text without one decodes to the same parameter.
    const bool same = fParOptSkipFromXMLTXTStr || DecodeDollarTextKeeps(Text);
    entryAt(fparList, m_parCount, index) =
        same ? kept : PrepareParamText(ori, aNoUnquote, false, aOemConv);
}

void TQZCmdPars::FillFromData(QStringView fData)
{
    fillFromData(fData, nullptr);
}

void TQZCmdPars::FillFromData(const QString &fData)
{
    // A text of this line itself (as its accessors give it) is filled from a copy: the fill
    // reuses the line's buffers.
    if (&fData == &fOriginalDataSrc || &fData == &fcmdFull || &fData == &fAllParamsPrepared ||
        &fData == &fCmdGrp || &fData == &fCmdCmd) {
        const QString copy = fData;
        fillFromData(copy, &copy);
        return;
    }
    fillFromData(fData, &fData);
}

void TQZCmdPars::fillFromData(QStringView Data, const QString *Whole)
{
    if (fCmdParsStyle == cpsDosParams) {
        FillFromCommands(Data, 0);
        return;
    }
    // Without "(" the name(parameters) form cannot match, and the other form clears the same.
    const qsizetype open = shortIndexOf(Data, u'(');
    if (open < 0 || !fillFromPascal(Data, Whole, true, open))
        fillFromDataUseSetSepar(Data, Whole);
}

void TQZCmdPars::setSource(QStringView Data, const QString *Whole)
{
    if (Whole)
        fOriginalDataSrc = *Whole;
    else
        fOriginalDataSrc = takeText(Data);
}

bool TQZCmdPars::FillFromPascal(QStringView fData, bool fClearBefore)
{
    return fillFromPascal(fData, nullptr, fClearBefore);
}

bool TQZCmdPars::fillFromPascal(QStringView fData, const QString *Whole, bool fClearBefore,
                                qsizetype Open)
{
    // The raw texts of the last line are written over in place; those past the new line's
    // parameters go once it is read.
    if (fClearBefore)
        clearLine(false, true);
    int kept = 0;
    int dropped = 0;
    const bool call = readCallForm(fData, Whole, Open, kept, dropped);
    if (fClearBefore)
        dropRawTexts(call ? kept + 1 : 1);
    if (!call) {
        if (fClearBefore)
            clearName();
        return false;
    }
    UpdatePreparedLines();
    warnDropped(dropped);
    return true;
}

bool TQZCmdPars::readCallForm(QStringView fData, const QString *Whole, qsizetype Open, int &Kept,
                              int &Dropped)
{
    if (fParOptNoPascalFormat)
        return false;
    setSource(fData, Whole);
    QStringView work = fData;
    if (work.endsWith(u';'))
        work.chop(1);
    // Name "(" parameters ")", the last ")" closing, each piece trimmed; read in place.
    // The first "(" of the line is the first of the line without its ";".
    const qsizetype open = Open >= 0 ? Open : shortIndexOf(work, u'(');
    if (open < 0)
        return false;
    const QStringView rest = work.sliced(open + 1);
    const qsizetype close = shortLastIndexOf(rest, u')');
    const QStringView name = TrimView(work.first(open));
    if (close < 0 || !TrimView(rest.sliced(close + 1)).isEmpty() || !IsIdentChars(name))
        return false;
    setCmdName(name, nullptr);
    fFillForm = FillForm::Call;
    const QStringView inside = TrimView(rest.first(close));
    // Without a separator or a quote the text is its one cell (most commands).
    if (!ShortHasChar(inside, u',') && !ShortHasChar(inside, u'\'')) {
        setCmdParRawView(1, inside, true, false);
        Kept = 1;
        Dropped = 0;
        return true;
    }
    QStringList cells;
    SplitValuesToArray(inside, cells, u',', u'\'');
    if (cells.isEmpty())
        cells.append(QString());
    Kept = int(qMin<qsizetype>(cells.size(), CmdParsMaxParams));
    for (int i = 0; i < Kept; ++i)
        SetCmdParRaw(i + 1, cells[i], true, false);
    Dropped = int(cells.size()) - Kept;
    return true;
}

void TQZCmdPars::FillFromDataUseSetSepar(QStringView fData)
{
    fillFromDataUseSetSepar(fData, nullptr);
}

void TQZCmdPars::fillFromDataUseSetSepar(QStringView fData, const QString *Whole)
{
    // The raw texts of the last line are written over in place, as in the call form.
    clearLine(false, true);
    setSource(fData, Whole);
    const qsizetype sep =
        fCmdParamsSeparator.isEmpty() ? -1 : separatorAt(fData, fCmdParamsSeparator);
    if (sep < 0)
        setCmdName(fData, Whole);
    else
        setCmdName(fData.first(sep), nullptr);
    fFillForm = FillForm::Assignment;
    const QStringView rest = sep < 0 ? QStringView() : fData.mid(sep + fCmdParamsSeparator.size());
    int count = 0;
    // The pieces between separators, empty ones too, as a split of the text gives them.
    for (qsizetype from = 0; !rest.isEmpty();) {
        const qsizetype at =
            fParamsSeparator.isEmpty() ? -1 : separatorAt(rest, fParamsSeparator, from);
        const qsizetype end = at < 0 ? rest.size() : at;
        if (count < CmdParsMaxParams)
            setCmdParRawView(count + 1, rest.sliced(from, end - from), false, false);
        ++count;
        if (at < 0)
            break;
        from = at + fParamsSeparator.size();
    }
    dropRawTexts(qMin(count, CmdParsMaxParams) + 1);
    UpdatePreparedLines();
    warnDropped(count - qMin(count, CmdParsMaxParams));
}

void TQZCmdPars::FillFromCommands(QStringView fCommands, int fSkipCnt)
{
    QStringList items;
    SplitSpaceSeparated(fCommands, items);
    fillFromItems(std::move(items), fSkipCnt);
}

void TQZCmdPars::fillFromItems(QStringList items, int fSkipCnt)
{
    Clear(false);
    items.remove(0, qBound<qsizetype>(0, qsizetype(fSkipCnt), items.size()));
    fFillForm = FillForm::Blanks;
    // The name counts against the limit in this form.
    const int kept = int(qMin<qsizetype>(items.size(), CmdParsMaxParams));
    if (kept > 0)
        SetCmdFull(PrepareParamText(items[0], false, false, true));
    for (int i = 1; i < kept; ++i)
        SetCmdParRaw(i, items[i], false, true);
    UpdatePreparedLines();
    warnDropped(int(items.size()) - kept);
}

void TQZCmdPars::FillFromCommandLine()
{
    Clear(false);
    QString options;
    if (GetCmdSwitchValue(u"paroptions", options) || HasCmdSwitch(u"paroptions"))
        SetParOptions(options);
    fCmdParsStyle = cpsDosParams;
    // The arguments are the items: the blank split of the rebuilt text would cut a switch's
    // quoted value (-x="a b") in two.
    fillFromItems(CmdLineArgs(), 1);
    fOriginalDataSrc = CmdLineText();
}

void TQZCmdPars::ReplaceCustomVariables(const TStringList *fVariables, bool fReplaceNonExisting)
{
    TJoinDataOptions options =
        jdoDecodeHTML | jdoReplaceNonExistingWithDefault | jdoReplaceProcOnEnd;
    if (fReplaceNonExisting)
        options |= jdoReplaceNonExistingAll;
    ownAllEntries();
    for (qsizetype i = 0; i < m_parCount; ++i)
        entryAt(fparList, m_parCount, i) = JoinWithList(par(i), fVariables, options);
    UpdatePreparedLines();
}

QString TQZCmdPars::GetPreparedLineData(bool aGetCmdFull, bool aGetPars,
                                        bool aWithTextQualifier) const
{
    const bool dos = fCmdParsStyle == cpsDosParams;
    const QString nameSep = dos ? u" "_s : fCmdParamsSeparator;
    const QString parSep = dos ? u" "_s : fParamsSeparator;
    const qsizetype n = m_parCount;
    QString result;
    if (aGetCmdFull) {
        result += fcmdFull;
        if (n > 1)
            result += nameSep;
    }
    if (!aGetPars)
        return result;
    QString pars;
    for (qsizetype i = 1; i < n; ++i) {
        if (i > 1)
            pars += parSep;
        pars += (dos || aWithTextQualifier) ? QuoteArgIfNeeded(par(i)) : par(i);
    }
    result += pars;
    if (fParOptSkipFromXMLTXTStrAll)
        result = DecodeDollarText(result);
    return result;
}

void TQZCmdPars::UpdatePreparedLines()
{
    // One parameter (or none) is the whole text of the parameters, shared as the joining would
    // share it.
    if (m_parCount <= 2 && fCmdParsStyle != cpsDosParams && !fParOptSkipFromXMLTXTStrAll) {
        if (m_parCount == 2)
            fAllParamsPrepared = par(1);
        else
            fAllParamsPrepared.clear();
    } else
        fAllParamsPrepared = GetPreparedLineData(false, true, false);
    // A decoding of the whole line may join the name and the parameters; otherwise the line
    // is the name before the parameters.
    if (fParOptSkipFromXMLTXTStrAll) {
        fAllParamsAndCmdPrepared = GetPreparedLineData(true, true, false);
        return;
    }
    // GetPreparedLineData(true, false, false) + fAllParamsPrepared, built in one text: the
    // source line when it is that text already (NAME=p1#p2 as written).
    const bool separated = m_parCount > 1;
    const QString &nameSep = fCmdParsStyle == cpsDosParams ? kDosSeparator : fCmdParamsSeparator;
    const QStringView sep = separated ? QStringView(nameSep) : QStringView();
    const QStringView source = fOriginalDataSrc;
    const qsizetype size = fcmdFull.size() + sep.size() + fAllParamsPrepared.size();
    if (source.size() == size && sameUnitsAt(source, 0, fcmdFull) &&
        sameUnitsAt(source, fcmdFull.size(), sep) &&
        sameUnitsAt(source, fcmdFull.size() + sep.size(), fAllParamsPrepared)) {
        fAllParamsAndCmdPrepared = fOriginalDataSrc;
        return;
    }
    spareText(fAllParamsAndCmdPrepared);
    if (!m_scratch.spare.empty()) {
        fAllParamsAndCmdPrepared = takeJoined({fcmdFull, sep, fAllParamsPrepared});
        return;
    }
    QString line = fcmdFull;
    line.reserve(size);
    line += sep;
    line += fAllParamsPrepared;
    fAllParamsAndCmdPrepared = std::move(line);
}

QString TQZCmdPars::FillSeparator() const
{
    switch (fFillForm) {
    case FillForm::Call:
        return u","_s;
    case FillForm::Blanks:
        return kDosSeparator;
    case FillForm::Assignment:
        break;
    }
    return fParamsSeparator;
}

void TQZCmdPars::MarkParSecret(int First, int Last, TParSecret Kind, int Piece)
{
    First = qMax(First, 1);
    Last = qMin(Last, Count() - 1);
    if (First <= Last)
        fSecretMarks.append({First, Last, Kind, Piece});
}

bool TQZCmdPars::IsParSecret(int index) const
{
    return std::any_of(fSecretMarks.begin(), fSecretMarks.end(), [index](const SecretMark &m) {
        return index >= m.first && index <= m.last;
    });
}

QList<TQZCmdPars::SecretGroup> TQZCmdPars::secretGroups() const
{
    QList<SecretMark> marks = fSecretMarks;
    std::sort(marks.begin(), marks.end(),
              [](const SecretMark &a, const SecretMark &b) { return a.first < b.first; });
    QList<SecretGroup> groups;
    for (const SecretMark &mark : marks) {
        const bool whole = mark.kind == TParSecret::Whole;
        if (groups.isEmpty() || mark.first > groups.back().last) {
            groups.append({mark.first, mark.last, whole, {mark}});
            continue;
        }
        SecretGroup &group = groups.back();
        group.whole = group.whole || whole || mark.first != group.first;
        group.last = qMax(group.last, mark.last);
        group.parts.append(mark);
    }
    return groups;
}

QString TQZCmdPars::shownMaskedParamsAndCmd() const
{
    const bool dos = fCmdParsStyle == cpsDosParams;
    const QString &nameSep = dos ? kDosSeparator : fCmdParamsSeparator;
    const QString &parSep = dos ? kDosSeparator : fParamsSeparator;
    const auto entry = [&](int i) { return dos ? QuoteArgIfNeeded(par(i)) : par(i); };
    const QList<SecretGroup> groups = secretGroups();
    const QString fillSep = FillSeparator();
    qsizetype next = 0;
    QString line = fcmdFull;
    if (m_parCount > 1)
        line += nameSep;
    for (int i = 1; i < m_parCount; ++i) {
        if (i > 1)
            line += parSep;
        if (next < groups.size() && groups[next].first == i) {
            const SecretGroup &group = groups[next++];
            // The marks count the pieces of the parameters joined as the fill cut them.
            QString text = entry(i);
            QString read = text;
            for (int j = i + 1; j <= group.last; ++j) {
                text += parSep + entry(j);
                read += fillSep + entry(j);
            }
            line += shownSecret(text, group,
                                read.size() == text.size() ? QStringView(read) : QStringView());
            i = group.last;
            continue;
        }
        line += entry(i);
    }
    if (fParOptSkipFromXMLTXTStrAll)
        line = DecodeDollarText(line);
    return line;
}

bool TQZCmdPars::sourceSpans(QList<qsizetype> &Starts, QList<qsizetype> &Ends) const
{
    Starts = QList<qsizetype>(fparListOri.size(), 0);
    Ends = QList<qsizetype>(fparListOri.size(), 0);
    if (cutSpans(Starts, Ends))
        return true;
    const QString &source = fOriginalDataSrc;
    const qsizetype name = source.indexOf(fcmdFull);
    qsizetype cursor = name < 0 ? 0 : name + fcmdFull.size();
    for (qsizetype i = 1; i < fparListOri.size(); ++i) {
        // The call form takes a text in apostrophes off them, an inner one written twice.
        const QString &text = fparListOri[i];
        QString written = text;
        qsizetype at = source.indexOf(text, cursor);
        if (at < 0 && fFillForm == FillForm::Call) {
            written = u'\'' + QString(text).replace(u"'"_s, u"''"_s) + u'\'';
            at = source.indexOf(written, cursor);
        }
        if (at < 0)
            return false;
        Starts[i] = at;
        Ends[i] = cursor = at + written.size();
    }
    return true;
}

bool TQZCmdPars::cutSpans(QList<qsizetype> &Starts, QList<qsizetype> &Ends) const
{
    const QStringView source = fOriginalDataSrc;
    QStringView pars;
    QChar sep;
    QChar quote;
    if (fFillForm == FillForm::Call) {
        // As FillFromPascal reads the line.
        const QStringView work = source.endsWith(u';') ? source.chopped(1) : source;
        const qsizetype open = work.indexOf(u'(');
        const qsizetype close = work.lastIndexOf(u')');
        if (open < 0 || close < open)
            return false;
        pars = TrimView(work.sliced(open + 1, close - open - 1));
        sep = u',';
        quote = u'\'';
    } else if (fFillForm == FillForm::Assignment && fParamsSeparator.size() == 1 &&
               !fCmdParamsSeparator.isEmpty()) {
        const qsizetype at = source.indexOf(fCmdParamsSeparator);
        if (at < 0)
            return false;
        pars = source.sliced(at + fCmdParamsSeparator.size());
        sep = fParamsSeparator.front();
    } else {
        return false;
    }
    const qsizetype offset = pars.data() - source.data();
    bool quoted = false;
    qsizetype from = 0;
    int cell = 1;
    // A cell the fill took off its apostrophes is no longer its written text.
    const auto take = [&](qsizetype end) {
        if (cell < fparListOri.size()) {
            const QStringView written = pars.sliced(from, end - from);
            if (written != fparListOri[cell] &&
                !(!quote.isNull() && TrimView(written).startsWith(quote)))
                return false;
            Starts[cell] = offset + from;
            Ends[cell] = offset + end;
        }
        ++cell;
        from = end + 1;
        return true;
    };
    for (qsizetype i = 0; i < pars.size(); ++i) {
        if (!quote.isNull() && pars[i] == quote)
            quoted = !quoted;
        else if (pars[i] == sep && !quoted && !take(i))
            return false;
    }
    return take(pars.size()) && cell >= fparListOri.size();
}

bool TQZCmdPars::ParsAtSource(qsizetype From, qsizetype Size, int &First, int &Last) const
{
    QList<qsizetype> starts, ends;
    if (!sourceSpans(starts, ends))
        return false;
    First = Last = 0;
    const qsizetype end = From + Size;
    for (int i = 1; i < starts.size(); ++i) {
        const bool meets = starts[i] == ends[i] ? starts[i] >= From && starts[i] <= end
                                                : starts[i] < end && ends[i] > From;
        if (!meets)
            continue;
        if (First == 0)
            First = i;
        Last = i;
    }
    return First > 0;
}

QString TQZCmdPars::OriginalParsText(int First, int Last) const
{
    QList<qsizetype> starts, ends;
    First = qMax(First, 1);
    Last = qMin(Last, Count() - 1);
    if (First > Last || !sourceSpans(starts, ends))
        return {};
    return fOriginalDataSrc.sliced(starts[First], ends[Last] - starts[First]);
}

QString TQZCmdPars::ShownOriginalDataSrc() const
{
    if (fSecretMarks.isEmpty())
        return fOriginalDataSrc;
    const QString &source = fOriginalDataSrc;
    QList<qsizetype> starts, ends;
    if (!sourceSpans(starts, ends))
        return cLogSecretMask.toString();
    QString shown;
    qsizetype done = 0;
    for (const SecretGroup &group : secretGroups()) {
        shown += QStringView(source).sliced(done, starts[group.first] - done);
        shown += shownSecret(
            QStringView(source).sliced(starts[group.first], ends[group.last] - starts[group.first]),
            group);
        done = ends[group.last];
    }
    shown += QStringView(source).sliced(done);
    return shown;
}

QStringList TQZCmdPars::SecretSourceTexts() const
{
    QStringList texts;
    QList<qsizetype> starts, ends;
    if (fSecretMarks.isEmpty() || !sourceSpans(starts, ends))
        return texts;
    for (const SecretGroup &group : secretGroups()) {
        const QStringView text =
            QStringView(fOriginalDataSrc)
                .sliced(starts[group.first], ends[group.last] - starts[group.first]);
        for (const FtpTextSpan &span : secretSpans(text, group))
            texts.append(text.sliced(span.from, span.size).toString());
    }
    return texts;
}

void TQZCmdPars::warnDropped(int dropped)
{
    fDroppedParams = qMax(dropped, 0);
    if (fDroppedParams == 0)
        return;
    // The command's name, not its line: the line is logged before its command has run, so
    // before the passwords it holds are known to the log.
    const QString text =
        u"Příkaz má příliš mnoho parametrů, %1 vynecháno: %2"_s.arg(fDroppedParams).arg(fcmdFull);
    Log(nullptr, 0, text);
    if (OnDisplayLog)
        OnDisplayLog(text);
}
