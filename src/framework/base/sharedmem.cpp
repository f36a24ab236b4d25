#include "framework/base/sharedmem.h"

#include "framework/text/stringlist.h"
#include "platform/codepage.h"
#include "platform/sharedmemory.h"

#include <unistd.h>

int CreateSharedMem(QStringView Name, bool Writable)
{
    int handle = -1;
    OpenSharedMem(Name, handle, Writable);
    return handle;
}

int OpenSharedMem(QStringView Name, int &Handle, bool Writable)
{
    bool created = false;
    Handle = openSharedBlock(Name, Writable, SharedMemSize, created);
    if (Handle < 0)
        return 0;
    return created ? 1 : 2;
}

bool SetSharedMemValue(QStringView MapName, QStringView Name, QStringView Value)
{
    bool created = false;
    const int handle = openSharedBlock(MapName, true, SharedMemSize, created);
    if (handle < 0)
        return false;
    const bool ok = WriteSharedMemValue(handle, Name, Value);
    ::close(handle);
    return ok;
}

bool ReadSharedMemText(int Handle, QString &Text)
{
    Text.clear();
    QByteArray bytes;
    if (Handle < 0 || !readSharedBlock(Handle, SharedMemSize, bytes))
        return false;
    const qsizetype end = bytes.indexOf('\0');
    Text = ansiCodePage().decode(end < 0 ? bytes : bytes.left(end));
    return true;
}

bool WriteSharedMemValue(int Handle, QStringView Name, QStringView Value)
{
    QString text;
    if (!ReadSharedMemText(Handle, text))
        return false;
    TStringList lines;
    lines.SetText(text.trimmed());
    lines.SetValue(Name, Value);
    QByteArray bytes = ansiCodePage().encode(lines.Text());
    bytes.truncate(SharedMemSize);
    bytes.append(QByteArray(SharedMemSize - bytes.size(), '\0'));
    return writeSharedBlock(Handle, bytes);
}
