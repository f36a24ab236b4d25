// Named blocks of shared memory (POSIX shm_open, fixed size). A name beginning "Global\" is one
// block for the whole machine (others may read it); any other name (a "Local\" prefix dropped)
// is one block per user. Every process that has a block open holds a shared flock on it; the
// last one to close it removes the name, so a block lives as long as some process uses it.
// Reads and writes go through pread/pwrite, so a block shrunk by someone else cannot fault us.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The POSIX object name of a block name: "/tessmar-all-" (a "Global\" name) or
// "/tessmar-<uid>-", then the rest of the name with "/" and "\" replaced by "_".
QByteArray sharedMemObjectName(QStringView Name);

enum class SharedBlockOpen { Failed, Created, Existed };

// Opens the block, creating it zero-filled with size bytes when missing and mayCreate. The
// descriptor (read-only unless writable) goes to fd, -1 on failure.
SharedBlockOpen openSharedBlock(QStringView Name, qsizetype size, bool writable, bool mayCreate,
                                int &fd);
// size bytes from the start of the block (zero bytes past its end).
bool readSharedBlock(int fd, qsizetype size, QByteArray &bytes);
// data written from the start, the rest of size bytes zero-filled; longer data is cut.
bool writeSharedBlock(int fd, qsizetype size, const QByteArray &data);
// Closes the descriptor (fd becomes -1); removes the name when no other process has it open.
void closeSharedBlock(int &fd, QStringView Name);
