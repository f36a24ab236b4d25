/*
 * Converts text to device bytes and back through the ANSI code page. The first two functions apply
 * the same fallback rule and must be changed together, or the check would miss characters that get
 * lost.
 */
#include "devicecodec.h"

#include "platform/codepage.h"

QByteArray DeviceBytesFromText(QStringView Text)
{
    const CodePage &ansi = ansiCodePage();
    QByteArray bytes(Text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        const int byte = ansi.toByte(c);
        if (byte >= 0)
            bytes[i] = char(byte);
        else
            bytes[i] = c <= 0xFF ? char(c) : '?';
    }
    return bytes;
}

qsizetype DeviceTextUnencodableAt(QStringView Text)
{
    const CodePage &ansi = ansiCodePage();
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c > 0xFF && ansi.toByte(c) < 0)
            return i;
    }
    return -1;
}

QString DeviceTextFromBytes(QByteArrayView Bytes)
{
    return ansiCodePage().decode(Bytes);
}
