/*
 * Sends raw print jobs to CUPS queues and turns a queue's state into a ready flag, a job count and
 * a text for the user. Names go through PrnSpoolerResolveName before a queue is asked. Text takes
 * the path PrintRawData, PrintRawBytes, cupsSendRawJob; state goes from cupsQueueState through the
 * status word to GetPrinterStatus, which WaitForEmptySpooler polls while blocking the calling
 * thread. The transport joins both paths: its connect step can write the printer's name into the
 * set, and sending and status read it back from there. The two time-outs kept in the transport
 * decide whether the queue is waited for.
 */
#include "prnspooler.h"

#include "framework/base/appidentity.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/registry.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevicebase.h"
#include "framework/devices/prndevtransport.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/text/charclasses.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "platform/cupsqueue.h"
#include "platform/rtlstrings.h"

#include <QThread>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Both the pause between two polls and the shortest time-out that WaitForEmptySpooler will wait
// out while jobs are queued.
constexpr uint32_t kSpoolerWaitStepMs = 250;

// The printer's name comes from outside: its control characters never reach a log line.
void prnSpoolerError(TErr *ErrLink, const QString &Message, QStringView PrinterName)
{
    const QString Text = Message + ReplaceControlChars(PrinterName, u" ");
    // Without libcups no queue is found: the log says which library is missing.
    if (const QString missing = cupsLibraryError(); !missing.isEmpty())
        Log(cErrCodeFileIO, missing);
    // With an ErrLink the message goes to the caller's error list, without one to the log. The
    // missing library is logged in both cases.
    if (ErrLink)
        ErrLink->AddError(cErrCodeFileIO, Text, false, true);
    else
        Log(cErrCodeFileIO, Text);
}

// The reason's meaning without its severity suffix; warnings and reports do not stop a printer,
// except the backend's offline report.
QString prnSpoolerReasonKeyword(const QString &Reason, bool &Counts)
{
    Counts = true;
    // Has to come before the suffix loop, which would drop this reason because it ends in
    // "-report".
    if (Reason == u"offline-report"_s)
        return u"offline"_s;
    for (QStringView suffix : {u"-warning", u"-report"}) {
        if (Reason.endsWith(suffix)) {
            Counts = false;
            return {};
        }
    }
    // Six is the length of "-error": "media-jam-error" becomes "media-jam". A reason without a
    // suffix counts too and is kept whole.
    return Reason.endsWith(u"-error"_s) ? Reason.chopped(6) : Reason;
}

} // namespace

QString PrnSpoolerResolveName(QStringView PrinterName)
{
    // Only a truly empty name counts as empty here; a name of blanks is returned as it stands. The
    // result can still be "" when no default printer is found.
    if (!PrinterName.isEmpty() && PrinterName.compare(u"DEFAULT", Qt::CaseInsensitive) != 0)
        return PrinterName.toString();
    QString name;
    DefaultPrinterName(name);
    return name;
}

void DefaultPrinterName(QString &Name)
{
    Name.clear();
    try {
        Name = cupsDefaultQueueName();
        if (Name.isEmpty())
            GetDefaultPrinterName(Name);
    } catch (const std::exception &) {
        // Something thrown while looking for the default counts as having none, so callers need to
        // handle only an empty name.
        Name.clear();
    }
}

bool PrinterExists(QStringView PrinterName)
{
    return cupsQueueExists(PrnSpoolerResolveName(PrinterName));
}

bool PrintRawData(TErr *ErrLink, QStringView Data, QStringView PrinterName, QStringView DocName)
{
    // A character without a byte would print as "?" while the job succeeds: refused instead.
    if (const qsizetype at = DeviceTextUnencodableAt(Data); at >= 0) {
        // The error text is the UTF-16 unit in hex, padded to four digits: 0x3B1 gives "U+03B1".
        // Nothing has been sent at this point, and with a null ErrLink the false result is the
        // only sign of the refusal.
        if (ErrLink)
            ErrLink->AddError(
                cErrCodeBadDataDetail,
                u"U+"_s + QString::number(Data[at].unicode(), 16).toUpper().rightJustified(4, u'0'),
                false, true);
        return false;
    }
    return PrintRawBytes(ErrLink, DeviceBytesFromText(Data), PrinterName, DocName);
}

bool PrintRawBytes(TErr *ErrLink, const QByteArray &Data, QStringView PrinterName,
                   QStringView DocName)
{
    const QString name = PrnSpoolerResolveName(PrinterName);
    // Asked before the job is created, so an unknown queue gets its own message and no job is
    // started.
    if (!cupsQueueExists(name)) {
        prnSpoolerError(ErrLink, u"Nelze otevřít tiskárnu "_s, name);
        return false;
    }
    const QString doc = DocName.isEmpty() ? u"Přímý tisk "_s + AppFileName() : DocName.toString();
    const CupsRawJobResult job = cupsSendRawJob(name, doc, Data);
    switch (job.failedAt) {
    case CupsRawJobStep::Done:
        // Passing all steps is not enough: the count of written bytes must also match the data.
        return job.written == Data.size();
    case CupsRawJobStep::CreateJob:
    case CupsRawJobStep::StartDocument:
        prnSpoolerError(ErrLink, u"Nelze spustit tisk na tiskárnu "_s, name);
        break;
    case CupsRawJobStep::Write:
        prnSpoolerError(ErrLink, u"Nelze začít stranu na tiskárně "_s, name);
        break;
    case CupsRawJobStep::FinishDocument:
        prnSpoolerError(ErrLink, u"Nelze ukončit tisk na tiskárně "_s, name);
        break;
    }
    // Reached by the failed steps only. The caller's message names the printer, while the detail
    // from the print system goes to the log.
    Log(cErrCodeFileIO, job.error);
    return false;
}

// Stopped and the counting reasons are ORed together, so repeated reasons change nothing. A
// stopped queue with "media-empty-error" and "toner-low-warning" gives 0x1 | 0x10 = 0x11, since
// the warning is skipped. The result 0 means ready to GetPrinterStatus.
uint32_t PrnSpoolerStatusWord(bool Stopped, const QStringList &Reasons)
{
    struct ReasonBit
    {
        QStringView keyword;
        uint32_t bit;
    };
    static constexpr ReasonBit kReasonBits[] = {
        {u"offline", cPrnStatusOffline},       {u"media-empty", cPrnStatusPaperOut},
        {u"media-needed", cPrnStatusPaperOut}, {u"media-jam", cPrnStatusPaperJam},
        {u"door-open", cPrnStatusDoorOpen},    {u"cover-open", cPrnStatusDoorOpen},
        {u"paused", cPrnStatusPaused},
    };
    uint32_t status = Stopped ? uint32_t(cPrnStatusPaused) : 0u;
    for (const QString &reason : Reasons) {
        bool counts = false;
        const QString keyword = prnSpoolerReasonKeyword(reason, counts);
        if (!counts)
            continue;
        // A counting reason that the table does not know still makes the printer not ready,
        // through the general error bit.
        uint32_t bit = cPrnStatusError;
        for (const ReasonBit &known : kReasonBits) {
            if (keyword == known.keyword)
                bit = known.bit;
        }
        status |= bit;
    }
    return status;
}

QString PrnSpoolerStatusText(uint32_t Status)
{
    // The first matching bit wins, so the order of the tests is the order of importance: 0x90
    // (offline and paper out) reports offline. Words with only the paused or error bit fall
    // through to the number, in decimal.
    if (Status & cPrnStatusOffline)
        return u"Tiskárna je offline"_s;
    if (Status & cPrnStatusBusy)
        return u"Tiskárna je zanepráznděná"_s;
    if (Status & cPrnStatusDoorOpen)
        return u"Tiskárna má otevřený kryt"_s;
    if (Status & cPrnStatusPaperJam)
        return u"V tiskárně je zaseknutý papír"_s;
    if (Status & cPrnStatusPaperOut)
        return u"V tiskárně není papír"_s;
    return u"Tiskárna není připravena ("_s + QString::number(Status) + u')';
}

bool GetPrinterStatus(TErr *ErrLink, QStringView PrinterName, bool &Ready, int32_t &JobCount,
                      QString &StatusText)
{
    // Set before the lookup, so that a printer that is not found leaves defined values: no jobs,
    // not ready and the "not found" text.
    JobCount = 0;
    Ready = false;
    StatusText = u"Tiskárna nenalezena"_s;
    LogP(cErrCodeOK, u"GPSAJ B");
    const QString name = PrnSpoolerResolveName(PrinterName);
    const CupsQueueState state = cupsQueueState(name);
    if (!state.found) {
        prnSpoolerError(ErrLink, u"Nelze otevřít tiskárnu "_s, name);
        return false;
    }
    // A queue has no offline switch of its own: it is always "connected".
    Ready = true;
    // Filled in even when the printer turns out not ready; WaitForEmptySpooler needs the count to
    // tell a stopped printer with jobs from an idle one.
    JobCount = state.jobCount;
    const uint32_t status = PrnSpoolerStatusWord(state.stopped, state.reasons);
    if (status != 0) {
        Ready = false;
        StatusText = PrnSpoolerStatusText(status);
    } else
        StatusText = u"Tiskárna připravena"_s;
    LogP(cErrCodeOK, u"GPSAJ E");
    return true;
}

bool WaitForEmptySpooler(QStringView PrinterName, QString &ErrText, uint32_t Timeout)
{
    LogP(cErrCodeOK, u"TWSE B");
    const int64_t start = TickCount();
    bool ready = false;
    int32_t jobs = 0;
    QString statusText;
    for (;;) {
        // The null ErrLink sends a lookup failure to the log, as a printer that is not found ends
        // the wait with success.
        if (!GetPrinterStatus(nullptr, PrinterName, ready, jobs, statusText)) {
            LogP(cErrCodeOK, u"TWSE E");
            return true;
        }
        if (ready && jobs == 0) {
            LogP(cErrCodeOK, u"TWSE E");
            return true;
        }
        // A time-out shorter than one step fails at once when jobs are queued, for example 100 ms
        // with two jobs, instead of sleeping 250 ms.
        if (Timeout < kSpoolerWaitStepMs && jobs > 0) {
            ErrText = u"V tisk. frontě zůstává "_s + QString::number(jobs) + u" tisků ["_s +
                      PrinterName.toString() + u']';
            return false;
        }
        QThread::msleep(kSpoolerWaitStepMs);
        // A printer that is not ready and has no jobs gives up after one pause, since there is
        // nothing to drain. With jobs queued, polling goes on until the time-out has passed, even
        // if the printer is not ready.
        if (TickCount() > start + int64_t(Timeout) || (!ready && jobs == 0))
            break;
    }
    // For a ready printer statusText says that it is ready, which would make no sense in a failed
    // wait, so the number of jobs left replaces it.
    if (jobs > 0 && (ready || statusText.isEmpty()))
        statusText = u"V tisk. frontě zůstává "_s + QString::number(jobs) + u" tisků"_s;
    if (!ready || statusText.isEmpty())
        statusText = u"Tiskárna není připravena"_s;
    ErrText = statusText + u" ["_s + PrinterName.toString() + u']';
    LogP(cErrCodeOK, u"TWSE E");
    return false;
}

Outcome PrnSpoolerConnect(TPrnDevSet &Set)
{
    QString printer = CommaPiece(Set.dvConPars, 1);
    if (printer.trimmed().isEmpty()) {
        DefaultPrinterName(printer);
        // Written back so that later status and send calls, which read piece 1 again, use the
        // printer chosen here.
        Set.dvConPars = CommaPieceSet(Set.dvConPars, 1, printer);
        if (!PrinterExists(printer))
            return PrnDevFailed(u"Tiskárna nebyla nalezena ["_s + printer + u']');
    }
    if (PrinterExists(printer))
        return PrnDevOk();
    return PrnDevFailed(u"Tiskárna není připravena ["_s + printer + u']');
}

TPrnDevAnswer PrnSpoolerStatus(const TPrnDevSet &Set, PrnStatusKind Kind, uint32_t Timeout)
{
    const QString printer = CommaPiece(Set.dvConPars, 1);
    if (!PrinterExists(printer))
        return PrnStatusError(u"Tiskárna není připravena ("_s + Set.dvConType.toUpper() + u')');
    QString text;
    // The order matters: the wait runs only for the queue kind with a time-out above 0, and text
    // is filled only when it fails.
    if (Kind != PrnStatusKind::PrinterQueue || Timeout == 0 ||
        WaitForEmptySpooler(printer, text, Timeout))
        return PrnStatusOk();
    return PrnStatusError(text);
}

// The prefix is copied into a QString because the view need not outlive the constructor. The layer
// is held by reference and must outlive the transport.
TPrnSpoolerQueueTransport::TPrnSpoolerQueueTransport(TPrnDeviceBase &Layer, QStringView KeyPrefix)
    : m_layer(Layer), m_keyPrefix(KeyPrefix.toString())
{}

void TPrnSpoolerQueueTransport::SettingsFromNode(const TALXMLNode &Node)
{
    // Negative settings become 0 before the cast; -1 would otherwise turn into 4294967295 ms,
    // about 49 days.
    m_timeout = uint32_t(std::max(0, NodeIntDef(Node, m_keyPrefix + u"_spooler_timeout"_s, 5000)));
    m_timeoutAfterSend =
        uint32_t(std::max(0, NodeIntDef(Node, m_keyPrefix + u"_spooler_timeout_aftersend"_s, 0)));
}

// A negative piece keeps the current value, while 0 is taken over and turns that wait off. The
// values overwrite those from SettingsFromNode, so the settings have to be read first.
void TPrnSpoolerQueueTransport::SetCallTimeouts(const TPrnDevSet &Set)
{
    if (const int32_t value = Set.TimeoutPiece(1); value >= 0)
        m_timeout = uint32_t(value);
    if (const int32_t value = Set.TimeoutPiece(2); value >= 0)
        m_timeoutAfterSend = uint32_t(value);
}

// The caller's wait time is ignored; the queue time-out held in the transport applies.
TPrnDevAnswer TPrnSpoolerQueueTransport::GetStatus(const TPrnDevSet &Set, PrnStatusKind Kind,
                                                   uint32_t)
{
    return PrnSpoolerStatus(Set, Kind, m_timeout);
}

Outcome TPrnSpoolerQueueTransport::FinishSent(QStringView Printer, QString SentText)
{
    if (m_timeoutAfterSend == 0)
        return PrnDevOk(std::move(SentText));
    // SentText doubles as the error text: a successful wait leaves it untouched, a failed one
    // replaces it. The wait stands in its own statement so that it finishes before SentText is
    // moved. A failure here means the queue did not empty in time, although the job was already
    // handed over.
    const bool emptied = WaitForEmptySpooler(Printer, SentText, m_timeoutAfterSend);
    return PrnDevOutcome(emptied, std::move(SentText));
}

namespace {

// WDI: the data as one raw job; the queue can be waited for after sending and in status kind 8.
class PrnSpoolerTransport : public TPrnSpoolerQueueTransport
{
public:
    explicit PrnSpoolerTransport(TPrnDeviceBase &Layer) : TPrnSpoolerQueueTransport(Layer, u"wdi")
    {}

    Outcome Connect(TPrnDevSet &Set) override { return PrnSpoolerConnect(Set); }

    Outcome SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t, QByteArray &,
                     uint32_t) override
    {
        const QString printer = CommaPiece(Set.dvConPars, 1);
        // Details of the failure go to the layer's ErrLink; the outcome itself names only the
        // device.
        if (!PrintRawBytes(m_layer.ErrLink(), Data, printer, m_layer.DocName()))
            return PrnDevFailed(u"Nelze odeslat na ["_s + Set.dvName + u']');
        return FinishSent(printer, u"Odesláno OK délka="_s + QString::number(Data.size()));
    }
};

} // namespace

std::unique_ptr<TPrnDevTransport> MakePrnSpoolerTransport(TPrnDeviceBase &Layer)
{
    return std::make_unique<PrnSpoolerTransport>(Layer);
}
