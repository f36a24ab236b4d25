// Text to and from devices. Text goes out in the ANSI code page; characters U+0000 to U+00FF
// that the code page has no byte for stay bytes of the same value, so the raw bytes that the
// print-text pass puts into the text (barcode and escape parameters, OEM text made by
// UnicodeToOemRaw) reach the device unchanged. Answers are read back through the ANSI code
// page. Never the locale's code page.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// One byte per UTF-16 unit; a character outside both mappings becomes "?".
QByteArray DeviceBytesFromText(QStringView Text);
// The position of the first character DeviceBytesFromText cannot send as itself (it would become
// "?"); -1 when every character has its byte.
qsizetype DeviceTextUnencodableAt(QStringView Text);
QString DeviceTextFromBytes(QByteArrayView Bytes);
