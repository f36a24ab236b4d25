// The event reading's receive buffer and framing, fed arbitrary bytes. Input, cut at NUL
// bytes: a settings part (options, buffer size, block size from its first characters), a
// start code, an end code and the received bytes, handed over in blocks. The frames handed out
// and the buffer kept after each block are those of a model of the framing rule written out
// here with plain searches: with an end code a frame is what lies before it (cut to the part
// between its first two start codes when a start code is set); with only a start code a frame
// goes once three start codes are in and is what lies between the first two; without codes
// the buffer is a frame.
#include "fuzzsupport.h"

#include "framework/devices/devicecodec.h"
#include "framework/devices/serialmodule.h"

#include <utility>

namespace {

// The text between the first and the second From; empty without a first one.
QString betweenFirstTwo(const QString &text, const QString &from)
{
    const qsizetype first = text.indexOf(from);
    if (first < 0)
        return {};
    const qsizetype begin = first + from.size();
    const qsizetype second = text.indexOf(from, begin);
    return second < 0 ? text.mid(begin) : text.mid(begin, second - begin);
}

struct FramingModel
{
    QString start, end;
    bool include = false;
    int32_t bufSize = 0;
    QString buffer;
    QStringList frames;

    void feed(const QString &received)
    {
        buffer += received;
        if (bufSize > 0 && buffer.size() > bufSize)
            buffer = buffer.right(bufSize);
        if (!end.isEmpty())
            takeByEndCode();
        else if (!start.isEmpty())
            takeByStartCode();
        else
            frames << std::exchange(buffer, QString());
    }

    void takeByEndCode()
    {
        for (qsizetype at = buffer.indexOf(end); at >= 0; at = buffer.indexOf(end)) {
            QString frame = buffer.left(at);
            buffer = buffer.mid(at + end.size());
            if (!start.isEmpty())
                frame = betweenFirstTwo(frame, start);
            frames << (include ? start + frame + end : frame);
        }
    }

    void takeByStartCode()
    {
        for (;;) {
            const qsizetype first = buffer.indexOf(start);
            const qsizetype second = first < 0 ? -1 : buffer.indexOf(start, first + start.size());
            const qsizetype third = second < 0 ? -1 : buffer.indexOf(start, second + start.size());
            if (third < 0)
                return;
            const qsizetype begin = first + start.size();
            const QString frame = buffer.mid(begin, second - begin);
            buffer = start + buffer.mid(second + start.size());
            frames << (include ? start + frame : frame);
        }
    }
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
    // The received bytes as they are: everything after the third NUL.
    QByteArrayView rest = fuzz::bytesOf(data, size);
    for (int cut = 0; cut < 3; ++cut) {
        const qsizetype nul = rest.indexOf('\0');
        rest = nul < 0 ? QByteArrayView() : rest.sliced(nul + 1);
    }
    const QByteArray bytes = rest.toByteArray();
    const QString &settings = parts[0];
    const int opts = fuzz::pickOf(settings, 32);
    const int32_t bufSize = settings.size() > 1 ? 1 + int(settings[1].unicode() % 64) : 0;
    const int block = settings.size() > 2 ? 1 + int(settings[2].unicode() % 16) : 1 << 20;
    const QString start = parts[1].left(4);
    const QString end = parts[2].left(4);

    // One module for the run (its end logs a line): cleared for each input.
    static TComModule module;
    module.Clear(true, true);
    TComPortPars &pars = module.ComPortPars();
    // Keys are never typed here: only the data events.
    pars.HandleType = (opts & 1) ? dhtStdDataEvent : dhtNone;
    pars.ComPortParsOpts = TComPortParsOpts::fromInt(opts & ~int(cppoOverTimer));
    pars.StartCode = start;
    pars.EndCode = end;
    if (bufSize > 0)
        pars.ComReciveBufSize = bufSize;
    QStringList frames;
    QByteArray raw;
    pars.OnDataEventObj = [&frames](uint8_t, const QString &Frame) { frames.append(Frame); };
    pars.OnRawDataEventObj = [&raw](uint8_t, const QByteArray &Block) { raw += Block; };
    FramingModel model{start, end, pars.ComPortParsOpts.testFlag(cppoIncludeStartAndEndCode),
                       pars.ComReciveBufSize};
    for (qsizetype at = 0; at < bytes.size(); at += block) {
        const QByteArray piece = bytes.mid(at, block);
        module.ProcessReadData(piece);
        fuzz::require(module.ComPortBuffersRead.size() <= pars.ComReciveBufSize,
                      "the buffer keeps to its size");
        if (pars.HandleType == dhtNone)
            continue;
        model.feed(DeviceTextFromBytes(piece));
        fuzz::require(module.ComPortBuffersRead == model.buffer,
                      "the buffer keeps what the framing rule leaves");
    }
    fuzz::require(raw == bytes, "the raw events get every byte");
    if (pars.HandleType == dhtNone) {
        fuzz::require(frames.isEmpty() && module.ComPortBuffersRead.isEmpty(),
                      "no handling keeps nothing");
        return 0;
    }
    // The data events get the model's frames: empty ones only when allowed, hex when asked.
    QStringList expected;
    for (const QString &frame : std::as_const(model.frames)) {
        if (frame.isEmpty() && !pars.ComPortParsOpts.testFlag(cppoAllowEmptyDataEvent))
            continue;
        expected << (pars.ComPortParsOpts.testFlag(cppoStdEventDataBinToHex)
                         ? QString::fromLatin1(DeviceBytesFromText(frame).toHex().toUpper())
                         : frame);
    }
    fuzz::require(frames == expected, "the frames are those of the framing rule");
    return 0;
}
