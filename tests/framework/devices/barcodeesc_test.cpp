#include "framework/devices/barcodeesc.h"

#include "framework/devices/devicecodec.h"
#include "framework/devices/prnlineformat.h"
#include "framework/text/compatcodes.h"
#include "framework/text/encodings.h"
#include "platform/codepage.h"
#include "support/escposdecoder.h"
#include "support/loggedcodes.h"
#include "support/scopedsetting.h"

#include <QStringList>

#include <cerrno>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

[[nodiscard]] ScopedRestore barcodeCompat(const QString &Codes)
{
    const QString saved = ActiveCompatCodes();
    SetCompatibilityCodes(Codes, 0);
    return ScopedRestore([saved] { SetCompatibilityCodes(saved, 0); });
}

// The print-text pass without escape data, as a device job runs it.
QByteArray barcodeDeviceBytes(QString Data, const QString &Options)
{
    PrepareDeviceText(Data, Options, true, nullptr, -1, {});
    return DeviceBytesFromText(Data);
}

const QString kEanHead = uR"(["hri_font",0],["module_width",3],["bar_height",80],["hri_pos",2],)"_s;
const QString kQrHead = uR"(["qr_model",2],)"_s;
const QString kQrTail = uR"(["qr_print"])"_s;

QString qrDecoded(int Size, const QString &Data)
{
    return kQrHead + uR"(["qr_size",)"_s + QString::number(Size) + uR"(],["qr_ecc",3],)"_s +
           uR"(["qr_store",")"_s + Data + uR"("],)"_s + kQrTail;
}

} // namespace

TEST(BarcodeEscapes, TagsBecomePrinterCommands)
{
    const auto keep = barcodeCompat({});
    struct Case
    {
        QString markup;
        QString options;
        QString codePage; // of the decoder for the text
        QString decoded;
    };
    const Case cases[] = {
        // The text around the barcode goes to the OEM code page, the barcode bytes unchanged.
        {u"Účet <ean>8594001234567</ean> č."_s,
         {},
         u"cp852"_s,
         uR"([["text","Účet "],)"_s + kEanHead + uR"(["barcode","EAN13","8594001234567"],)"_s +
             uR"(["text"," č."]])"_s},
        {u"<ean> 12345670 </ean>"_s,
         {},
         u"cp852"_s,
         u"["_s + kEanHead + uR"(["barcode","EAN8","12345670"]])"_s},
        // Other lengths print as text.
        {u"<ean>123456789012</ean>"_s, {}, u"cp852"_s, uR"([["text","123456789012"]])"_s},
        {u"<qr>HELLO</qr>"_s, {}, u"cp852"_s, u"["_s + qrDecoded(4, u"HELLO"_s) + u"]"_s},
        {u"<qr size=\"6\">A</qr>"_s, {}, u"cp852"_s, u"["_s + qrDecoded(6, u"A"_s) + u"]"_s},
        {u"<qr size=\"99\">A</qr>"_s, {}, u"cp852"_s, u"["_s + qrDecoded(16, u"A"_s) + u"]"_s},
        {u"<qr size=\"0\">A</qr>"_s, {}, u"cp852"_s, u"["_s + qrDecoded(1, u"A"_s) + u"]"_s},
        // UTF-8 data with its byte-order mark, one byte per character.
        {u"<qr encoding=\"UTF-8\">Ř</qr>"_s,
         {},
         u"cp852"_s,
         u"["_s + qrDecoded(4, u"\u00ef\u00bb\u00bf\u00c5\u0098"_s) + u"]"_s},
        {u"<qr encoding=\"ascii\">Ř1</qr>"_s,
         {},
         u"cp852"_s,
         u"["_s + qrDecoded(4, u"?1"_s) + u"]"_s},
        {u"<raw>#27#64</raw>x"_s, {}, u"cp852"_s, uR"([["init"],["text","x"]])"_s},
        {u"<qr></qr><ean></ean>x"_s, {}, u"cp852"_s, uR"([["text","x"]])"_s},
        // a2 removes the barcodes with their data.
        {u"A<ean>12345670</ean>B<qr>x</qr>C"_s, u"a2"_s, u"cp852"_s, uR"([["text","ABC"]])"_s},
        // 0 turns the text to ASCII (also beside 1), 1 leaves it in the ANSI code page.
        {u"Žluť<ean>12345670</ean>"_s, u"0"_s, u"cp852"_s,
         uR"([["text","Zlut"],)"_s + kEanHead + uR"(["barcode","EAN8","12345670"]])"_s},
        {u"Žluť"_s, u"1,0"_s, u"cp852"_s, uR"([["text","Zlut"]])"_s},
        {u"Žluť"_s, u"1"_s, u"cp1250"_s, uR"([["text","Žluť"]])"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decodeEscPosText(barcodeDeviceBytes(c.markup, c.options), c.codePage), c.decoded)
            << c.markup.toStdString() << " / " << c.options.toStdString();
    }
}

TEST(BarcodeEscapes, EmptyDataPrintsOnlyUnderA9)
{
    const auto keep = barcodeCompat(u"a9"_s);
    EXPECT_EQ(decodeEscPosText(DeviceBytesFromText(QrEscape({}, 4))),
              u"["_s + qrDecoded(4, {}) + u"]"_s);
    EXPECT_EQ(EanEscape({}), QString());
}

TEST(BarcodeEscapes, QrDataPastTheLimitIsDroppedWithAnErrorLine)
{
    const auto keep = barcodeCompat({});
    LoggedCodes logged;
    const QList<int32_t> &codes = logged.codes;

    // The largest data whose length with the three command bytes fits two bytes.
    const QString atLimit(cQrEscapeMaxLen - 3, u'A');
    const QJsonArray decoded = decodeEscPos(DeviceBytesFromText(QrEscape(atLimit, 4)));
    ASSERT_EQ(decoded.size(), 5);
    EXPECT_EQ(decoded.at(3).toArray().at(1).toString(), atLimit);
    EXPECT_TRUE(codes.isEmpty());

    QString data = u"a<qr>"_s + QString(cQrEscapeMaxLen - 2, u'A') + u"</qr>b"_s;
    TBarCodeProcessor proc;
    // The decoder's process may leave a system error behind (a child reaped elsewhere), which
    // every log line would add as a line of its own.
    errno = 0;
    proc.ProcessBarCodes(data);
    EXPECT_EQ(data, u"ab"_s);
    EXPECT_EQ(codes.size(), 1);
    data = u"<qr>"_s + QString(70000, u'A') + u"</qr>"_s;
    proc.ProcessBarCodes(data);
    EXPECT_EQ(data, QString());
}

TEST(BarcodeEscapes, UnclosedAndNestedTagsStayText)
{
    const auto keep = barcodeCompat({});
    struct Case
    {
        QString data;
        QString expected;
    };
    const Case cases[] = {
        {u"<ean>12345670"_s, u"<ean>12345670"_s},
        {u"<raw>#65"_s, u"<raw>#65"_s},
        // The first closing tag ends the element; its content is not a code text.
        {u"<raw><raw>#65</raw></raw>"_s, u"<raw>#65</raw>"_s},
    };
    TBarCodeProcessor proc;
    for (const Case &c : cases) {
        QString data = c.data;
        proc.ProcessBarCodes(data);
        EXPECT_EQ(data, c.expected) << c.data.toStdString();
    }
}

// OEM bytes and command bytes are characters U+0000 to U+00FF or OEM bytes read as ANSI
// characters; the device codec must send each as the byte it stands for.
TEST(BarcodeEscapes, DeviceCodecSendsOemAndCommandBytesUnchanged)
{
    const CodePage &oem = oemCodePage();
    for (int b = 0; b < 256; ++b) {
        const QChar c(oem.toChar(uchar(b)));
        EXPECT_EQ(DeviceBytesFromText(UnicodeToOemRaw(QStringView(&c, 1))), QByteArray(1, char(b)))
            << "OEM byte " << b;
        const QChar raw{char16_t(b)};
        EXPECT_EQ(DeviceBytesFromText(QStringView(&raw, 1)), QByteArray(1, char(b)))
            << "command byte " << b;
    }
}
