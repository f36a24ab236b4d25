// Print queues of the CUPS server the environment names (CUPS_SERVER, client.conf, the local
// scheduler): the default queue, whether a queue exists, its state and queued jobs, and raw
// jobs. Queue and document names travel as IPP attributes only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// A name CUPS can hold: 1 to 127 bytes of UTF-8 without control characters, blanks, "/", "\\",
// "#" or "?"; anything else never reaches the server (it would name another resource).
bool cupsQueueNameValid(QStringView Name);

// Why libcups cannot be loaded; empty when it can. Without it no queue is found.
QString cupsLibraryError();

// The server's default queue (an lpoptions default included); empty when there is none.
QString cupsDefaultQueueName();
// The queue names the server knows.
QStringList cupsQueueNames();
bool cupsQueueExists(QStringView Name);

struct CupsQueueState
{
    bool found = false;
    bool stopped = false;    // printer-state 5 (a disabled queue)
    bool processing = false; // printer-state 4
    QStringList reasons;     // printer-state-reasons without "none" and the -report/-warning kinds
    int jobCount = 0;        // queued-job-count
    QString error;           // why it was not found
};
CupsQueueState cupsQueueState(QStringView Name);

enum class CupsRawJobStep { Done, CreateJob, StartDocument, Write, FinishDocument };
struct CupsRawJobResult
{
    CupsRawJobStep failedAt = CupsRawJobStep::Done;
    qint64 written = 0;
    QString error;
};
// One job of one raw document ("application/vnd.cups-raw").
CupsRawJobResult cupsSendRawJob(QStringView Queue, QStringView DocName, const QByteArray &Data);
