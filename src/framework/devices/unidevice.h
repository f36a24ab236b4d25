// The device-file module of the UNI connection: any device file, FIFO or existing regular file
// named by its path, opened for every call and closed again; nothing is read back and nothing
// is created. A regular file is appended to, or truncated first when the parameters ask for it.
// A name with the system's device prefix "\\.\" stands for the file of that name in /dev.
#pragma once

#include "framework/text/stringlist.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

// The UNI parameter text: 1 device file; 2 open time-out in ms (default 5000); 3 option
// letters, "T" truncating a regular file before writing (else it is appended to).
struct TUniDevPars
{
    QString DevPort;
    int32_t OpenTimeout = 5000;
    bool Truncate = false;
};
TUniDevPars UniDevParsFromStr(QStringView Text);

class TUniModule : public TListObject
{
public:
    TUniModule();
    ~TUniModule() override;
    TUniModule(const TUniModule &) = delete;
    TUniModule &operator=(const TUniModule &) = delete;

    uint32_t DevSendTimeout() const { return FDevSendTimeout; }
    // At least 1000 ms.
    void SetDevSendTimeout(uint32_t Value);
    bool IncludeSysPrefix() const { return fIncludeSysPrefix; }
    void SetIncludeSysPrefix(bool Value) { fIncludeSysPrefix = Value; }
    bool TruncateFiles() const { return m_truncateFiles; }
    void SetTruncateFiles(bool Value) { m_truncateFiles = Value; }

    // Sets the send time-out; true when the file opens (nothing is written).
    bool SetParsQZ(const QString &DevPort, uint32_t Timeout);
    // The text goes out in the ANSI code page; true when all of it was written in time.
    bool SendStringQZ(const QString &DevPort, const QString &aData);
    // Bytes written in time; -1 when the file does not open.
    qint64 SendBytesQZ(const QString &DevPort, const QByteArray &aData);
    // 1 when the file opens, else 0.
    int32_t GetDevStatusQZ(const QString &DevPort);

    // The path opened for a name; empty for a blank name.
    QString DevFileName(QStringView DevPort) const;

private:
    uint32_t FDevSendTimeout = 1000;
    bool fIncludeSysPrefix = false;
    bool m_truncateFiles = false;
};
