// A read straight from a connected socket's descriptor, without blocking: the bytes that are
// waiting come in one call instead of through a size query and a read.
#pragma once

#include <QtGlobal>

// The bytes read; 0 when nothing is waiting; -1 at the end of the stream or on a failure, which
// the caller leaves to its socket class to find and report.
qint64 recvNowNonBlocking(qintptr Descriptor, char *Data, qint64 Size);
