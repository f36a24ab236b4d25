// USB printers for the USB device module: finding a printer's device path by its description
// or by the hub port it is plugged into, and one complete exchange with it (open, write a
// block, optionally read a block of a given length, close). Nothing stays open between
// exchanges. Nothing is raised: results, status flags and log lines tell what failed.
#pragma once

#include "framework/devices/transferresult.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

class UsbPrinterChannel;

enum TUSBCommIOType { uctOverlappedIO, uctStaticIO };

// The USB printer device interface class.
inline constexpr QStringView cUsbPrinterClassGuid = u"{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";

// Exchange status flags, set as the exchange goes.
inline constexpr uint8_t cUsbStOpened = 1;
inline constexpr uint8_t cUsbStWritten = 2;
inline constexpr uint8_t cUsbStRead = 4;
inline constexpr uint8_t cUsbStEnded = 8;
inline constexpr uint8_t cUsbStWriteTimeout = 16;
inline constexpr uint8_t cUsbStReadTimeout = 32;

// Exchange results: the transfer scale of transferresult.h.

// Port and hub of a location text ("Port_#0002.Hub_#0001"): the integer after the first "#"
// of the part before the first "." and of the part after it; false when a part gives none.
bool UsbParseLocation(QStringView Location, int32_t &Port, int32_t &Hub);

// Entries of description, device path, port, hub and member index, joined by FieldSep and
// EntrySep. Port and hub both given (0 or more) choose by location alone. ClassGuid empty:
// every class; only the printer class has members here. MaxCount 0: no limit.
bool UsbEnumDevices(QStringView ClassGuid, QString &List, QStringView DescrFilter, int32_t MaxCount,
                    bool SkipWithoutLocation, QStringView ClassFilter, int32_t Port, int32_t Hub,
                    int32_t Index, QStringView FieldSep, QStringView EntrySep);
bool UsbFindDevicePath(QStringView ClassGuid, QStringView Description, QString &DevicePath,
                       int32_t Port, int32_t Hub, int32_t Index);
bool UsbFindPrinterPath(QStringView Description, QString &DevicePath, int32_t Port, int32_t Hub,
                        int32_t Index);
// The path opens for reading and writing (and is closed again).
bool UsbDeviceOpens(const QString &DevicePath);

// 1, 0 or -4.
int32_t UsbWriteBlock(bool Overlapped, UsbPrinterChannel &Channel, const QByteArray &Data,
                      int32_t &Written, uint32_t TimeoutMs);
// Reads Buffer.size() bytes in up to five tries; 1, 0 or -4.
int32_t UsbReadBlock(bool Overlapped, UsbPrinterChannel &Channel, QByteArray &Buffer, int32_t &Read,
                     uint32_t TimeoutMs);
// One exchange: the results above; Answer keeps AnswerLength bytes also when fewer came
// (BytesRead, when given, gets how many did).
int32_t UsbWriteRead(const QString &DevicePath, const QByteArray &Data, uint8_t &Status,
                     uint32_t TimeoutMs, TUSBCommIOType IOType, QByteArray &Answer,
                     int32_t AnswerLength, int32_t *BytesRead = nullptr);
// The number of the last exchange (wraps after 255).
uint8_t UsbExchangeCount();
