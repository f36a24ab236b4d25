/*
 * Reads what is waiting with a recv that does not block whatever the descriptor's mode, repeated
 * when a signal interrupts it.
 */
#include "socketrecv.h"

#include <sys/socket.h>

#include <cerrno>

qint64 recvNowNonBlocking(qintptr Descriptor, char *Data, qint64 Size)
{
    // Size 0 must not reach recv: its answer 0 would count as the end of the stream.
    if (Descriptor < 0 || Size <= 0)
        return 0;
    for (;;) {
        const ssize_t got = ::recv(int(Descriptor), Data, size_t(Size), MSG_DONTWAIT);
        if (got > 0)
            return qint64(got);
        if (got == 0)
            return -1;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}
