/*
 * Keeps name=value lines in a fixed-size shared block. Setting a value is a read, change and write
 * of the whole text, so WriteSharedMemValue needs a handle that can be both read and written.
 * SetSharedMemValue wraps that in an open and a close of its own.
 */
#include "framework/base/sharedmem.h"

#include "framework/text/stringlist.h"
#include "platform/codepage.h"
#include "platform/sharedmemblock.h"

int CreateSharedMem(QStringView Name, bool Writable)
{
    int handle = -1;
    OpenSharedMem(Name, handle, Writable);
    return handle;
}

int OpenSharedMem(QStringView Name, int &Handle, bool Writable)
{
    switch (openSharedBlock(Name, SharedMemSize, Writable, true, Handle)) {
    case SharedBlockOpen::Created:
        return 1;
    case SharedBlockOpen::Existed:
        return 2;
    case SharedBlockOpen::Failed:
        break;
    }
    return 0;
}

void CloseSharedMem(int &Handle, QStringView Name)
{
    closeSharedBlock(Handle, Name);
}

bool SetSharedMemValue(QStringView MapName, QStringView Name, QStringView Value)
{
    int handle = -1;
    // The fourth argument is false here and true in OpenSharedMem: a missing block is not created,
    // and the call fails.
    if (openSharedBlock(MapName, SharedMemSize, true, false, handle) == SharedBlockOpen::Failed)
        return false;
    const bool ok = WriteSharedMemValue(handle, Name, Value);
    closeSharedBlock(handle, MapName);
    return ok;
}

bool ReadSharedMemText(int Handle, QString &Text)
{
    Text.clear();
    QByteArray bytes;
    if (!readSharedBlock(Handle, SharedMemSize, bytes))
        return false;
    // Without a zero byte the text fills the block, and all the bytes read are taken.
    const qsizetype end = bytes.indexOf('\0');
    Text = ansiCodePage().decode(end < 0 ? bytes : bytes.left(end));
    return true;
}

bool WriteSharedMemValue(int Handle, QStringView Name, QStringView Value)
{
    QString text;
    // Leaving here keeps a block that could not be read from being overwritten with just the one
    // new line.
    if (!ReadSharedMemText(Handle, text))
        return false;
    TStringList lines;
    // The outer white space goes first, so line breaks at the end do not become empty lines. With
    // "A=1" and "B=2" stored, setting B to 3 writes both lines back.
    lines.SetText(text.trimmed());
    lines.SetValue(Name, Value);
    return writeSharedBlock(Handle, SharedMemSize, ansiCodePage().encode(lines.Text()));
}
