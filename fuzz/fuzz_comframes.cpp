// The event reading's receive buffer and framing, fed arbitrary bytes. Input, cut at NUL
// bytes: a settings part (options, buffer size, block size from its first characters), a
// start code, an end code and the received bytes, handed over in blocks. Properties: the buffer
// never outgrows its size; what stays holds no complete frame; frames carry no code inside
// and, when asked, the codes around them; hex frames are hex; without codes the frames are the
// received text.
#include "fuzzsupport.h"

#include "framework/devices/devicecodec.h"
#include "framework/devices/serialmodule.h"
#include "framework/text/pieces.h"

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
    for (qsizetype at = 0; at < bytes.size(); at += block) {
        module.ProcessReadData(bytes.mid(at, block));
        fuzz::require(module.ComPortBuffersRead.size() <= pars.ComReciveBufSize,
                      "the buffer keeps to its size");
    }
    fuzz::require(raw == bytes, "the raw events get every byte");
    if (pars.HandleType == dhtNone) {
        fuzz::require(frames.isEmpty() && module.ComPortBuffersRead.isEmpty(),
                      "no handling keeps nothing");
        return 0;
    }
    const QString &kept = module.ComPortBuffersRead;
    const bool include = pars.ComPortParsOpts.testFlag(cppoIncludeStartAndEndCode);
    const bool hex = pars.ComPortParsOpts.testFlag(cppoStdEventDataBinToHex);
    if (!end.isEmpty())
        fuzz::require(!kept.contains(end), "no complete frame stays");
    else if (!start.isEmpty())
        fuzz::require(PieceCount(kept, start) <= 2, "at most one started frame stays");
    for (const QString &frame : frames) {
        fuzz::require(!frame.isEmpty() || pars.ComPortParsOpts.testFlag(cppoAllowEmptyDataEvent),
                      "empty frames only when allowed");
        if (hex) {
            fuzz::require(frame.size() % 2 == 0, "two hex digits a byte");
            for (const QChar c : frame)
                fuzz::require((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'),
                              "upper-case hex digits");
            continue;
        }
        if (include) {
            fuzz::require(frame.startsWith(start), "the start code leads");
            if (!end.isEmpty())
                fuzz::require(frame.endsWith(end), "the end code closes");
        } else if (!end.isEmpty()) {
            fuzz::require(!frame.contains(end), "no end code inside a frame");
        }
    }
    if (start.isEmpty() && end.isEmpty() && !hex && bufSize == 0)
        fuzz::require(frames.join(QString()) == DeviceTextFromBytes(bytes),
                      "without codes the frames are the received text");
    return 0;
}
