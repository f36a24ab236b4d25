// Named blocks of shared memory (POSIX shm). A name beginning "Global\" is one block for the
// whole machine; any other name (a "Local\" prefix dropped) is one block per user.
#pragma once

#include <QByteArray>
#include <QStringView>

// Opens the block, creating it with size bytes (zero-filled) when missing. Answers the
// descriptor or -1; created tells whether this call made it.
int openSharedBlock(QStringView name, bool writable, qsizetype size, bool &created);
// Maps size bytes of the block and reads or replaces them.
bool readSharedBlock(int handle, qsizetype size, QByteArray &bytes);
bool writeSharedBlock(int handle, const QByteArray &bytes);
// Removes the name (the block lives on while it is open).
void unlinkSharedBlock(QStringView name);
