/*
 * Prints a WIN job in a child process and brings the outcome back to the caller's text printer.
 * WinTiskPrintInHelper sends the process-wide settings, the state of the TWinTiskQZ and the job to
 * the child's standard input; WinTiskServeHelperJob reads them in that order, prints, and answers
 * with a result flag, the state after printing and the recorded events. The same visit functions
 * drive StateWriter and StateReader, so one field list fixes the byte order for both directions.
 * The caller takes over the state and replays the events only after the whole answer has parsed.
 * Program, arguments and time limit are shared by all jobs behind one mutex.
 */
#include "wintiskhelper.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/progress.h"
#include "framework/base/stopsignal.h"
#include "framework/devices/wintisk.h"
#include "framework/text/compatcodes.h"
#include "framework/text/formatbase.h"
#include "platform/processes.h"
#include "platform/rtlformat.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QIODevice>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <QList>
#include <array>
#include <chrono>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Each stream starts with its magic, and a mismatch ends the reading at once. The two differ, so a
// request that comes back unchanged is not taken for an answer.
constexpr quint32 kHelperRequestMagic = 0x54575031; // "TWP1"
constexpr quint32 kHelperAnswerMagic = 0x54574131;  // "TWA1"
// Set on every stream at both ends; without it QDataStream uses the default of the linked Qt, and
// the encoding could differ.
constexpr QDataStream::Version kHelperStreamVersion = QDataStream::Qt_6_0;
// Counted in bytes from the end of the helper's standard error, where its last messages stand.
constexpr qsizetype kHelperStderrShown = 2000;
// How often a helper's wait asks the stop, and how long a stopped helper gets to end.
constexpr int kHelperStopCheckMs = 100;
constexpr int kHelperEndGraceMs = 2000;

// The lock guards the three fields below it. A job copies them and lets go of the lock before it
// starts the child, so a long print does not block the setters.
struct HelperProgram
{
    QMutex lock;
    QString program;
    QStringList arguments;
    int timeoutSeconds = cWinTiskHelperTimeoutDefault;
};

HelperProgram &helperProgram()
{
    static HelperProgram h;
    return h;
}

// What the helper did, in order: log lines and errors.
struct HelperEvent
{
    // The values travel as plain numbers, so both ends must number them alike. The replay treats a
    // number it does not know as a normal log line.
    enum Kind : quint8 { NormalLine, ParanoicLine, Error };
    quint8 kind = NormalLine;
    qint32 code = 0;
    QString text;
    // The flags the error was added with in the helper, handed on unchanged when it is replayed;
    // log lines leave both false.
    bool handle = false;
    bool log = false;
};

QDataStream &operator<<(QDataStream &s, const HelperEvent &e)
{
    return s << e.kind << e.code << e.text << e.handle << e.log;
}

QDataStream &operator>>(QDataStream &s, HelperEvent &e)
{
    return s >> e.kind >> e.code >> e.text >> e.handle >> e.log;
}

// ---- The state that travels: one list of fields, read and written by the same visit

template <class V> void visitField(TPDField &f, V &v)
{
    // A field of TPDField reaches the helper, and comes back, only when it is listed here.
    v(f.fWidth), v(f.fPosLeft), v(f.fPosRight), v(f.aFieldName), v(f.aCaption), v(f.aFieldFormat);
    v(f.aSumType), v(f.aSum), v(f.aAlign);
}

// The running font is not sent: every document copy sets it afresh.
template <class V> void visitTisk(TWinTiskQZ &t, V &v)
{
    // Used in both directions: what printing changes in these members returns to the caller.
    // fErrLink is left out because a pointer means nothing in another process; the helper sets its
    // own, and the caller's stays in place.
    v(t.fDefaultPrintIniName), v(t.fPrintlogoFileNameDef), v(t.fStdTextAlignStd);
    v(t.fStdLeftMarginLines), v(t.fStdRightMarginLines), v(t.fStdLeftMargin), v(t.fStdRightMargin);
    v(t.fStdHeaderTopMargin), v(t.fStdHeaderBottomMargin), v(t.fStdFooterTopMargin);
    v(t.fStdFooterBottomMargin), v(t.fStdFooterTextMargin), v(t.fStdTextTopMargin);
    v(t.fStdTextBottomMargin), v(t.fStdLogoPosition), v(t.fPrintStdHeader), v(t.fPrintStdFooter);
    v(t.fPrintTextHeader), v(t.fSkipEmptyLines), v(t.fSkipLastEmptyLines);
    v(t.fPrintTextGrLogoFmt), v(t.fPrintTextGrLogoType), v(t.fHeaderl), v(t.fHeaderc);
    v(t.fHeaderr), v(t.fFooterl), v(t.fFooterc), v(t.fFooterr), v(t.fFieldsDefs), v(t.fPosOnPage);
    v(t.fFontIndex), v(t.fFontIndexDef), v(t.fOverridePageWidth), v(t.fOverridePageHeight);
    v(t.fLastUsedIniName), v(t.ActualIniName), v(t.PrnDataFont), v(t.fDocName), v(t.PrnPublicText);
}

template <class V> void visitFormatSettings(TFormatSettings &f, V &v)
{
    v(f.DecimalSeparator), v(f.ThousandSeparator), v(f.DateSeparator), v(f.TimeSeparator);
    v(f.ListSeparator), v(f.ShortDateFormat), v(f.LongDateFormat), v(f.ShortTimeFormat);
    v(f.LongTimeFormat), v(f.TimeAMString), v(f.TimePMString), v(f.CurrencyString);
    v(f.CurrencyFormat), v(f.NegCurrFormat), v(f.CurrencyDecimals), v(f.TwoDigitYearCenturyWindow);
    v(f.ShortMonthNames), v(f.LongMonthNames), v(f.ShortDayNames), v(f.LongDayNames);
}

// The process-wide settings that painting reads, as the caller has them.
struct ProcessSettings
{
    QString compatCodes;
    quint8 priceRoundMode = 1;
    quint8 sumRoundMode = 1;
    TFormatSettings format;
    TFormatSettings data;
    TFormatSettings display;
    bool paranoicWanted = false;

    static ProcessSettings current()
    {
        // Filled by position, so this order must follow the member declarations. Swapping
        // neighbours of one type, such as the two round modes, would still compile.
        return {ActiveCompatCodes(),  PriceRoundMode(),        SumRoundMode(), FormatSettings(),
                DataFormatSettings(), DisplayFormatSettings(), LogPWanted()};
    }
    // paranoicWanted is not applied here; WinTiskServeHelperJob passes it to the log sink instead.
    void apply() const
    {
        SetCompatibilityCodes(compatCodes, 0);
        SetPriceRoundMode(priceRoundMode);
        SetSumRoundMode(sumRoundMode);
        FormatSettings() = format;
        DataFormatSettings() = data;
        DisplayFormatSettings() = display;
    }
    template <class V> void visit(V &v)
    {
        // This order differs from the declarations, which does no harm, because the reader runs
        // the same visit.
        v(compatCodes), v(priceRoundMode), v(sumRoundMode), v(paranoicWanted);
        visitFormatSettings(format, v), visitFormatSettings(data, v);
        visitFormatSettings(display, v);
    }
};

// Both sides are the same program on the same machine: a long double goes as its bytes.
class StateWriter
{
public:
    explicit StateWriter(QDataStream &S) : m_s(S) {}
    // Takes a non-const reference only because the visits are shared with StateReader, which fills
    // the fields. A temporary therefore cannot be visited.
    template <class T> void operator()(T &v) { m_s << v; }
    // Chosen over the template for a long double, for which QDataStream has no operator.
    void operator()(long double &v)
    {
        m_s.writeRawData(reinterpret_cast<const char *>(&v), int(sizeof v));
    }
    // No count is written, as N is part of the type: PrnDataFont gives 21 strings, the unused
    // index 0 included.
    template <size_t N> void operator()(std::array<QString, N> &v)
    {
        for (QString &s : v)
            m_s << s;
    }
    void operator()(TPDFields &v)
    {
        m_s << qint32(v.Fields.size());
        for (TPDField &f : v.Fields)
            visitField(f, *this);
        (*this)(v.FontSizeKoef);
    }

private:
    QDataStream &m_s;
};

// Reads do not report failure one by one. It stays in the stream's status, which the caller must
// check after the last field before using anything that was read.
class StateReader
{
public:
    explicit StateReader(QDataStream &S) : m_s(S) {}
    template <class T> void operator()(T &v) { m_s >> v; }
    void operator()(long double &v)
    {
        if (m_s.readRawData(reinterpret_cast<char *>(&v), int(sizeof v)) != int(sizeof v))
            m_s.setStatus(QDataStream::ReadPastEnd);
    }
    template <size_t N> void operator()(std::array<QString, N> &v)
    {
        for (QString &s : v)
            m_s >> s;
    }
    void operator()(TPDFields &v)
    {
        qint32 count = 0;
        m_s >> count;
        // Checked before the allocation: a count of -1 cast to size_t would ask for an enormous
        // vector. A bad count leaves the fields as they were and marks the stream, so the whole
        // message is refused.
        if (count < 0 || count > cPDFieldsMax) {
            m_s.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        v.Fields.assign(size_t(count), TPDField());
        for (TPDField &f : v.Fields)
            visitField(f, *this);
        (*this)(v.FontSizeKoef);
    }

private:
    QDataStream &m_s;
};

void writeJob(QDataStream &s, const TWinTiskJob &Job)
{
    s << Job.Text << Job.Printer << qint32(Job.FontIndex) << Job.TextIsPrnData;
}

void readJob(QDataStream &s, TWinTiskJob &Job)
{
    qint32 font = 0;
    s >> Job.Text >> Job.Printer >> font >> Job.TextIsPrnData;
    Job.FontIndex = font;
}

// ---- The helper's log: every line is kept for the answer

class HelperLogSink : public TLogSink
{
public:
    // Points to a list local to WinTiskServeHelperJob and is null outside the printing; add drops
    // lines while it is null.
    QList<HelperEvent> *events = nullptr;
    bool paranoic = false;

    // The line-logging methods all end here. The sender object is not kept, since it exists only
    // in this process.
    void add(uint8_t Level, int32_t ErrNr, QStringView What)
    {
        if (events && WantsLine(Level, ErrNr)) {
            events->push_back(
                {Level >= cLogLevelParanoic ? HelperEvent::ParanoicLine : HelperEvent::NormalLine,
                 ErrNr, What.toString()});
        }
    }
    void Log(ObjectRef, int32_t ErrNr, QStringView What) override
    {
        add(cLogLevelNormal, ErrNr, What);
    }
    void LogP(ObjectRef, int32_t ErrNr, QStringView What) override
    {
        add(cLogLevelParanoic, ErrNr, What);
    }
    void LogException(ObjectRef, const std::exception &e, QStringView fText,
                      int32_t fErrCode) override
    {
        add(cLogLevelNormal, fErrCode, fText.toString() + u' ' + QString::fromLocal8Bit(e.what()));
    }
    void LogProcBase(uint8_t LogLevel, bool, bool, ObjectRef, int32_t ErrNr, QStringView What,
                     TLogBaseOpts) override
    {
        add(LogLevel, ErrNr, What);
    }
    void LogProcBase(uint8_t LogLevel, bool, ObjectRef, int32_t ErrNr, QStringView What,
                     TLogBaseOpts) override
    {
        add(LogLevel, ErrNr, What);
    }
    void LogProcBase(uint8_t LogLevel, ObjectRef, int32_t ErrNr, QStringView What,
                     TLogBaseOpts) override
    {
        add(LogLevel, ErrNr, What);
    }
    void LogProcBaseNoDSP(uint8_t LogLevel, ObjectRef, int32_t ErrNr, QStringView What) override
    {
        add(LogLevel, ErrNr, What);
    }
    void LogGetLastError(uint8_t, QStringView, bool) override {}
    bool LogUserFile(QStringView, ObjectRef, int32_t, QStringView, bool, bool) override
    {
        return false;
    }
    bool WantsLine(uint8_t LogLevel, int32_t) const override
    {
        // Lines below the paranoic level are always wanted; the others only when the caller's own
        // log wanted them, which saves sending lines it would drop.
        return LogLevel < cLogLevelParanoic || paranoic;
    }
    uint8_t LogToFileLevel() const override
    {
        return paranoic ? cLogLevelParanoic : cLogLevelNormal;
    }
    TDateTime LogGetNow() const override { return Now(); }
    void WriteNowAll() override {}
};

std::shared_ptr<HelperLogSink> &helperSink()
{
    static std::shared_ptr<HelperLogSink> sink = std::make_shared<HelperLogSink>();
    return sink;
}

std::shared_ptr<TLogSink> makeHelperSink()
{
    // Hands out the shared sink, not a new one, so the event list and the flag set through
    // helperSink() apply to the sink that gets installed.
    return helperSink();
}

// ---- The caller's side

void helperError(TWinTiskQZ &Tisk, int32_t Code, const QString &Text)
{
    // With an error link the error goes only there; the log is written directly just when there is
    // no link.
    if (Tisk.fErrLink)
        Tisk.fErrLink->AddError(Code, Text, false, true);
    else
        Log(Code, Text);
}

void logHelperStderr(const QByteArray &Stderr)
{
    if (!Stderr.isEmpty())
        Log(cErrCodeFileIO,
            u"WIN helper: "_s + QString::fromLocal8Bit(Stderr.right(kHelperStderrShown)).trimmed());
}

void helperFailed(TWinTiskQZ &Tisk, const QString &Why, const QByteArray &Stderr)
{
    // Logged before the error, so the log shows the helper's own words first.
    logHelperStderr(Stderr);
    helperError(Tisk, cErrCodeFileIO, u"Tisk WIN se nezdařil ("_s + Why + u')');
}

// The helper and every process it started; the helper is collected.
void endHelper(QProcess &Helper)
{
    if (!endProcessGroup(Helper.processId(), kHelperEndGraceMs))
        Log(cErrCodeFatalText, u"WIN helper %1 still runs"_s.arg(Helper.processId()));
    // Collects the child for QProcess even when the group could not be ended; the wait is limited,
    // so the caller gets control back.
    Helper.waitForFinished(kHelperEndGraceMs);
}

enum class HelperEnd { Ended, Stopped, TimedOut };

// Waits for the helper to end; a stop of the work or the time limit ends the helper first.
HelperEnd waitForHelper(QProcess &Helper, int TimeoutSeconds)
{
    StopSignal stop;
    const QDeadlineTimer deadline{std::chrono::seconds(TimeoutSeconds)};
    // While it waits, QProcess also feeds the request to the child and drains its output, so large
    // data does not stall either side.
    while (!Helper.waitForFinished(kHelperStopCheckMs)) {
        // waitForFinished also returns false when the process has already ended; without this test
        // the loop would run on until the time limit.
        if (Helper.state() == QProcess::NotRunning)
            return HelperEnd::Ended;
        // Read once, so the reason returned is the one that ended the loop. When a stop and the
        // time limit fall into the same round, the stop wins.
        const bool stopped = stop.stopRequested();
        if (!stopped && !deadline.hasExpired())
            continue;
        endHelper(Helper);
        return stopped ? HelperEnd::Stopped : HelperEnd::TimedOut;
    }
    return HelperEnd::Ended;
}

// The answer's result and state; false (and Tisk untouched) when it does not parse whole.
bool readAnswer(const QByteArray &Answer, TWinTiskQZ &Tisk, bool &Printed,
                QList<HelperEvent> &Events)
{
    QDataStream s(Answer);
    s.setVersion(kHelperStreamVersion);
    quint32 magic = 0;
    // Printed is overwritten even when false is returned, so it counts only after a true result.
    // An empty answer leaves magic at 0 and is refused below.
    s >> magic >> Printed;
    if (magic != kHelperAnswerMagic)
        return false;
    // A trial read into a throwaway object: a stream cut in the middle would otherwise leave the
    // caller's printer half changed.
    TWinTiskQZ scratch;
    StateReader check(s);
    visitTisk(scratch, check);
    s >> Events;
    // Bytes left over are refused too, so the helper must write nothing but the answer to its
    // standard output.
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return false;
    // Whole: read once more into the caller's text printer.
    QDataStream again(Answer);
    again.setVersion(kHelperStreamVersion);
    again >> magic >> Printed;
    StateReader reader(again);
    // The events are not read again, as the first pass has filled them. The same bytes have just
    // parsed, so the status needs no second check.
    visitTisk(Tisk, reader);
    return true;
}

void replay(TWinTiskQZ &Tisk, const QList<HelperEvent> &Events)
{
    for (const HelperEvent &e : Events) {
        switch (e.kind) {
        case HelperEvent::ParanoicLine:
            LogP(e.code, e.text);
            break;
        case HelperEvent::Error:
            // The sender is passed as null because the helper's objects do not exist here.
            if (Tisk.fErrLink)
                Tisk.fErrLink->AddError(nullptr, e.code, e.text, e.handle, e.log);
            else
                Log(e.code, e.text);
            break;
        default:
            Log(e.code, e.text);
            break;
        }
    }
}

} // namespace

void SetWinTiskPrintHelper(const QString &Program, const QStringList &Arguments)
{
    HelperProgram &h = helperProgram();
    QMutexLocker guard(&h.lock);
    h.program = Program;
    h.arguments = Arguments;
    // An empty program removes the route, and jobs that cannot be painted here are refused again.
    // It is set under the lock, so program and route change together.
    SetWinTiskPagesElsewhere(Program.isEmpty() ? nullptr : WinTiskPrintInHelper);
}

void SetWinTiskHelperTimeout(int Seconds)
{
    HelperProgram &h = helperProgram();
    QMutexLocker guard(&h.lock);
    // 0 or a negative number gives the default limit, not an endless wait; 1 is the shortest
    // limit.
    h.timeoutSeconds = Seconds < 1 ? cWinTiskHelperTimeoutDefault : Seconds;
}

// True only when the helper answered in full and reported the job printed. Until the answer has
// parsed, each failure leaves Tisk's settings unchanged and reports its error through helperError.
bool WinTiskPrintInHelper(TWinTiskQZ &Tisk, const TWinTiskJob &Job)
{
    QString program;
    QStringList arguments;
    int timeoutSeconds = cWinTiskHelperTimeoutDefault;
    {
        HelperProgram &h = helperProgram();
        QMutexLocker guard(&h.lock);
        program = h.program;
        arguments = h.arguments;
        timeoutSeconds = h.timeoutSeconds;
    }
    QByteArray request;
    {
        QDataStream s(&request, QIODevice::WriteOnly);
        s.setVersion(kHelperStreamVersion);
        s << kHelperRequestMagic;
        // Settings, printer state, job: WinTiskServeHelperJob must read in this same order.
        ProcessSettings settings = ProcessSettings::current();
        StateWriter writer(s);
        settings.visit(writer);
        visitTisk(Tisk, writer);
        writeJob(s, Job);
    }

    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform lets the child run a GUI application without a display.
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    helper.setProcessEnvironment(env);
    // A helper that hangs is ended together with whatever it started.
    startInOwnProcessGroup(helper);
    // Each way out from here passes qzPBReset: after a failed start, or right after the wait.
    qzShowPB(0, -1, u"Příprava a tisk"_s, paEnabled);
    helper.start(program, arguments);
    if (!helper.waitForStarted()) {
        qzPBReset();
        helperFailed(Tisk, helper.errorString(), {});
        return false;
    }
    helper.write(request);
    // The helper reads its input up to the end, so without this close it would wait for more until
    // the time limit. QProcess still delivers the data already written.
    helper.closeWriteChannel();
    // Printing is synchronous, as it is with a display; the helper ends when its job is spooled.
    const HelperEnd end = waitForHelper(helper, timeoutSeconds);
    qzPBReset();
    if (end == HelperEnd::Stopped) {
        // With an error link the code alone is passed on; the text is only for the log.
        helperError(Tisk, cErrCodeUserAbort, Tisk.fErrLink ? QString() : u"WIN helper stopped"_s);
        return false;
    }
    if (end == HelperEnd::TimedOut) {
        logHelperStderr(helper.readAllStandardError());
        // For a program /opt/app/printer and a limit of 60 the text is "printer (60 s)".
        helperError(Tisk, cErrCodeAppWaitTimeout,
                    QFileInfo(program).fileName() + u" (%1 s)"_s.arg(timeoutSeconds));
        return false;
    }
    const QByteArray answer = helper.readAllStandardOutput();
    const QByteArray stderrText = helper.readAllStandardError();
    // A job that merely failed to print still ends with code 0 and says so in its answer. A
    // nonzero code means there is no usable answer, so the output is not parsed.
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
        helperFailed(Tisk,
                     helper.exitStatus() == QProcess::NormalExit
                         ? u"kód %1"_s.arg(helper.exitCode())
                         : helper.errorString(),
                     stderrText);
        return false;
    }
    bool printed = false;
    QList<HelperEvent> events;
    if (!readAnswer(answer, Tisk, printed, events)) {
        helperFailed(Tisk, u"neplatná odpověď"_s, stderrText);
        return false;
    }
    // Replayed in the recorded order, and also when the job was not printed, since the events then
    // carry the reason.
    replay(Tisk, events);
    return printed;
}

// Returns 0 once an answer is written, even for a job that failed to print, and 2 when the request
// is malformed or the answer cannot be written whole.
int WinTiskServeHelperJob(QIODevice &In, QIODevice &Out)
{
    QDataStream s(In.readAll());
    s.setVersion(kHelperStreamVersion);
    quint32 magic = 0;
    s >> magic;
    if (magic != kHelperRequestMagic)
        return 2;
    ProcessSettings settings;
    TWinTiskQZ tisk;
    TWinTiskJob job;
    StateReader reader(s);
    settings.visit(reader);
    visitTisk(tisk, reader);
    readJob(s, job);
    // Nothing is applied or printed unless the request parsed to its last byte.
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return 2;
    settings.apply();

    QList<HelperEvent> events;
    // List and flag are set before the sink is installed and the job runs, so lines from the start
    // of printing are recorded.
    helperSink()->events = &events;
    helperSink()->paranoic = settings.paranoicWanted;
    detail::logSinkOrInstall(makeHelperSink);
    TErr err;
    // Errors go into the same list as the log lines, which keeps their order relative to each
    // other.
    err.SetOnAddError([&events](ObjectRef, int32_t aECod, const QString &aEStr, bool aHandleError,
                                bool aLogError) {
        events.push_back({HelperEvent::Error, aECod, aEStr, aHandleError, aLogError});
    });
    tisk.fErrLink = &err;
    bool printed = false;
    try {
        printed = tisk.PrintJobPages(job);
    } catch (...) {
        err.AddErrorCurrentException(u"WinPrint", false, true);
    }
    // The sink is static and outlives the list. Clearing the pointer here also keeps later log
    // lines from changing the list while it is written.
    helperSink()->events = nullptr;

    QByteArray answer;
    {
        QDataStream a(&answer, QIODevice::WriteOnly);
        a.setVersion(kHelperStreamVersion);
        // Magic, result, state, events: the order readAnswer expects.
        a << kHelperAnswerMagic << printed;
        StateWriter writer(a);
        visitTisk(tisk, writer);
        a << events;
    }
    return Out.write(answer) == answer.size() ? 0 : 2;
}
