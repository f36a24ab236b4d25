#include "framework/devices/devicecodec.h"

#include "framework/text/encodings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(DeviceCodec, TextGoesOutInAnsiWithRawBytesKept)
{
    struct Case
    {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        // Windows-1250 letters.
        {u"Žluťoučký kůň"_s, QByteArray("\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2")},
        {u"€"_s, QByteArray("\x80")},
        // Bytes of escape and barcode parameters, NUL included.
        {QString(QChar(0)) + QChar(0x1D) + QChar(0x80) + QChar(0xA5) + QChar(0xFF),
         QByteArray("\x00\x1D\x80\xA5\xFF", 5)},
        // Outside both mappings.
        {u"中"_s, QByteArray("?")},
        // OEM text made for the printer reaches it as its OEM bytes.
        {UnicodeToOemRaw(u"č"), QByteArray("\x9F")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeviceBytesFromText(c.text), c.bytes) << c.text.toStdString();
}

TEST(DeviceCodec, AnswersReadBackThroughAnsi)
{
    EXPECT_EQ(DeviceTextFromBytes(QByteArray("\x9A\xE8\x00", 3)), u"šč"_s + QChar(0));
}
