// A lean server for the benchmarks that run the whole program: loopback threads that speak just
// enough of the packet protocol for a command file (hello, identification, the reloads of a
// server with empty tables, the built-in super user's login, "OK" to every command), the same
// with downloads of one file, and a raw echo peer for the ping-pong beside it. All accept
// connection after connection.
#pragma once

#include "benchsocket.h"
#include "framework/text/scrambler.h"
#include "kelvo/server/srvcombase.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace benchpeer {

using namespace Qt::StringLiterals;

inline void noDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A loopback listener whose thread serves its connections one after the other with Serve.
class LoopbackServer
{
public:
    explicit LoopbackServer(std::function<void(int)> Serve)
    {
        m_listen = benchsocket::listenLoopback(m_port);
        m_thread = std::thread([this, Serve = std::move(Serve)] {
            while (!m_stop) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0)
                    return;
                noDelay(fd);
                Serve(fd);
                ::close(fd);
            }
        });
    }
    ~LoopbackServer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        if (m_thread.joinable())
            m_thread.join();
    }
    uint16_t port() const { return m_port; }

private:
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

inline constexpr uint64_t kSessionKey = 6491117354896417759ull;
inline constexpr uint32_t kFamilyKey = 796562371u;

// The server's hello: protocol 3, the time now, the family key and the session key.
inline QString helloText(uint64_t SessionKey)
{
    return u"MERIDEL\x0e\0\x05\0\0\0\x02\0@"_s +
           QDateTime::currentDateTime().toString(u"yyyyMMddhhmmsszzz"_s) + u'@' +
           QString::number(kFamilyKey) + u"@3@"_s + QString::number(SessionKey);
}

// Inner bytes of the element Name in a request's text (ANSI bytes). The tags are put together
// on the stack: every request of a run passes here.
inline QByteArrayView element(QByteArrayView Text, QByteArrayView Name)
{
    char open[32];
    char close[33];
    if (Name.size() + 3 > qsizetype(sizeof open))
        return {};
    open[0] = '<';
    std::memcpy(open + 1, Name.data(), size_t(Name.size()));
    open[Name.size() + 1] = '>';
    close[0] = '<';
    close[1] = '/';
    std::memcpy(close + 2, Name.data(), size_t(Name.size()));
    close[Name.size() + 2] = '>';
    const qsizetype from = Text.indexOf(QByteArrayView(open, Name.size() + 2));
    if (from < 0)
        return {};
    const qsizetype start = from + Name.size() + 2;
    const qsizetype end = Text.indexOf(QByteArrayView(close, Name.size() + 3), start);
    return end < 0 ? Text.sliced(start) : Text.sliced(start, end - start);
}

// The reply a server with empty tables and only its built-in super user gives.
inline QString replyTo(QByteArrayView Text)
{
    const QByteArrayView inal = element(Text, "INAL");
    if (inal == "TESSMARCMD")
        return u"OK"_s;
    const QByteArrayView tab = element(Text, "TAB");
    if (inal == "GETRELOADDATA") {
        if (tab == "WGCONFIG")
            return u"OK#CT#\x1f\x1f\x1f\x1f"_s;
        if (tab == "WMESSAGE")
            return u"OK#ID#\x1f\x1f"_s;
        if (tab == "WPERMITS")
            return u"OK#CT#\"0$1F<record><I001>0</I001><I002>SuperUser</I002><I004>0</I004>"
                   u"<permits>*=+,X=+,CFG=+,SYS=+</permits></record>\"\x1f\x1f\x1f"
                   u"*,X,CFG,SYS,TESSMAR\x1f\x1f"_s;
        if (tab == "WDEVICES")
            return u"OK#CT#\x1f\x1fT,TK,TE,TJ,TO,TKO,D,V,DD\x1fT,TK,TE,TJ,TO,TKO\x1f"
                   u"ACC\x1f\x1f"_s;
        return u"ERR#Not Loaded"_s;
    }
    // The three permission queries of a login: the super user, no unit rights, the rights.
    if (inal == "RUNQUERY") {
        const QByteArrayView sql = element(Text, "PAR");
        if (sql.contains("FROM PRC"))
            return u"<record><I001>0</I001><I002>SuperUser</I002><I004>0</I004>"
                   u"<permits>*=+,X=+,CFG=+,SYS=+</permits></record>"_s;
        if (sql.contains("FROM UNIT"))
            return {};
        if (sql.contains("FROM CXDEF"))
            return u"<r><I003>*</I003><I007></I007></r><r><I003>X</I003><I007></I007></r>"
                   u"<r><I003>CFG</I003><I007></I007></r><r><I003>SYS</I003><I007></I007></r>"
                   u"<r><I003>TESSMAR</I003><I007></I007></r>"_s;
    }
    if (inal == "USERLOGIN")
        return u"OK#<logindata>"_s + ScrambleToTwinChars(u"0#SuperUser", kFamilyKey) +
               u"</logindata>"_s;
    if (inal == "EXCOMMANDS") {
        if (tab == "GETCLIENTRESETNEEDED")
            return u"OK#0"_s;
        if (tab == "GETSERVERCONFIGOPTIONS" || tab == "GETCOMPANYXML")
            return u"OK#"_s;
    }
    return u"OK"_s;
}

// Reads the connection until it or Answer ends. Answer(Data, Consumed) answers the whole packets
// in Data and says how far they went (false: the session ends); whole packets are answered from
// the read buffer, only a cut packet waits in pending.
template <class TAnswer> void answerPackets(int fd, TAnswer &&Answer)
{
    QByteArray pending;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        qsizetype consumed = 0;
        if (pending.isEmpty()) {
            if (!Answer(QByteArrayView(buffer, got), consumed))
                return;
            pending.append(buffer + consumed, got - consumed);
            continue;
        }
        pending.append(buffer, got);
        if (!Answer(QByteArrayView(pending), consumed))
            return;
        pending.remove(0, consumed);
    }
}

// answerPackets with each packet decoded in one payload buffer that keeps its storage: the hello
// confirmation switches Com to the session key, a quit ends the session, and
// OnPacket(Type, Id, Text) answers every other packet (false: the session ends).
template <class TOnPacket> void answerDecoded(int fd, TSrvComBase &Com, TOnPacket &&OnPacket)
{
    QByteArray payload;
    answerPackets(fd, [&](QByteArrayView Data, qsizetype &Consumed) {
        Consumed = 0;
        TSrvPacketHeader h;
        while (ReadSrvPacketHeader(Data.sliced(Consumed), h) &&
               Data.size() - Consumed >= cSrvPacketHeaderSize + qsizetype(h.Length)) {
            payload.resize(qsizetype(h.Length));
            std::memcpy(payload.data(), Data.data() + Consumed + cSrvPacketHeaderSize, h.Length);
            Consumed += cSrvPacketHeaderSize + qsizetype(h.Length);
            if (h.PacketType == cSrvPktQuit)
                return false;
            if (h.PacketType == cSrvPktHelloConfirm) {
                Com.SetSessionHash(kSessionKey);
                continue;
            }
            qsizetype offset = 0;
            if (!Com.DecodeInPlace(payload.data(), payload.size(), offset))
                continue;
            if (!OnPacket(h.PacketType, h.PacketId, QByteArrayView(payload).sliced(offset)))
                return false;
        }
        return true;
    });
}

// One connection of the program: the hello, then every packet answered from the read buffer.
inline void serveSession(int fd)
{
    TSrvComBase com;
    const QString hello = helloText(kSessionKey);
    const QByteArray helloPacket = com.GetTCPPacket(cSrvPktCommand, hello, 0, 0);
    if (!benchsocket::writeAll(fd, helloPacket.constData(), size_t(helloPacket.size())))
        return;
    // The reply keeps its storage from request to request.
    QByteArray reply;
    answerDecoded(fd, com, [&](uint8_t Type, uint32_t Id, QByteArrayView Text) {
        if (Type == cSrvPktCommand)
            com.GetTCPPacketInto(reply, cSrvPktCommand, replyTo(Text), Id, 0);
        else if (Type == cSrvPktMessage)
            com.GetTCPPacketInto(reply, cSrvPktCommand, u"OK#", Id, 0);
        else
            return true;
        return benchsocket::writeAll(fd, reply.constData(), size_t(reply.size()));
    });
}

// A file the download peer serves, with the steps that carry its bytes (START, the DATA
// chunks, END) built and scrambled once with the session key, before anything is timed.
struct DownloadFile
{
    QString Name;
    qsizetype Size = 0;
    QString Stamp;
    QByteArray DataSteps;
};

inline constexpr qsizetype kDownloadChunk = 512000;

inline DownloadFile downloadFile(const QString &Name, QByteArrayView Data)
{
    TSrvComBase com;
    com.SetSessionHash(kSessionKey);
    DownloadFile file{
        Name, Data.size(), QDateTime::currentDateTime().toString(u"yyyyMMddhhmmsszzz"_s), {}};
    file.DataSteps.reserve(Data.size() + Data.size() / kDownloadChunk * 32 + 64);
    file.DataSteps += com.GetTCPPacketBytes(cSrvPktFile, "START", 0, 0);
    QByteArray step;
    for (qsizetype pos = 0; pos < Data.size(); pos += kDownloadChunk) {
        step = "DATA\x1e";
        step += Data.sliced(pos, std::min(kDownloadChunk, Data.size() - pos));
        file.DataSteps += com.GetTCPPacketBytes(cSrvPktFile, step, 0, 0);
    }
    file.DataSteps += com.GetTCPPacketBytes(cSrvPktFile, "END", 0, 0);
    return file;
}

// One connection of a program that downloads File: answered as serveSession answers, except
// GETSERVERFILE of File's name, which gets the steps the simulator sends (FILENAME, FILESIZE,
// FROMNODE, DESTNODE, DESTDATE, DESTDIR: the request's destination folder, START, DATA chunks,
// END), then "OK".
inline void serveDownloads(int fd, const DownloadFile &File)
{
    TSrvComBase com;
    const QByteArray helloPacket = com.GetTCPPacket(cSrvPktCommand, helloText(kSessionKey), 0, 0);
    if (!benchsocket::writeAll(fd, helloPacket.constData(), size_t(helloPacket.size())))
        return;
    QString node;
    const auto send = [&](uint8_t Type, QStringView Text, uint32_t Id) {
        const QByteArray packet = com.GetTCPPacket(Type, Text, Id, 0);
        return benchsocket::writeAll(fd, packet.constData(), size_t(packet.size()));
    };
    const auto download = [&](QByteArrayView Request, uint32_t Id) {
        const QList<QByteArray> par = element(Request, "PAR").toByteArray().split('#');
        const QString destDir = par.size() > 1 ? QString::fromLatin1(par[1]) : QString();
        const QString steps[] = {
            u"FILENAME\x1e"_s + File.Name,  u"FILESIZE\x1e"_s + QString::number(File.Size),
            u"FROMNODE\x1eSERVER"_s,        u"DESTNODE\x1e"_s + node,
            u"DESTDATE\x1e"_s + File.Stamp, u"DESTDIR\x1e"_s + destDir};
        for (const QString &step : steps)
            if (!send(cSrvPktFile, step, 0))
                return false;
        return benchsocket::writeAll(fd, File.DataSteps.constData(),
                                     size_t(File.DataSteps.size())) &&
               send(cSrvPktCommand, u"OK", Id);
    };
    answerDecoded(fd, com, [&](uint8_t Type, uint32_t Id, QByteArrayView Text) {
        if (Type == cSrvPktMessage) {
            const qsizetype sep = Text.indexOf('\x1e');
            node = QString::fromLatin1(sep < 0 ? Text : Text.first(sep));
            return send(cSrvPktCommand, u"OK#", Id);
        }
        if (Type != cSrvPktCommand)
            return true;
        if (element(Text, "INAL") == "GETSERVERFILE" &&
            element(Text, "TAB") == File.Name.toLatin1())
            return download(Text, Id);
        return send(cSrvPktCommand, replyTo(Text), Id);
    });
}

// Echoes fixed-size messages until the client goes.
template <size_t Size> void serveEcho(int fd)
{
    char buffer[Size];
    while (benchsocket::readAll(fd, buffer, Size) && benchsocket::writeAll(fd, buffer, Size)) {
    }
}

} // namespace benchpeer
