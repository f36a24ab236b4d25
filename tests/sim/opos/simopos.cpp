// Simulated OPOS service objects for the tests: a POS printer, a cash drawer, a line display
// and a card reader in one plug-in. What the devices do is written, one line per call, to the
// journal file named by TESSMAR_SIMOPOS_JOURNAL. The logical name picks a behaviour:
// "...NoPaper" (a printer without receipt paper), "...Claimed" (claimed by another
// application), "...NoWindow" (a display that cannot make a window). TessmarSimOposSwipe
// queues a card swipe for every open card reader; it is delivered as a data event from the
// event loop once data events are enabled, which turns them off again as OPOS does.
#include "framework/devices/oposcontrol.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Opens and closes the file for each line, so a test can read the line as soon as the device call
// has returned.
void simOposJournal(const QString &Line)
{
    QFile journal(qEnvironmentVariable("TESSMAR_SIMOPOS_JOURNAL"));
    // Without the variable the file name is empty; the devices then work on without a journal.
    if (journal.fileName().isEmpty() || !journal.open(QIODevice::Append))
        return;
    journal.write(Line.toUtf8() + '\n');
}

class SimOposDevice;
// Holds plain pointers and owns none of them. Readers enter themselves when constructed and leave
// when destroyed, so a swipe does not reach a deleted device.
QList<SimOposDevice *> gSimOposReaders;

// One class plays all device kinds; the category matters only for card readers, which are listed
// for swipes. A device must be claimed before it can be enabled, and enabled before data events
// arrive. Methods that return a result code set it through Answer, so ResultCode tells how the
// last of them ended.
class SimOposDevice : public IOposControl
{
public:
    SimOposDevice(QString Category, QString Name)
        : m_category(std::move(Category)), m_name(std::move(Name))
    {
        if (m_category == u"MSR"_s)
            gSimOposReaders.append(this);
    }
    ~SimOposDevice() override { gSimOposReaders.removeAll(this); }

    int32_t State() override { return m_state; }
    bool Claimed() override { return m_claimed; }
    bool DeviceEnabled() override { return m_enabled; }
    // Enabling an unclaimed device has no effect and sets no result code; the caller sees it only
    // by reading DeviceEnabled. A waiting swipe is not scheduled from here but by
    // SetDataEventEnabled or Queue.
    void SetDeviceEnabled(bool Value) override { m_enabled = Value && m_claimed; }
    bool DataEventEnabled() override { return m_dataEvents; }
    void SetDataEventEnabled(bool Value) override
    {
        m_dataEvents = Value;
        ScheduleDelivery();
    }
    int32_t ResultCode() override { return m_result; }
    int32_t ResultCodeExtended() override { return m_extended; }
    int32_t Open(const QString &DeviceName) override
    {
        simOposJournal(u"open "_s + DeviceName);
        m_state = OPOS_S_IDLE;
        return Answer(OPOS_SUCCESS);
    }
    int32_t Close() override
    {
        simOposJournal(u"close "_s + m_name);
        m_state = OPOS_S_CLOSED;
        m_claimed = m_enabled = false;
        return Answer(OPOS_SUCCESS);
    }
    int32_t ClaimDevice(int32_t) override
    {
        // Refused before the claim is noted, so a later attempt to enable the device has no effect
        // either.
        if (m_name.endsWith(u"Claimed"_s))
            return Answer(OPOS_E_CLAIMED);
        m_claimed = true;
        return Answer(OPOS_SUCCESS);
    }
    int32_t ReleaseDevice() override
    {
        // Enabled implies claimed, so giving up the claim must switch the device off as well.
        m_claimed = m_enabled = false;
        return Answer(OPOS_SUCCESS);
    }
    int32_t CheckHealth(int32_t) override
    {
        return Answer(m_enabled ? OPOS_SUCCESS : OPOS_E_DISABLED);
    }
    void SetDataEventHandler(std::function<void(int32_t)> Handler) override
    {
        m_handler = std::move(Handler);
    }
    int32_t PrintImmediate(int32_t Station, const QString &Data) override
    {
        // The caller learns the cause in two steps: the result is OPOS_E_EXTENDED, and
        // ResultCodeExtended then gives OPOS_EPTR_REC_EMPTY. Nothing is journaled.
        if (m_name.endsWith(u"NoPaper"_s))
            return Answer(OPOS_E_EXTENDED, OPOS_EPTR_REC_EMPTY);
        // The data is filled in last, so a %1 within the printed text is not taken for a
        // placeholder.
        simOposJournal(u"print %1 %2"_s.arg(Station).arg(Data));
        return Answer(OPOS_SUCCESS);
    }
    int32_t OpenDrawer() override
    {
        simOposJournal(u"drawer "_s + m_name);
        return Answer(OPOS_SUCCESS);
    }
    void SetCharacterSet(int32_t Value) override { simOposJournal(u"charset %1"_s.arg(Value)); }
    int32_t DeviceRows() override { return 2; }
    int32_t DeviceColumns() override { return 20; }
    int32_t CreateWindow(int32_t, int32_t ViewportColumn, int32_t, int32_t ViewportWidth, int32_t,
                         int32_t) override
    {
        if (m_name.endsWith(u"NoWindow"_s))
            return Answer(OPOS_E_ILLEGAL);
        simOposJournal(u"window %1 %2"_s.arg(ViewportColumn).arg(ViewportWidth));
        return Answer(OPOS_SUCCESS);
    }
    int32_t DestroyWindow() override { return Answer(OPOS_SUCCESS); }
    int32_t DisplayTextAt(int32_t Row, int32_t Column, const QString &Data, int32_t) override
    {
        // With two rows, 0 and 1 are accepted and 2 is refused; the column is journaled unchecked.
        if (Row < 0 || Row >= DeviceRows())
            return Answer(OPOS_E_ILLEGAL);
        // The bars make leading and trailing spaces of the text visible in the journal.
        simOposJournal(u"display %1 %2 |%3|"_s.arg(Row).arg(Column).arg(Data));
        return Answer(OPOS_SUCCESS);
    }
    void SetTracksToRead(int32_t Value) override { simOposJournal(u"tracks %1"_s.arg(Value)); }
    void SetTransmitSentinels(bool Value) override
    {
        simOposJournal(u"sentinels %1"_s.arg(int(Value)));
    }
    // A swipe may carry fewer than four tracks, or none may have come yet; value then gives an
    // empty string where indexing would go out of range.
    QString Track1Data() override { return m_tracks.value(0); }
    QString Track2Data() override { return m_tracks.value(1); }
    QString Track3Data() override { return m_tracks.value(2); }
    QString Track4Data() override { return m_tracks.value(3); }

    void Queue(const QStringList &Tracks)
    {
        m_queue.append(Tracks);
        ScheduleDelivery();
    }

private:
    // The extended code falls back to 0 unless given, so a later success does not keep the cause
    // of an earlier failure.
    int32_t Answer(int32_t Code, int32_t Extended = 0)
    {
        m_result = Code;
        m_extended = Extended;
        return Code;
    }
    void ScheduleDelivery()
    {
        // At most one timer is pending at a time; several swipes queued in a row wait for it
        // together.
        if (!m_dataEvents || !m_enabled || m_queue.isEmpty() || m_scheduled)
            return;
        m_scheduled = true;
        // The zero timer hands the delivery to the event loop, so the handler does not run inside
        // the caller's SetDataEventEnabled or Queue.
        QTimer::singleShot(0, [this] {
            m_scheduled = false;
            // The device may have been disabled or closed since the timer was set; the swipe then
            // stays in the queue.
            if (!m_dataEvents || !m_enabled || m_queue.isEmpty())
                return;
            m_tracks = m_queue.takeFirst();
            // Switched off before the handler runs, so that the handler can switch it on again for
            // the next swipe. With two swipes queued, the second waits until that happens;
            // clearing the flag afterwards would undo the handler's request.
            m_dataEvents = false;
            if (m_handler)
                m_handler(0);
        });
    }

    QString m_category;
    QString m_name;
    int32_t m_state = OPOS_S_CLOSED;
    bool m_claimed = false;
    bool m_enabled = false;
    bool m_dataEvents = false;
    bool m_scheduled = false;
    int32_t m_result = OPOS_SUCCESS;
    int32_t m_extended = 0;
    std::function<void(int32_t)> m_handler;
    QStringList m_tracks;
    QList<QStringList> m_queue;
};

} // namespace

// C linkage keeps the exported name plain, so it can be looked up in the loaded plug-in. Nothing
// here deletes the new device; that is left to the caller.
extern "C" Q_DECL_EXPORT IOposControl *TessmarOposCreateService(const QString &Category,
                                                                const QString &LogicalName)
{
    return new SimOposDevice(Category, LogicalName);
}

extern "C" Q_DECL_EXPORT void TessmarSimOposSwipe(const QStringList &Tracks)
{
    // Each listed reader queues the tracks for itself, so one reader taking its swipe does not use
    // up another's.
    for (SimOposDevice *reader : std::as_const(gSimOposReaders))
        reader->Queue(Tracks);
}
