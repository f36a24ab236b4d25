// The print spooler without the page layer: the default printer, whether a printer exists, raw
// jobs (connection code WDI) and a printer's state with its queued jobs. A printer name that is
// empty or "DEFAULT" (any case) means the default printer. Queues are CUPS queues
// (platform/cupsqueue.h); names that CUPS cannot hold never reach it.
#pragma once

#include "framework/devices/prndevtransport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>

class TErr;
struct TPrnDevSet;

// The default printer of the print server, else the user's setting (GetDefaultPrinterName);
// "" when there is none.
void DefaultPrinterName(QString &Name);
bool PrinterExists(QStringView PrinterName);
// Data goes out through the device codec; true when every byte reached the spooler.
bool PrintRawData(TErr *ErrLink, QStringView Data, QStringView PrinterName, QStringView DocName);
bool GetPrinterStatus(TErr *ErrLink, QStringView PrinterName, bool &Ready, int32_t &JobCount,
                      QString &StatusText);
// Waits in 250-ms steps until the printer's queue is empty; false with ErrText when jobs stay
// or the printer is not ready. A printer that cannot be opened passes at once.
bool WaitForEmptySpooler(QStringView PrinterName, QString &ErrText, uint32_t Timeout);

// The printer's status word in the spooler's bits, from the queue's IPP state and reasons.
enum : uint32_t {
    cPrnStatusPaused = 0x1,
    cPrnStatusError = 0x2,
    cPrnStatusPaperJam = 0x8,
    cPrnStatusPaperOut = 0x10,
    cPrnStatusOffline = 0x80,
    cPrnStatusBusy = 0x200,
    cPrnStatusDoorOpen = 0x400000,
};
uint32_t PrnSpoolerStatusWord(bool Stopped, const QStringList &Reasons);
// The user's text for a status word that is not 0.
QString PrnSpoolerStatusText(uint32_t Status);
// The printer a name means: the default printer for "" and "DEFAULT".
QString PrnSpoolerResolveName(QStringView PrinterName);
// The byte-level raw job; PrintRawData's work after the text is encoded.
bool PrintRawBytes(TErr *ErrLink, const QByteArray &Data, QStringView PrinterName,
                   QStringView DocName);

// The connect step of the printer codes (WIN, WDI): a blank printer name becomes the default
// printer's in piece 1 of the set's parameters; the printer must exist.
Outcome PrnSpoolerConnect(TPrnDevSet &Set);
// Status kinds 8 and 9 of the printer codes: the printer must exist; kind 8 also waits up to
// Timeout (0: no wait) for its queue to empty.
TPrnDevAnswer PrnSpoolerStatus(const TPrnDevSet &Set, PrnStatusKind Kind, uint32_t Timeout);

// What the printer codes' transports (WIN, WDI) share: the queue time-outs (settings keys
// <prefix>_spooler_timeout and <prefix>_spooler_timeout_aftersend, per-call pieces 1 and 2),
// status kinds 8 and 9, and the wait for the queue after a job was sent.
class TPrnSpoolerQueueTransport : public TPrnDevTransport
{
public:
    TPrnSpoolerQueueTransport(TPrnDeviceBase &Layer, QStringView KeyPrefix);

    void SettingsFromNode(const TALXMLNode &Node) override;
    void SetCallTimeouts(const TPrnDevSet &Set) override;
    Outcome Disconnect(const TPrnDevSet &) override { return PrnDevOk(); }
    TPrnDevAnswer GetStatus(const TPrnDevSet &Set, PrnStatusKind Kind,
                            uint32_t WaitTimeout) override;

protected:
    // After a job was sent to Printer: SentText, or the failed wait for the queue.
    Outcome FinishSent(QStringView Printer, QString SentText);

    TPrnDeviceBase &m_layer;

private:
    QString m_keyPrefix;
    uint32_t m_timeout = 5000;
    uint32_t m_timeoutAfterSend = 0;
};
