#include "cmdsecrets.h"

#include "framework/base/logsecrets.h"
#include "framework/commands/cmdname_p.h"
#include "framework/commands/cmdpars.h"
#include "framework/devices/prndevset.h"
#include "framework/services/ftpclient.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/textquoting.h"
#include "platform/rtlstrings.h"

#include <QStringTokenizer>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

struct SecretParams
{
    QStringView group;
    QStringView cmd;
    int param;
};

constexpr SecretParams kSecretParams[] = {
    {u"INT", u"ENCODETXT", 1}, {u"FIL", u"XLS2CSV", 5},    {u"FIL", u"CSV2XLS", 5},
    {u"FIL", u"CSV2XLS", 6},   {u"FTP", u"UPLOADFILE", 4}, {u"FTP", u"UPLOADFOLDER", 4},
};

// Parameters that take an address: the password of its user-info part is a secret.
constexpr SecretParams kAddressParams[] = {
    {u"FTP", u"UPLOADFILE", 2},
    {u"FTP", u"UPLOADFOLDER", 2},
};

bool sameCommand(const SecretParams &Entry, QStringView Group, QStringView Cmd)
{
    return detail::sameCmdName(Cmd, Entry.cmd) && detail::sameCmdName(Group, Entry.group);
}

std::atomic<TQZCmdSecretCommandTest> gWholeSecretCommands{nullptr};

// Entries First to Last of a parsed command: one text that the fill cut at its separators.
struct ParRun
{
    int first;
    int last;
};
// Most commands have a few parameters: their runs take no allocation.
using ParRuns = QVarLengthArray<ParRun, 16>;

QString runText(const TQZCmdPars &Pars, const ParRun &Run, bool Ori)
{
    if (Run.first == Run.last)
        return Ori ? Pars.CmdParOri(Run.first) : Pars.GetCmdPar(Run.first);
    const QString sep = Pars.FillSeparator();
    QString text;
    for (int i = Run.first; i <= Run.last; ++i) {
        if (i > Run.first)
            text += sep;
        text += Ori ? Pars.CmdParOri(i) : Pars.GetCmdPar(i);
    }
    return text;
}

// A text in double quotes whose closing quote is its last character: inner quotes are doubled,
// so an odd run of quotes at its end closes it.
bool closesQuote(QStringView Text)
{
    if (Text.size() < 2 || Text.front() != u'"')
        return false;
    qsizetype quotes = 0;
    for (qsizetype i = Text.size() - 1; i >= 1 && Text[i] == u'"'; --i)
        ++quotes;
    return quotes % 2 == 1;
}

// The entries as texts: a text that opens a double quote runs on to the entry that closes it.
ParRuns quotedRuns(const TQZCmdPars &Pars)
{
    ParRuns runs;
    runs.reserve(std::max(Pars.Count() - 1, 0));
    for (int i = 1; i < Pars.Count(); ++i) {
        ParRun run{i, i};
        QString text = Pars.CmdParOri(i);
        if (text.startsWith(u'"') && !closesQuote(text)) {
            const QString sep = Pars.FillSeparator();
            for (int j = i + 1; j < Pars.Count(); ++j) {
                text += sep + Pars.CmdParOri(j);
                if (closesQuote(text)) {
                    run.last = j;
                    break;
                }
            }
        }
        runs.append(run);
        i = run.last;
    }
    return runs;
}

ParRun runOf(const ParRuns &Runs, int Index)
{
    for (const ParRun &run : Runs) {
        if (Index >= run.first && Index <= run.last)
            return run;
    }
    return {Index, Index};
}

// The parameter Param as the command takes it, and as the user wrote it: the Param-th text.
ParRuns paramRuns(const ParRuns &Runs, int Param)
{
    ParRuns found{runOf(Runs, Param)};
    if (Param >= 1 && Param <= Runs.size() && Runs[Param - 1].first != found[0].first)
        found.append(Runs[Param - 1]);
    return found;
}

// How far an address runs on over the entries that a "," cut.
enum class AddressEnd : uint8_t {
    // The first entry that ends its host part at a "/" or "\\" behind its password: a device's
    // text, whose other pieces and the data after it hold an "@" of their own.
    FirstWhole,
    // The last entry that holds the "@" that ends its password (ftpAddressPasswordSpan): a ","
    // may stand after an "@" and a "/" of the password. Only a user and a password follow it.
    LastPasswordEnd,
};

// The entries from the first of Param that make one address (from its Piece-th ","-piece): a ","
// in its password cut it even where a quote seemed to close it, and an apostrophe in it took its
// closing quote on. Param when none make a whole one.
ParRun addressRun(const TQZCmdPars &Pars, const ParRun &Param, int Piece, AddressEnd End)
{
    ParRun found = Param;
    bool whole = false;
    QString text;
    for (int i = Param.first; i < Pars.Count(); ++i) {
        if (i > Param.first)
            text += Pars.FillSeparator();
        const qsizetype entry = text.size();
        text += Pars.CmdParOri(i);
        if (!ParAddressHostEnded(text, Piece))
            continue;
        const FtpTextSpan span = ParSecretSpan(text, TParSecret::AddressPassword, Piece);
        if (!whole || span.from + span.size >= entry)
            found = {Param.first, i};
        whole = true;
        if (End == AddressEnd::FirstWhole)
            break;
    }
    return found;
}

bool holdsAddressPassword(const TQZCmdPars &Pars, const ParRun &Run)
{
    for (const bool ori : {true, false}) {
        const QString text = runText(Pars, Run, ori);
        if (!ftpAddressPassword(text).isEmpty() ||
            !ftpAddressPassword(FtpCmdAddressText(text)).isEmpty() ||
            ParSecretSpan(text, TParSecret::AddressPassword, 0).size > 0)
            return true;
    }
    return false;
}

// The entries are a registered secret, or hold one where their written text is spelt otherwise
// (its quotes taken off, an apostrophe written twice, "$" decoded): the log's mask would find it
// in one and leave the other's spelling.
bool isRegisteredSecret(const TQZCmdPars &Pars, const ParRun &Run)
{
    bool shown = false;
    QString texts[2];
    for (const bool ori : {true, false}) {
        QString &text = texts[ori ? 0 : 1];
        text = runText(Pars, Run, ori);
        if (IsLogSecret(text))
            return true;
        // A text not in double quotes is its own address text.
        if (TrimView(text).startsWith(u'"') && IsLogSecret(FtpCmdAddressText(text)))
            return true;
        shown = shown || ShowsLogSecret(text);
    }
    return shown &&
           (texts[0] != texts[1] || texts[0] != Pars.OriginalParsText(Run.first, Run.last));
}

// The part of Text that a partial mark hides.
QString markedText(QStringView Text, TParSecret Kind, int Piece)
{
    const FtpTextSpan span = ParSecretSpan(Text, Kind, Piece);
    return Text.sliced(span.from, span.size).toString();
}

bool isDeviceSend(QStringView Group, QStringView Cmd)
{
    return detail::sameCmdName(Cmd, u"SEND") && detail::sameCmdName(Group, u"DEV");
}

bool isDeviceSend(const TQZCmdPars &Pars)
{
    return isDeviceSend(Pars.CmdGrp(), Pars.CmdCmd());
}

// A bit for a name's length and first letter (upper case); other names may share it.
constexpr quint64 nameBit(qsizetype Size, char16_t First)
{
    return quint64(1) << ((quint64(Size) * 31 + First) & 63);
}

// The bits of the names of the commands with a parameter secret by its name.
constexpr quint64 kSecretNameBits = [] {
    quint64 bits = nameBit(4, u'S'); // DEV SEND
    for (const SecretParams &entry : kSecretParams)
        bits |= nameBit(entry.cmd.size(), entry.cmd.front().unicode());
    for (const SecretParams &entry : kAddressParams)
        bits |= nameBit(entry.cmd.size(), entry.cmd.front().unicode());
    return bits;
}();

// Whether Cmd may name a command with a parameter secret by its name: most commands are passed
// by the length and first letter of their name alone. A first character beyond ASCII may still
// be the same letter but for case (detail::sameCmdName).
bool maySecretCommand(QStringView Cmd)
{
    if (Cmd.isEmpty())
        return false;
    char16_t first = Cmd.front().unicode();
    if (first >= 0x80)
        return true;
    if (first >= u'a' && first <= u'z')
        first = char16_t(first - (u'a' - u'A'));
    return kSecretNameBits & nameBit(Cmd.size(), first);
}

// A command none of whose parameters is secret by its name: neither a password parameter, nor
// an address, nor a device's connection parameters.
bool hasNoSecretParams(QStringView Group, QStringView Cmd)
{
    if (!maySecretCommand(Cmd))
        return true;
    const auto same = [&](const SecretParams &Entry) { return sameCommand(Entry, Group, Cmd); };
    return !isDeviceSend(Group, Cmd) &&
           std::none_of(std::begin(kSecretParams), std::end(kSecretParams), same) &&
           std::none_of(std::begin(kAddressParams), std::end(kAddressParams), same);
}

bool hasNoSecretParams(const TQZCmdPars &Pars)
{
    return hasNoSecretParams(Pars.CmdGrp(), Pars.CmdCmd());
}

// Whether no text that the search for registered secrets reads can hold one: neither the line
// nor an entry, as written or prepared, shows a secret, and no entry opens a double quote (such
// an entry is read joined with the entries after it, and without its quotes).
bool showsNoRegisteredSecret(const TQZCmdPars &Pars)
{
    if (ShowsLogSecret(Pars.OriginalDataSrc()))
        return false;
    // TrimView(Text).startsWith(u'"'), without cutting its end.
    const auto opensQuote = [](QStringView Text) {
        for (const QChar c : Text) {
            if (c.unicode() > 32)
                return c == u'"';
        }
        return false;
    };
    const auto free = [&](const QString &Text) {
        return !opensQuote(Text) && !ShowsLogSecret(Text);
    };
    for (int i = 1; i < Pars.Count(); ++i) {
        if (!free(Pars.CmdParOri(i)) || !free(Pars.GetCmdPar(i)))
            return false;
    }
    return true;
}

// A partial mark of parameters: what it hides and where.
struct PieceMark
{
    int param;
    TParSecret kind;
    int piece;
    int last; // the last entry of the text it is in
};

// The device's password, from its piece to the end of the parameter (a "," in it cuts it into
// the pieces after it), and its server's address password. A password the job asks for ("?")
// or names ("@") is no text of the line.
QList<PieceMark> devicePasswordMarks(const TQZCmdPars &Pars)
{
    QList<PieceMark> marks;
    if (!isDeviceSend(Pars))
        return marks;
    const QString type = Pars.GetCmdPar(1).trimmed();
    const auto holds = [&Pars](const ParRun &Run, TParSecret Kind, int Piece) {
        for (const bool ori : {true, false}) {
            const QString secret = markedText(runText(Pars, Run, ori), Kind, Piece);
            // A server's password has no such forms: an "@" may begin it.
            const bool named = secret.startsWith(u'@') && Kind != TParSecret::AddressPassword;
            if (!secret.isEmpty() && !secret.startsWith(u'?') && !named)
                return true;
        }
        return false;
    };
    // An apostrophe in the server's password may have closed the parameter: its address runs on
    // to the entry that ends its host part.
    const int serverPiece = PrnDevSecretPiecesOf(type, {}).server;
    const ParRun server = serverPiece == 0
                              ? ParRun{2, 2}
                              : addressRun(Pars, {2, 2}, serverPiece, AddressEnd::FirstWhole);
    // Where the address ran on, or the text is in no quotes and the line has more entries than
    // the command takes, the pieces after it are in the entries after it, up to an end that the
    // line cannot tell: the password runs from its piece to the end of the line.
    const QString written = Pars.OriginalParsText(2, 2);
    const bool unquoted =
        !TrimView(written).startsWith(u'\'') && !TrimView(written).startsWith(u'"');
    const ParRun text{2, server.last > 2 || (unquoted && Pars.Count() > 4) ? Pars.Count() - 1 : 2};
    // The pieces as the job reads them and as the line writes them: the earlier secret piece.
    PrnDevSecretPieces pieces = PrnDevSecretPiecesOf(type, {});
    for (const bool ori : {true, false}) {
        const QString all = runText(Pars, text, ori);
        const QStringView inner = all.startsWith(u'\'') || all.startsWith(u'"')
                                      ? QStringView(all).sliced(1)
                                      : QStringView(all);
        pieces.secretFrom = qMin(pieces.secretFrom, PrnDevSecretPiecesOf(type, inner).secretFrom);
    }
    if (pieces.secretFrom > 0 && holds(text, TParSecret::FromPiece, pieces.secretFrom))
        marks.append({2, TParSecret::FromPiece, pieces.secretFrom, text.last});
    if (pieces.server > 0 && holds(server, TParSecret::AddressPassword, pieces.server))
        marks.append({2, TParSecret::AddressPassword, pieces.server, server.last});
    return marks;
}

// A secret parameter that the fill did not cut off: an apostrophe inside a text opens a quote
// that takes the rest of the line into that parameter, "," and all. The parameter as the user
// wrote it is the piece after as many "," as it has parameters before it.
QList<PieceMark> swallowedParamMarks(const TQZCmdPars &Pars)
{
    QList<PieceMark> marks;
    if (Pars.FillSeparator() != u","_s)
        return marks;
    for (int param : QZCmdSecretParams(Pars.CmdGrp(), Pars.CmdCmd())) {
        if (param < Pars.Count())
            continue;
        int written = 0;
        for (int i = 1; i < Pars.Count(); ++i) {
            const int pieces = int(Pars.CmdParOri(i).count(u',')) + 1;
            if (written + pieces >= param) {
                if (pieces > 1)
                    marks.append({i, TParSecret::FromPiece, param - written, i});
                break;
            }
            written += pieces;
        }
    }
    return marks;
}

// Whether a written entry's apostrophes are the call form's own: none, or one pair enclosing it
// with the inner ones doubled.
bool pairedApostrophes(QStringView Written)
{
    const QStringView text = TrimView(Written);
    if (!text.contains(u'\''))
        return true;
    if (text.size() < 2 || text.front() != u'\'' || text.back() != u'\'')
        return false;
    const QStringView inner = text.sliced(1, text.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] != u'\'')
            continue;
        if (i + 1 >= inner.size() || inner[i + 1] != u'\'')
            return false;
        ++i;
    }
    return true;
}

// The last entry a secret from entry First may run on to. Where the secret is in apostrophes, or
// an apostrophe from First on is not the call form's own, the user may have meant any later
// apostrophe to close the secret's text (the first ones written once, as in the password): it
// runs on to the last entry that holds one.
int runOnEnd(const TQZCmdPars &Pars, int First)
{
    if (Pars.FillSeparator() != u","_s)
        return First;
    int last = First;
    bool doubt = TrimView(Pars.OriginalParsText(First, First)).startsWith(u'\'');
    for (int i = First; i < Pars.Count(); ++i) {
        const QString written = Pars.OriginalParsText(i, i);
        if (written.contains(u'\''))
            last = i;
        doubt = doubt || !pairedApostrophes(written);
    }
    return doubt ? last : First;
}

// The entries a secret from entry First runs on to are secret too: their texts are registered as
// they stand. A text shorter than three characters is left to the marks: as a secret of the
// run it would take every such character out of the logs.
void addRunOnSecrets(const TQZCmdPars &Pars, int First)
{
    const int last = runOnEnd(Pars, First);
    for (int i = First + 1; i <= last; ++i) {
        for (const QString &text :
             {Pars.CmdParOri(i), Pars.GetCmdPar(i), Pars.OriginalParsText(i, i)}) {
            if (text.size() >= 3)
                AddQZCmdSecretValue(text);
        }
    }
}

// The entry from First to Last in which the Piece-th ","-piece of their text starts.
int pieceEntry(const TQZCmdPars &Pars, int First, int Last, int Piece)
{
    int pieces = 0;
    for (int i = First; i < Last; ++i) {
        pieces += int(Pars.CmdParOri(i).count(u',')) + 1;
        if (pieces >= Piece)
            return i;
    }
    return Last;
}

bool allSecret(const TQZCmdPars &Pars, int First, int Last)
{
    for (int i = First; i <= Last; ++i) {
        if (!Pars.IsParSecret(i))
            return false;
    }
    return true;
}

// A ","-piece of the entries from an address on, as the line writes them: its entry, and its
// number in that entry's text.
struct WrittenPiece
{
    int entry;
    int piece;
    QString text;
};

// A piece that goes on with an address's folder: a user holds no "/".
bool continuesFolder(QStringView Piece)
{
    return Piece.contains(u'/') || Piece.contains(u'\\');
}

// The piece that ends an address that starts at the first of Pieces: the one that closes its
// double quote, or the last one that holds the "@" that ends its password, with the pieces
// after it that go on with its folder.
qsizetype addressEndPiece(const QList<WrittenPiece> &Pieces)
{
    const bool quoted = TrimView(Pieces.front().text).startsWith(u'"');
    QString text;
    qsizetype end = 0;
    bool whole = false;
    for (qsizetype k = 0; k < Pieces.size(); ++k) {
        if (k > 0)
            text += u',';
        const qsizetype start = text.size();
        text += Pieces[k].text;
        if (quoted) {
            if (closesQuote(TrimView(text)))
                return k;
            continue;
        }
        if (!ParAddressHostEnded(text, 0))
            continue;
        const FtpTextSpan span = ParSecretSpan(text, TParSecret::AddressPassword, 0);
        if (!whole || span.from + span.size >= start)
            end = k;
        whole = true;
    }
    if (quoted)
        return Pieces.size() - 1;
    while (end + 1 < Pieces.size() && continuesFolder(Pieces[end + 1].text))
        ++end;
    return end;
}

// The password parameters after an address that a "," in it (in its password, its folder or a
// quoted text) cut: the line writes them as many pieces later as the address took more, in an
// entry of their own or in the text that an apostrophe took on to the end of the line. The
// command's own count of its parameters is marked apart (markSecretParams).
QList<PieceMark> afterAddressMarks(const TQZCmdPars &Pars)
{
    QList<PieceMark> marks;
    if (Pars.FillSeparator() != u","_s)
        return marks;
    for (const SecretParams &address : kAddressParams) {
        if (!sameCommand(address, Pars.CmdGrp(), Pars.CmdCmd()) || address.param >= Pars.Count())
            continue;
        if (Pars.OriginalParsText(address.param, Pars.Count() - 1).isNull())
            continue;
        QList<WrittenPiece> pieces;
        for (int i = address.param; i < Pars.Count(); ++i) {
            int piece = 0;
            for (const QString &text : Pars.OriginalParsText(i, i).split(u','))
                pieces.append({i, ++piece, text});
        }
        const qsizetype end = addressEndPiece(pieces);
        if (end == 0)
            continue;
        for (int param : QZCmdSecretParams(Pars.CmdGrp(), Pars.CmdCmd())) {
            const qsizetype at = end + (param - address.param);
            if (param <= address.param || at >= pieces.size())
                continue;
            const WrittenPiece &piece = pieces[at];
            QStringView text = TrimView(piece.text);
            if (text.startsWith(u'\'') || text.startsWith(u'"'))
                text = text.sliced(1);
            // A value form names the secret; "?" asks for it.
            if (text.isEmpty() || text.startsWith(u'@') || text == u"?")
                continue;
            const bool alone = piece.piece == 1 &&
                               (at + 1 == pieces.size() || pieces[at + 1].entry != piece.entry);
            if (alone)
                marks.append({piece.entry, TParSecret::Whole, 0, piece.entry});
            else
                marks.append({piece.entry, TParSecret::FromPiece, piece.piece, piece.entry});
        }
    }
    return marks;
}

QList<PieceMark> pieceMarks(const TQZCmdPars &Pars)
{
    return devicePasswordMarks(Pars) + swallowedParamMarks(Pars) + afterAddressMarks(Pars);
}

// Marks the parameters; a secret whose split cannot be known runs on (runOnEnd), an address's
// password never does.
void markRunningOn(TQZCmdPars &Pars, int First, int Last, TParSecret Kind, int Piece = 0)
{
    if (Kind != TParSecret::AddressPassword)
        Last = qMax(Last, runOnEnd(Pars, First));
    Pars.MarkParSecret(First, Last, Kind, Piece);
}

// The parameters that are secret by their names: password parameters, an address's password,
// a device's password pieces.
void markSecretParams(TQZCmdPars &Pars, const ParRuns &Runs)
{
    for (int param : QZCmdSecretParams(Pars.CmdGrp(), Pars.CmdCmd())) {
        for (const ParRun &run : paramRuns(Runs, param)) {
            // A value form ("@name") names the secret; its value is masked where it is read.
            if (!Pars.CmdParOri(run.first).startsWith(u'@'))
                markRunningOn(Pars, run.first, run.last, TParSecret::Whole);
        }
    }
    for (const SecretParams &entry : kAddressParams) {
        if (!sameCommand(entry, Pars.CmdGrp(), Pars.CmdCmd()))
            continue;
        for (const ParRun &param : paramRuns(Runs, entry.param)) {
            const ParRun run = addressRun(Pars, param, 0, AddressEnd::LastPasswordEnd);
            if (holdsAddressPassword(Pars, run))
                Pars.MarkParSecret(run.first, run.last, TParSecret::AddressPassword);
        }
    }
    for (const PieceMark &piece : pieceMarks(Pars))
        markRunningOn(Pars, piece.param, piece.last, piece.kind, piece.piece);
}

} // namespace

QList<int> QZCmdSecretParams(QStringView Group, QStringView Cmd)
{
    QList<int> params;
    for (const SecretParams &entry : kSecretParams) {
        if (sameCommand(entry, Group, Cmd))
            params.append(entry.param);
    }
    return params;
}

namespace {

// Registers Text, and a password value's text without its leading "=" (the password itself)
// where that is three characters or more: a text shorter is left to the marks. The job and a
// later line read it otherwise: an apostrophe that a quoted text writes twice as one, a "$"
// escape as the character it stands for; those readings are registered too.
void addSecretAndValue(QStringView Text)
{
    QStringList readings{Text.toString()};
    if (Text.contains(u"''"))
        readings.append(Text.toString().replace(u"''"_s, u"'"_s));
    for (qsizetype i = 0, n = readings.size(); i < n; ++i) {
        if (!DecodeDollarTextKeeps(readings[i]))
            readings.append(DecodeDollarText(readings[i]));
    }
    for (const QString &text : std::as_const(readings)) {
        AddQZCmdSecretValue(text);
        if (text.startsWith(u'=') && text.size() > 3)
            AddQZCmdSecretValue(text.sliced(1));
    }
}

// AddQZCmdLineSecrets of a command with a parameter secret by its name.
void addNamedLineSecrets(const TQZCmdPars &Pars)
{
    // A device's connection parameters hold mail and FTP passwords among other pieces: only
    // those pieces are secret.
    if (isDeviceSend(Pars)) {
        for (const QString &secret : PrnDevParamSecrets(Pars.GetCmdPar(1), Pars.GetCmdPar(2)))
            AddQZCmdSecretValue(secret);
    }
    for (const PieceMark &mark : pieceMarks(Pars)) {
        for (const bool ori : {true, false}) {
            const QString text = runText(Pars, {mark.param, mark.last}, ori);
            addSecretAndValue(markedText(text, mark.kind, mark.piece));
        }
        // The text as the line writes it: the apostrophes that the fill took off or wrote once
        // are the password's, and a later line may write them so.
        const QString written = Pars.OriginalParsText(mark.param, mark.last);
        if (!written.isEmpty())
            addSecretAndValue(markedText(written, mark.kind, mark.piece));
        if (mark.kind == TParSecret::FromPiece)
            addRunOnSecrets(Pars, pieceEntry(Pars, mark.param, mark.last, mark.piece));
    }
    for (int param : QZCmdSecretParams(Pars.CmdGrp(), Pars.CmdCmd())) {
        // A value form ("@name", "@*...") names the secret; its value is registered when read.
        for (const QString &text : {Pars.CmdParOri(param), Pars.GetCmdPar(param)}) {
            if (!text.startsWith(u'@'))
                addSecretAndValue(text);
        }
        if (param < Pars.Count() && !Pars.CmdParOri(param).startsWith(u'@'))
            addRunOnSecrets(Pars, param);
    }
    // An address in double quotes writes a quote of its password twice.
    const auto addPassword = [](const QString &Password) {
        for (const QString &reading : ftpAddressPasswordReadings(Password)) {
            AddQZCmdSecretValue(reading);
            if (reading.contains(u"\"\""_s))
                AddQZCmdSecretValue(QString(reading).replace(u"\"\""_s, u"\""_s));
        }
    };
    const ParRuns runs = quotedRuns(Pars);
    for (const SecretParams &entry : kAddressParams) {
        if (!sameCommand(entry, Pars.CmdGrp(), Pars.CmdCmd()))
            continue;
        for (const ParRun &param : paramRuns(runs, entry.param)) {
            const ParRun run = addressRun(Pars, param, 0, AddressEnd::LastPasswordEnd);
            // The address as the line writes it: apostrophes that the fill took off may be the
            // password's.
            addPassword(ftpAddressPassword(Pars.OriginalParsText(run.first, run.last)));
            for (const bool ori : {true, false}) {
                const QString text = runText(Pars, run, ori);
                addPassword(ftpAddressPassword(text));
                addPassword(ftpAddressPassword(FtpCmdAddressText(text)));
                addPassword(markedText(text, TParSecret::AddressPassword, 0));
            }
        }
    }
}

// What the line shows as the mask is a secret of the run, so that a later line holding the same
// text shows the mask there too. Where a "," or an apostrophe in it may have cut the text the
// user meant for the secret (where it begins and ends the line cannot tell), its runs between
// such cuts are secrets too: from its start, up to its end, and across a few cuts (a device shows
// the pieces of its text that such a cut left it, and its server piece up to its first ","). A
// text shorter than three characters is left to the marks.
void addMaskedSecrets(const TQZCmdPars &Pars)
{
    // Runs across more cuts than this are taken only from the start or to the end: a text with
    // many would register a secret for every pair of them.
    constexpr qsizetype kNearCuts = 6;
    const auto add = [](QStringView Text) {
        if (Text.size() >= 3)
            addSecretAndValue(Text);
    };
    for (const QString &text : Pars.SecretSourceTexts()) {
        QList<qsizetype> cuts{-1};
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u',' || text[i] == u'\'')
                cuts.append(i);
        }
        cuts.append(text.size());
        const qsizetype last = cuts.size() - 1;
        for (qsizetype a = 0; a < last; ++a) {
            for (qsizetype b = a + 1; b <= last; ++b) {
                if (a == 0 || b == last || b - a <= kNearCuts)
                    add(QStringView(text).sliced(cuts[a] + 1, cuts[b] - cuts[a] - 1));
            }
        }
    }
}

// MarkQZCmdSecretParams of a command named Group, Cmd; Named: it has a parameter secret by its
// name.
void markCmdSecretParams(TQZCmdPars &Pars, QStringView Group, QStringView Cmd, bool Named)
{
    Pars.ClearParSecrets();
    const int count = Pars.Count();
    if (count <= 1)
        return;
    const TQZCmdSecretCommandTest whole = gWholeSecretCommands.load();
    if (whole && whole(Group, Cmd)) {
        Pars.MarkParSecret(1, count - 1, TParSecret::Whole);
        return;
    }
    // Most commands: nothing secret by name, and no registered secret in their texts.
    if (!Named && (!HasLogSecrets() || showsNoRegisteredSecret(Pars)))
        return;
    const ParRuns runs = quotedRuns(Pars);
    if (Named)
        markSecretParams(Pars, runs);
    // A secret typed into a free text (another command's text, a quoted text cut in pieces).
    if (!HasLogSecrets())
        return;
    for (const ParRun &run : runs) {
        if (!allSecret(Pars, run.first, run.last) && isRegisteredSecret(Pars, run))
            markRunningOn(Pars, run.first, run.last, TParSecret::Whole);
    }
    // The same secret as the line writes it, cut by quotes, "," or "#": the texts it meets are
    // one secret with the quoted texts they open or close. Inside one text whose values still
    // hold it the log's mask takes it alone; in marked parameters it is their marks' (an address
    // keeps its user and host).
    const QString &source = Pars.OriginalDataSrc();
    // Read as constant: an empty list that is iterated for change allocates.
    const QList<LogSecretSpan> spans = LogSecretSpans(source);
    for (const LogSecretSpan &span : spans) {
        int first = 0;
        int last = 0;
        if (!Pars.ParsAtSource(span.from, span.size, first, last) || allSecret(Pars, first, last))
            continue;
        const QStringView written = QStringView(source).sliced(span.from, span.size);
        if (first == last && Pars.CmdParOri(first).contains(written) &&
            Pars.GetCmdPar(first).contains(written))
            continue;
        markRunningOn(Pars, runOf(runs, first).first, runOf(runs, last).last, TParSecret::Whole);
    }
}

} // namespace

QString FtpCmdAddressText(QStringView Text)
{
    return Unquote(Text, u"\"");
}

void AddQZCmdSecretValue(const QString &Value)
{
    AddLogSecret(Value);
}

void SetQZCmdWholeSecretCommands(TQZCmdSecretCommandTest Test)
{
    gWholeSecretCommands = Test;
}

void AddQZCmdLineSecrets(const TQZCmdPars &Pars)
{
    if (hasNoSecretParams(Pars))
        return;
    addNamedLineSecrets(Pars);
    TQZCmdPars marked = Pars;
    marked.OnDisplayLog = {};
    markCmdSecretParams(marked, marked.CmdGrp(), marked.CmdCmd(), true);
    addMaskedSecrets(marked);
}

// The marks leave the command's name as it is: it is read in place.
void MarkQZCmdSecretParams(TQZCmdPars &Pars)
{
    const QStringView group = Pars.CmdGrp();
    const QStringView cmd = Pars.CmdCmd();
    markCmdSecretParams(Pars, group, cmd, !hasNoSecretParams(group, cmd));
}

void MarkQZCmdLineSecrets(TQZCmdPars &Pars)
{
    const QStringView group = Pars.CmdGrp();
    const QStringView cmd = Pars.CmdCmd();
    const bool named = !hasNoSecretParams(group, cmd);
    if (named)
        addNamedLineSecrets(Pars);
    markCmdSecretParams(Pars, group, cmd, named);
    if (named)
        addMaskedSecrets(Pars);
}

QString ShownQZCmdLine(TQZCmdPars Pars, QStringView Line)
{
    Pars.OnDisplayLog = {};
    const QStringView trimmed = TrimView(Line);
    Pars.FillFromData(trimmed);
    MarkQZCmdSecretParams(Pars);
    if (!Pars.HasSecretPars())
        return Line.toString();
    const qsizetype lead = trimmed.isEmpty() ? 0 : trimmed.data() - Line.data();
    return Line.first(lead).toString() + Pars.ShownOriginalDataSrc() +
           Line.sliced(lead + trimmed.size()).toString();
}
