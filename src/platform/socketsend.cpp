/*
 * Offers bytes to the kernel in one send, repeated only after a signal; fewer than Size may be
 * taken, and the caller keeps the rest.
 */
#include "socketsend.h"

#include <sys/socket.h>

#include <cerrno>

qint64 sendNowNonBlocking(qintptr Descriptor, const char *Data, qint64 Size)
{
    if (Descriptor < 0 || Size <= 0)
        return 0;
    for (;;) {
        const ssize_t sent =
            ::send(int(Descriptor), Data, size_t(Size), MSG_NOSIGNAL | MSG_DONTWAIT);
        // With MSG_NOSIGNAL, a peer that is gone shows as EPIPE and so as -1.
        if (sent >= 0)
            return qint64(sent);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}
