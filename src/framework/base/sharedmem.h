// The small shared block of name=value lines that other programs of the family read: 1,024
// bytes of 8-bit (ANSI) text, CR LF between lines, zero bytes after. Handles are descriptors
// (-1 invalid). The block is not locked: the last writer wins.
#pragma once

#include <QString>
#include <QStringView>

constexpr int SharedMemSize = 1024;

// The block, created when missing; -1 on failure.
int CreateSharedMem(QStringView Name, bool Writable);
// 0 failed, 1 created, 2 already existed; Handle is the block's descriptor.
int OpenSharedMem(QStringView Name, int &Handle, bool Writable);
// Closes a handle of the named block; the block goes with the last handle of any process.
void CloseSharedMem(int &Handle, QStringView Name);
// Opens the named block, which must exist, for writing and sets Name=Value in it.
bool SetSharedMemValue(QStringView MapName, QStringView Name, QStringView Value);
// Sets Name=Value in the block's lines; the text is cut at 1,024 bytes.
bool WriteSharedMemValue(int Handle, QStringView Name, QStringView Value);
// The block's text (up to the first zero byte) for readers.
bool ReadSharedMemText(int Handle, QString &Text);
