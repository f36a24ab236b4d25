// The communication log: device data sent, received and failed, one line each, in its own file
// when the log unit's settings switch it on (LogUnitSettings, logsettings.h).
#pragma once

#include "framework/base/appobjects.h"
#include "platform/datetime.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

// Written in the communication log as "R", "S" and "E".
enum TDataEventLogType { dtReceive, dtSend, dtError };

// Device data passed to the communication log.
using TDataEventLogObj = std::function<void(ObjectRef Sender, const QString &Name,
                                            TDataEventLogType Direction, const QByteArray &Data)>;

// Writes a line when the communication log is on, then calls OnLogData when assigned.
void LogCommData(ObjectRef Sender, const QString &Name, TDataEventLogType Direction,
                 const QByteArray &Data, const TDataEventLogObj &OnLogData = {});
void LogCommDataBuf(ObjectRef Sender, const QString &Name, TDataEventLogType Direction,
                    const void *Buffer, int Length, const TDataEventLogObj &OnLogData = {});
void LogCommDataAnsi(ObjectRef Sender, const QString &Name, TDataEventLogType Direction,
                     const QByteArray &Data, const TDataEventLogObj &OnLogData = {});
// The text as its ANSI bytes.
void LogCommDataStr(ObjectRef Sender, const QString &Name, TDataEventLogType Direction,
                    QStringView Data, const TDataEventLogObj &OnLogData = {});
// The line text (without CR LF) for the data; Delta < 0 prints "-----".
QString FormatCommLogLine(TDateTime Time, int64_t DeltaMs, TDataEventLogType Direction,
                          QStringView Name, const QByteArray &Data, int32_t Format);
