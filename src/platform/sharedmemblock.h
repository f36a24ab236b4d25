// Named blocks of shared memory (POSIX shared memory objects in /dev/shm, fixed size). A name
// beginning "Global\" is one block for the whole machine (others may read it); any other name
// (a "Local\" prefix dropped) is one block per user. With TESSMAR_LOCK_DIR set (instancelock.h)
// the blocks are files in that folder instead. A block is opened as shm_open does (never
// through a symbolic link), but never waits in the open and takes only a regular file: a pipe,
// device or folder at the name is no block. Every process that has a block open holds a shared
// flock on it; the last one to close it removes the name, so a block lives as long as some process
// uses it. Reads and writes go through pread/pwrite, so a block shrunk by someone else cannot fault
// us.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The POSIX object name of a block name: "/tessmar-all-" (a "Global\" name) or
// "/tessmar-<uid>-", then the rest of the name with "/" and "\" replaced by "_".
QByteArray sharedMemObjectName(QStringView Name);
// The folder of the blocks, with a trailing "/": TESSMAR_LOCK_DIR when set, else /dev/shm/.
QString sharedMemFolder();
// The block's file: the folder and the object name without its leading "/".
QString sharedMemFilePath(QStringView Name);

enum class SharedBlockOpen { Failed, Created, Existed };

// Opens the block, creating it zero-filled with size bytes when missing and mayCreate. The
// descriptor (read-only unless writable) goes to fd, -1 on failure. A block file with more
// than one name in a folder others write (isLinkedFilePlant) is never used: it fails, told to
// the refused-file reporter (lockedfile.h).
SharedBlockOpen openSharedBlock(QStringView Name, qsizetype size, bool writable, bool mayCreate,
                                int &fd);
// size bytes from the start of the block (zero bytes past its end).
bool readSharedBlock(int fd, qsizetype size, QByteArray &bytes);
// data written from the start, the rest of size bytes zero-filled; longer data is cut.
bool writeSharedBlock(int fd, qsizetype size, const QByteArray &data);
// Closes the descriptor (fd becomes -1); removes the name when no other process has it open.
void closeSharedBlock(int &fd, QStringView Name);
