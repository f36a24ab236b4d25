// Event reading of a serial module: the poll timer takes what the port received, hands the raw
// bytes to the raw data events, gathers them in the receive buffer, cuts frames by the start
// and end codes and hands each frame to the data events or types it as keys.
#include "serialmodule.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/base/rs232settings.h"
#include "framework/devices/comportname.h"
#include "framework/devices/devicecodec.h"
#include "framework/text/pieces.h"
#include "platform/serialport.h"
#include "platform/x11windows.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSerialEventsKeyPauseMs = 10;
constexpr uint32_t kSerialEventsTickReadTimeout = 100;
// X11 keysyms: Return, and below it keypad 0, which the other keypad digits follow in order.
constexpr unsigned long kSerialEventsKeyEnter = 0xff0d;
constexpr unsigned long kSerialEventsKeypad0 = 0xffb0;

// Clears a flag on every way out.
struct SerialEventsFlagGuard
{
    bool &flag;
    ~SerialEventsFlagGuard() { flag = false; }
};

} // namespace

void TComModule::UpdatePollTimer()
{
    // Stopped first, so that no tick comes while the condition and the running flag are being
    // reset. Call this again after changing the options or OnDataAvailable, since PollTick relies
    // on OverTimerPort.
    tmrTestRS->SetEnabled(false);
    OverTimerPort =
        fComPortPars.ComPortParsOpts.testFlag(cppoOverTimer) || bool(fComPortPars.OnDataAvailable);
    tmrTestRSProcessing = false;
    if (OverTimerPort)
        tmrTestRS->SetEnabled(true);
}

// One poll of the port: announces the number of waiting bytes, then, with cppoOverTimer set, reads
// them and passes them to ProcessReadData. A closed port is reopened only if
// TimerReconnectIfDisconnected is set.
void TComModule::PollTick()
{
    // A handler that processes messages can let the timer fire again inside this tick; the nested
    // tick must not read in the middle of the outer one.
    if (tmrTestRSProcessing)
        return;
    tmrTestRSProcessing = true;
    const SerialEventsFlagGuard guard{tmrTestRSProcessing};
    const bool overTimer = fComPortPars.ComPortParsOpts.testFlag(cppoOverTimer);
    if (!OverTimerPort || !(overTimer || fComPortPars.OnDataAvailable))
        return;
    SerialDevice *port = OpenPort(fComPortState.TimerReconnectIfDisconnected, false);
    if (!port)
        return;
    int32_t n = int32_t(qMax<qint64>(0, port->queued()));
    if (n > 0 && fComPortPars.OnDataAvailable)
        fComPortPars.OnDataAvailable(fComPortNr, n);
    // Without cppoOverTimer the handler has only been told the count, and the bytes stay queued
    // for it to read.
    if (!overTimer)
        return;
    // Limits the work of one tick; what exceeds the limit stays in the port's queue for the next
    // one.
    n = qMin(n, ComOverTimerMaxBytes);
    if (n <= 0)
        return;
    QByteArray data;
    ComReadBytes(n, data, kSerialEventsTickReadTimeout);
    if (!data.isEmpty())
        ProcessReadData(data);
}

void TComModule::FireEvent(std::function<void()> Call)
{
    if (!ComModuleOpts.testFlag(cmOverThreadSynchronizedEvents)) {
        Call();
        return;
    }
    // Run later on the main thread, from its next pass of the event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(Call), Qt::QueuedConnection);
}

void TComModule::ProcessReadData(const QByteArray &data)
{
    const TComPortPars &pars = fComPortPars;
    if (pars.OnRawDataEvent || pars.OnRawDataEventObj) {
        // Everything is captured by value, because a queued call may run after this method has
        // returned and the settings have changed.
        FireEvent(
            [port = fComPortNr, raw = pars.OnRawDataEvent, obj = pars.OnRawDataEventObj, data] {
                if (raw)
                    raw(port, data);
                if (obj)
                    obj(port, data);
            });
    }
    if (pars.HandleType == dhtNone)
        return;

    // Frames may arrive split over several ticks, so new text joins what is left from before. With
    // a size limit the oldest characters go: limit 5 and "abcdefg" keep "cdefg".
    ComPortBuffersRead += DeviceTextFromBytes(data);
    if (pars.ComReciveBufSize > 0 && ComPortBuffersRead.size() > pars.ComReciveBufSize)
        ComPortBuffersRead = ComPortBuffersRead.right(pars.ComReciveBufSize);
    QString text = ComPortBuffersRead;
    const QString start = pars.StartCode;
    const QString end = pars.EndCode;
    const bool include = pars.ComPortParsOpts.testFlag(cppoIncludeStartAndEndCode);
    bool taken = false;
    // The rest of the buffer stays, also when an event raises.
    struct KeepRest
    {
        TComModule &module;
        QString &text;
        bool &taken;
        ~KeepRest()
        {
            if (taken)
                module.ComPortBuffersRead = text;
        }
    } keep{*this, text, taken};

    if (!end.isEmpty()) {
        // With start "S" and end "E", "xSabEcd" is cut to "xSab", then to "ab", and "cd" waits for
        // its end code. The include option gives "SabE".
        while (PieceCount(text, end) > 1) {
            QString frame = PieceGet(text, end, 1);
            text = PiecesFrom(text, end, 2);
            taken = true;
            if (!start.isEmpty())
                frame = PieceGet(frame, start, 2);
            if (include)
                frame = start + frame + end;
            ProcessReadDataOne(frame);
        }
    } else if (!start.isEmpty()) {
        // The frame between the first two start codes goes only once a third one has come.
        while (PieceCount(text, start) > 3) {
            QString frame = PieceGet(text, start, 2);
            // The start code is put back, because the remainder begins with a frame still to be
            // delivered: "SaSbSc" yields "a" and leaves "SbSc", which has only two start codes and
            // waits.
            text = start + PiecesFrom(text, start, 3);
            taken = true;
            if (include)
                frame = start + frame;
            ProcessReadDataOne(frame);
        }
    } else {
        // Without codes there is nothing to wait for, so whatever has arrived is one frame.
        const QString frame = text;
        text.clear();
        taken = true;
        ProcessReadDataOne(frame);
    }
}

// Routes one frame to the keyboard or to the data events. Exceptions are logged here so that the
// caller's loop goes on with the next frame; this covers handlers called directly, not those
// queued by FireEvent.
void TComModule::ProcessReadDataOne(const QString &frame)
{
    const TComPortPars &pars = fComPortPars;
    if (frame.isEmpty() && !pars.ComPortParsOpts.testFlag(cppoAllowEmptyDataEvent))
        return;
    try {
        bool toEvents = pars.HandleType == dhtStdDataEvent;
        if (pars.HandleType == dhtKeyboardEvent || pars.HandleType == dhtKeyboardEventNumeric) {
            if (x11DisplayAvailable()) {
                TypeFrame(frame, pars.HandleType == dhtKeyboardEventNumeric);
            } else {
                if (!m_keysUnavailableLogged)
                    Log(this, cErrCodeFileIO,
                        u"No X display: frames of "_s + ComPortName(fComPortNr) +
                            u" go to the data events instead of keys"_s);
                m_keysUnavailableLogged = true;
                // Without a display the frame would be lost as keys, so it goes to the data
                // events. The message is logged once per module, not per frame.
                toEvents = true;
            }
        }
        if (!toEvents || !(pars.OnDataEvent || pars.OnDataEventObj))
            return;
        // Hex of the bytes as they came from the port.
        const QString data = pars.ComPortParsOpts.testFlag(cppoStdEventDataBinToHex)
                                 ? QString::fromLatin1(DeviceBytesFromText(frame).toHex().toUpper())
                                 : frame;
        FireEvent([port = fComPortNr, plain = pars.OnDataEvent, obj = pars.OnDataEventObj, data] {
            if (plain)
                plain(port, data);
            if (obj)
                obj(port, data);
        });
    } catch (const std::exception &e) {
        LogException(e, u"RDO", cErrCodeException);
    }
}

// Types the frame and finishes with Enter. In numeric mode other characters are skipped without a
// pause, so "12-34" gives four keypad keys. The thread sleeps 10 ms after each typed character,
// about 130 ms for 13 of them.
void TComModule::TypeFrame(const QString &frame, bool Numeric)
{
    for (const QChar c : frame) {
        if (Numeric) {
            if (c < u'0' || c > u'9')
                continue;
            x11TypeKeysym(kSerialEventsKeypad0 + (c.unicode() - u'0'));
        } else {
            x11TypeKeysym(x11KeysymOfChar(c.unicode()));
        }
        QThread::msleep(kSerialEventsKeyPauseMs);
    }
    x11TypeKeysym(kSerialEventsKeyEnter);
}
