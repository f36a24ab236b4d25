// The server packet cutter with payload decoding and descrambling. Input: 8 bytes of session
// key (zero: not hashed), one byte of chunk size, then the received stream, handed to the
// session in chunks as the socket would. The same key and the rest of the input also go
// through the packet builder: a built packet cuts and decodes back to its text.
#include "fuzzsupport.h"

#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/text/encodings.h"
#include "kelvo/server/appmodulebase.h"
#include "kelvo/server/kelvoserverhooks.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvcombase.h"

#include <QtEndian>

namespace {

void installQuietInteraction()
{
    TSessionInteraction ui;
    ui.UserCanAnswer = [] { return false; };
    ui.ProgressVisible = [] { return false; };
    ui.ProgressStopped = [] { return false; };
    ui.ProgressBusy = [](const QString &, bool) {};
    ui.ProgressSet = [](int32_t, int32_t, const QString &) {};
    ui.ProgressReset = [] {};
    ui.ShowInfo = [](const QString &) {};
    ui.ShowError = [](int32_t, const QString &) {};
    ui.AskYesNoErr = [](const QString &, bool Default) { return Default; };
    ui.FatalExit = [](int32_t, const QString &) {};
    TKelvoServerHooks hooks;
    hooks.Interaction = ui;
    InstallKelvoServerHooks(hooks);
}

void checkBuiltPacket(uint64_t key, QByteArrayView body)
{
    TSrvComBase sender;
    sender.SetSessionHash(key);
    const QString text = AnsiBytesToText(body, 0, int(body.size()));
    const QByteArray packet = sender.GetTCPPacket(cSrvPktCommand, text, 0x10001, 0);

    TSrvPacketHeader header;
    fuzz::require(ReadSrvPacketHeader(packet, header), "a built packet has a header");
    fuzz::require(header.Length == uint32_t(packet.size() - cSrvPacketHeaderSize),
                  "the header counts the payload");
    QByteArray payload = packet.sliced(cSrvPacketHeaderSize);
    TSrvComBase receiver;
    receiver.SetSessionHash(key);
    fuzz::require(receiver.DecodeData(payload), "a built payload decodes");
    fuzz::require(AnsiBytesToText(payload, 0, int(payload.size())) == text,
                  "build then decode gives the text back");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    fuzz::ensureCoreApplication();
    installQuietInteraction();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9)
        return 0;
    const uint64_t key = qFromBigEndian<uint64_t>(data);
    const qsizetype chunk = data[8] + 1;
    const QByteArrayView stream = fuzz::bytesOf(data + 9, size - 9);

    TErr err;
    TAppModuleBase session(&err, nullptr, ctTessmar);
    session.SrvComBase().SetSessionHash(key);
    for (qsizetype at = 0; at < stream.size(); at += chunk)
        session.ClientData(stream.sliced(at, std::min(chunk, stream.size() - at)).toByteArray());

    checkBuiltPacket(key, stream.first(std::min<qsizetype>(stream.size(), 4096)));
    return 0;
}
