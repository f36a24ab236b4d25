/*
 * Asks a CUPS server about its print queues and sends raw jobs to it, calling libcups through the
 * table from cupsLibrary. Functions that take a queue name check it with cupsQueueNameValid before
 * it goes into a request. Without the library the queries give empty or false results, while
 * cupsQueueState and cupsSendRawJob also return an error text. What libcups allocates is released
 * through the same table.
 */
#include "platform/cupsqueue.h"

#include "platform/cupslib.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Owns a destination list and frees it on scope exit. Names must be copied out before then, since
// the entries belong to the list.
struct CupsDestsFree
{
    const CupsLibrary &cups;
    int count = 0;
    cups_dest_t *dests = nullptr;
    ~CupsDestsFree() { cups.freeDests(count, dests); }
};

struct CupsIppDelete
{
    const CupsLibrary *cups;
    void operator()(ipp_t *ipp) const { cups->deleteIpp(ipp); }
};
using CupsIppPtr = std::unique_ptr<ipp_t, CupsIppDelete>;

// libcups keeps only its latest error, so this has to be called before the next request to the
// server.
QString cupsQueueLastError(const CupsLibrary &cups)
{
    return QString::fromUtf8(cups.lastErrorString());
}

// The name is an argument of the format, not the format itself, so a "%" in it is plain text. The
// coding flag then escapes it: "a%b" ends up as "/printers/a%25b". Port 0 leaves the port out.
QByteArray cupsQueueUri(const CupsLibrary &cups, const QByteArray &name)
{
    char uri[HTTP_MAX_URI];
    cups.assembleUri(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0,
                     "/printers/%s", name.constData());
    return QByteArray(uri);
}

// The library, or nullptr when it cannot be loaded (cupsLibraryError() says why).
const CupsLibrary *cupsQueueLibrary()
{
    QString error;
    return cupsLibrary(error);
}

} // namespace

bool cupsQueueNameValid(QStringView Name)
{
    const QByteArray utf8 = Name.toUtf8();
    // The limit is in UTF-8 bytes, not characters: 63 times "é" is 126 bytes and passes, 64 times
    // is 128 and does not.
    if (utf8.isEmpty() || utf8.size() > 127)
        return false;
    for (const QChar c : Name) {
        // The first test covers the blank and the controls below it; the category test adds those
        // from 0x80 to 0x9F.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return false;
        if (c == u'/' || c == u'\\' || c == u'#' || c == u'?')
            return false;
    }
    return true;
}

QString cupsLibraryError()
{
    QString error;
    cupsLibrary(error);
    return error;
}

QString cupsDefaultQueueName()
{
    const CupsLibrary *cups = cupsQueueLibrary();
    if (!cups)
        return {};
    CupsDestsFree list{*cups};
    list.count = cups->getDests2(CUPS_HTTP_DEFAULT, &list.dests);
    // With no name given, getDest picks the entry marked as default. It points into the list, so
    // the name is copied while the list is still alive.
    const cups_dest_t *dest = cups->getDest(nullptr, nullptr, list.count, list.dests);
    return dest ? QString::fromUtf8(dest->name) : QString();
}

QStringList cupsQueueNames()
{
    const CupsLibrary *cups = cupsQueueLibrary();
    if (!cups)
        return {};
    CupsDestsFree list{*cups};
    list.count = cups->getDests2(CUPS_HTTP_DEFAULT, &list.dests);
    QStringList names;
    for (int i = 0; i < list.count; ++i) {
        // An entry with an instance is a saved set of options for a queue, not a queue of its own,
        // and would repeat the name.
        if (!list.dests[i].instance)
            names << QString::fromUtf8(list.dests[i].name);
    }
    return names;
}

bool cupsQueueExists(QStringView Name)
{
    const CupsLibrary *cups = cupsQueueLibrary();
    if (!cups || !cupsQueueNameValid(Name))
        return false;
    cups_dest_t *dest = cups->getNamedDest(CUPS_HTTP_DEFAULT, Name.toUtf8().constData(), nullptr);
    cups->freeDests(dest ? 1 : 0, dest);
    return dest != nullptr;
}

CupsQueueState cupsQueueState(QStringView Name)
{
    CupsQueueState state;
    if (!cupsQueueNameValid(Name)) {
        state.error = u"invalid queue name"_s;
        return state;
    }
    const CupsLibrary *cups = cupsLibrary(state.error);
    if (!cups)
        return state;
    ipp_t *request = cups->newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const QByteArray uri = cupsQueueUri(*cups, Name.toUtf8());
    // newRequest has already put the charset and language first, as IPP demands; the printer's URI
    // follows them.
    cups->addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                    uri.constData());
    static const char *const kAttrs[] = {"printer-state", "printer-state-reasons",
                                         "queued-job-count"};
    cups->addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                     int(std::size(kAttrs)), nullptr, kAttrs);
    // doRequest frees the request whatever the outcome, so only the response needs an owner.
    const CupsIppPtr response(cups->doRequest(CUPS_HTTP_DEFAULT, request, "/"),
                              CupsIppDelete{cups});
    // Status codes 0 to 2, up to IPP_STATUS_OK_CONFLICTING, are successes.
    if (!response || cups->lastError() > IPP_STATUS_OK_CONFLICTING) {
        state.error = cupsQueueLastError(*cups);
        return state;
    }
    // From here on a missing attribute just leaves its default. An idle queue has both stopped and
    // processing false.
    state.found = true;
    if (ipp_attribute_t *attr =
            cups->findAttribute(response.get(), "printer-state", IPP_TAG_ENUM)) {
        const int value = cups->getInteger(attr, 0);
        state.stopped = value == IPP_PSTATE_STOPPED;
        state.processing = value == IPP_PSTATE_PROCESSING;
    }
    if (ipp_attribute_t *attr =
            cups->findAttribute(response.get(), "printer-state-reasons", IPP_TAG_KEYWORD)) {
        for (int i = 0; i < cups->getCount(attr); ++i) {
            const QString reason = QString::fromUtf8(cups->getString(attr, i, nullptr));
            // "media-empty-warning" is dropped, for example, while "media-jam-error" and "paused"
            // are kept.
            if (reason != u"none"_s && !reason.endsWith(u"-report"_s) &&
                !reason.endsWith(u"-warning"_s))
                state.reasons << reason;
        }
    }
    if (ipp_attribute_t *attr =
            cups->findAttribute(response.get(), "queued-job-count", IPP_TAG_INTEGER))
        state.jobCount = cups->getInteger(attr, 0);
    return state;
}

CupsRawJobResult cupsSendRawJob(QStringView Queue, QStringView DocName, const QByteArray &Data)
{
    CupsRawJobResult result;
    if (!cupsQueueNameValid(Queue)) {
        result.failedAt = CupsRawJobStep::CreateJob;
        result.error = u"invalid queue name"_s;
        return result;
    }
    const CupsLibrary *cups = cupsLibrary(result.error);
    if (!cups) {
        result.failedAt = CupsRawJobStep::CreateJob;
        return result;
    }
    const QByteArray queue = Queue.toUtf8();
    const QByteArray title = DocName.toUtf8();
    const int job =
        cups->createJob(CUPS_HTTP_DEFAULT, queue.constData(), title.constData(), 0, nullptr);
    if (job <= 0) {
        result.failedAt = CupsRawJobStep::CreateJob;
        result.error = cupsQueueLastError(*cups);
        return result;
    }
    if (cups->startDocument(CUPS_HTTP_DEFAULT, queue.constData(), job, title.constData(),
                            CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
        // The error text is taken before cancelJob2, which is a request of its own and would
        // replace it. Cancelling keeps a job without a document from staying in the queue.
        result.failedAt = CupsRawJobStep::StartDocument;
        result.error = cupsQueueLastError(*cups);
        cups->cancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
        return result;
    }
    // Empty data needs no write and counts as written, so such a job can succeed with written at
    // 0.
    const bool wrote =
        Data.isEmpty() || cups->writeRequestData(CUPS_HTTP_DEFAULT, Data.constData(),
                                                 size_t(Data.size())) == HTTP_STATUS_CONTINUE;
    if (wrote)
        result.written = Data.size();
    else {
        result.failedAt = CupsRawJobStep::Write;
        result.error = cupsQueueLastError(*cups);
    }
    // The document is finished even after a failed write, to end the open request; the write's
    // error is then the one kept. If only this step fails, written still holds the full size, so
    // callers must look at failedAt.
    const ipp_status_t finished = cups->finishDocument(CUPS_HTTP_DEFAULT, queue.constData());
    if (wrote && finished > IPP_STATUS_OK_CONFLICTING) {
        result.failedAt = CupsRawJobStep::FinishDocument;
        result.error = cupsQueueLastError(*cups);
    }
    return result;
}
