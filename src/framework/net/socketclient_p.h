// The routines the TCP client writes and reads through, on its socket client.
#pragma once

#include "framework/net/socketclient.h"

#include <QByteArray>

#include <cstdint>

// Writes length bytes of data from offset (length < 0: to the end) and flushes them; True.
// Raises ESocketError on failure.
bool SocketWrite(TcpSocketClient *IOHandler, const QByteArray &data, int32_t length,
                 int32_t offset);
// With count > 0 and waitMs >= 0 waits first, up to waitMs, until count bytes are buffered
// (ErrNr 802 and False when they do not come). Then appends to bytes: count < 0 everything
// buffered, else count bytes (waiting up to the handler's ReadTimeout; raises ESocketError when
// they do not come or the connection closes). readCount: the bytes added; True when it is
// count.
[[nodiscard]] bool SocketReadFromBuffer(TcpSocketClient *IOHandler, QByteArray &bytes,
                                        int32_t &readCount, int32_t waitMs, int32_t count,
                                        int32_t &ErrNr);
// When the socket is alive and connected: empties its input buffer, then disconnects; failures
// go to the global log.
void DisconnectSocketClient(TcpSocketClient *aClient);
