// The device job's status evaluation and result text. Input, cut at NUL bytes: the status
// command before sending, the one after, the device's answers (one byte of kind, then the
// answer bytes: kind bit 0 clear fails the send, bit 3 then has part of the data written, bits
// 1-2 give the answer length 0 to 3) and the job's data. The device is a layer whose transport
// plays the answers back; like every transport it reads an answer only when one is expected.
// Properties: the result is "OK" or a flag "0"/"1" and a message; once job data has gone out,
// even in part, only a status after sending may flag a repeat; device bytes read back through
// the codec give the same bytes.
#include "fuzzsupport.h"

#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevicevcl.h"

using namespace Qt::StringLiterals;

namespace {

class ScriptedDevice : public TPrnDeviceVCL
{
public:
    ScriptedDevice(QByteArray Answers) : TPrnDeviceVCL(nullptr), m_answers(std::move(Answers)) {}

    void DevSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead, QByteArray &Answer,
                     QString &TextResult, bool &Handled, bool &Sent,
                     uint32_t CustomAnswerTimeout) override
    {
        static_cast<void>(set), static_cast<void>(CustomAnswerTimeout);
        Handled = true;
        const uchar kind = m_answers.isEmpty() ? 1 : uchar(m_answers.front());
        m_answers.remove(0, 1);
        const qsizetype length = qMin(qsizetype((kind >> 1) & 3), m_answers.size());
        if (ToRead > 0)
            Answer = m_answers.first(length);
        m_answers.remove(0, length);
        Sent = kind & 1;
        const bool partly = !Sent && (kind & 8) && !data.isEmpty();
        if (partly)
            NoteDataPartlySent();
        TextResult = Sent ? QString() : u"failed"_s;
        if ((Sent || partly) && !data.startsWith("\x10\x04"))
            dataSent = true;
    }

    bool dataSent = false;

private:
    QByteArray m_answers;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    fuzz::ensureCoreApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 4);
    ScriptedDevice device(parts[2].toLatin1());
    TPrnDevSet set;
    set.dvID = u"1"_s;
    set.dvName = u"D"_s;
    set.dvConType = u"NIC"_s;
    set.dvESCeopB = parts[0].left(2);
    set.dvESCeopE = parts[1].left(2);
    const QString result = device.ProcessDataExRaw(nullptr, set, parts[3]);
    fuzz::require(result == u"OK"_s || result.startsWith(u'0') || result.startsWith(u'1'),
                  "the result is OK or a flagged message");
    if (device.dataSent)
        fuzz::require(!result.startsWith(u'1') || !set.dvESCeopE.isEmpty(),
                      "data sent: only a status after sending may flag a repeat");

    const QByteArray bytes = fuzz::bytesOf(data, size).toByteArray();
    fuzz::require(DeviceBytesFromText(DeviceTextFromBytes(bytes)) == bytes,
                  "answer bytes read as text go back as the same bytes");
    fuzz::require(DeviceBytesFromText(parts[3]).size() == parts[3].size(),
                  "one device byte per character");
    return 0;
}
