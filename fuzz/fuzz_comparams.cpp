// The serial parameter text and port numbers. Input, cut at NUL bytes: a parameter text, a
// port text and a byte count. Properties: the text written back reads as the same record;
// port numbers stay 0 to 255 and their names begin with "COM"; the send time-out is at least
// one second and grows with the bytes.
#include "fuzzsupport.h"

#include "framework/devices/comparams.h"
#include "framework/devices/comportname.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 3);
    TComParams params;
    params.SetComParamsFromStr(parts[0]);
    const int32_t nr = ComPortNrFromParams(parts[0]);
    fuzz::require(nr >= 0 && nr < 256, "the port number is below 256");
    const QString written = params.ComParamsToStr(nr);
    fuzz::require(written.startsWith(ComPortName(nr)), "the written text starts with the port");
    TComParams again;
    again.SetComParamsFromStr(written);
    fuzz::require(again == params, "the written text reads as the same record");
    fuzz::require(again.ComParamsToStr(nr) == written, "writing is stable");
    fuzz::require(ComPortNrFromParams(written) == nr, "the port reads back");

    const int32_t port = ComPortNrFromText(parts[1]);
    fuzz::require(port >= 0 && port < 256, "a port text gives 0 to 255");
    fuzz::require(ComPortName(port).startsWith(QStringLiteral("COM")), "port names begin COM");

    const int64_t bytes = parts[2].toUtf8().size() * 1000;
    const int64_t timeout = params.CalcSendTimeout(bytes);
    fuzz::require(timeout >= 1000, "at least one second");
    fuzz::require(params.CalcSendTimeout(bytes + 1000) >= timeout, "more bytes take longer");
    return 0;
}
