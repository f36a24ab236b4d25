// A send straight to a connected socket's descriptor, without blocking and without SIGPIPE:
// a small request leaves at once instead of through the event loop's write notification.
#pragma once

#include <QtGlobal>

// The bytes taken by the system (0 when it would block or the descriptor is closed), -1 on any
// other failure, which the caller leaves to its socket class to find and report.
qint64 sendNowNonBlocking(qintptr Descriptor, const char *Data, qint64 Size);
