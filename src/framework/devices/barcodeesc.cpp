/*
 * Builds printer commands for barcodes out of tagged text in three passes. The first two replace
 * ean and qr tags by raw tags holding the command bytes as character codes; the last decodes all
 * raw content and converts the text around it. The command sequences come from configurable
 * templates with placeholders for length, size, type and data. Each pass uses a fresh
 * TProcessBarCode, so the text itself is all that travels from one pass to the next.
 */
#include "framework/devices/barcodeesc.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/devices/prnctxttext.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/charclasses.h"
#include "framework/text/compatcodes.h"
#include "framework/text/encodings.h"
#include "framework/text/hextext.h"
#include "framework/text/textreplace.h"
#include "platform/rtlstrings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBarcodeQrDefaultSize = 4;
constexpr int kBarcodeQrMinSize = 1;
constexpr int kBarcodeQrMaxSize = 16;

void barcodeReplaceAll(QString &text, QStringView what, QStringView with)
{
    text = FastReplace(text, what, with, rfReplaceAll | rfIgnoreCase);
}

// The attribute text of an opening tag "<name attrs>".
QStringView barcodeTagAttrs(QStringView tagbeg, qsizetype nameLen)
{
    // A shorter text has no room for both brackets and the name, and would give sliced a negative
    // length.
    if (tagbeg.size() < nameLen + 2)
        return {};
    return tagbeg.sliced(nameLen + 1, tagbeg.size() - nameLen - 2).trimmed();
}

QString barcodeQrEncoded(QStringView content, QStringView attrs)
{
    QString encoding;
    if (!GetAttrValue(attrs, u"encoding", encoding))
        return content.toString();
    if (encoding.compare(u"ASCII", Qt::CaseInsensitive) == 0)
        return ToAsciiText(content);
    // The byte order mark marks the content as UTF-8 for the reader. It becomes part of the data,
    // so it counts towards the length limit in QrEscape.
    if (encoding.compare(u"UTF-8", Qt::CaseInsensitive) == 0)
        return TextToUTF8AnsiChars(QString(QChar(char16_t(0xFEFF))) + content.toString());
    return content.toString();
}

int barcodeQrSize(QStringView attrs)
{
    QString size;
    if (!GetAttrValue(attrs, u"size", size))
        return kBarcodeQrDefaultSize;
    // "40" becomes 16, "0" becomes 1, and text that is no number becomes 4.
    return std::clamp(StrToIntDef(size.trimmed(), kBarcodeQrDefaultSize), kBarcodeQrMinSize,
                      kBarcodeQrMaxSize);
}

} // namespace

QString QrEscape(QStringView data, int size)
{
    if (data.isEmpty() && !IsCompatCode(u"a9"))
        return {};
    const qsizetype n = data.size() + 3;
    if (n > cQrEscapeMaxLen) {
        Log(nullptr, cErrCodeGenericText,
            u"QR kód je příliš dlouhý (%1 znaků), nevytištěn"_s.arg(data.size()));
        return {};
    }
    size = std::clamp(size, kBarcodeQrMinSize, kBarcodeQrMaxSize);
    QString out = DecodeEscText(PrnCtxtText(cPrnCtxtQrTemplate, cPrnQrTemplateDefault));
    // The length goes out low byte first. For 300 characters n is 303, sent as 47 and 1; the limit
    // above keeps the high byte within 255.
    const QChar len[2] = {QChar(char16_t(n % 256)), QChar(char16_t(n / 256))};
    barcodeReplaceAll(out, u"%LEN%", QStringView(len, 2));
    // The size is sent as a byte value, so 4 is U+0004 and not the digit "4".
    const QChar sizeChar{char16_t(size)};
    barcodeReplaceAll(out, u"%SIZE%", QStringView(&sizeChar, 1));
    // The data goes in last, so that data which happens to contain "%SIZE%" or "%LEN%" is printed
    // as it is.
    barcodeReplaceAll(out, u"%DATA%", data);
    return out;
}

QString EanEscape(QStringView digits)
{
    if (digits.isEmpty() && !IsCompatCode(u"a9"))
        return {};
    QStringView type;
    // The length alone selects the type.
    if (digits.size() == 8)
        type = u"D";
    else if (digits.size() == 13)
        type = u"C";
    else
        return digits.toString();
    QString out = DecodeEscText(PrnCtxtText(cPrnCtxtEanTemplate, cPrnEanTemplateDefault));
    barcodeReplaceAll(out, u"%DATA%", digits);
    const QChar len{char16_t(digits.size())};
    barcodeReplaceAll(out, u"%LEN%", QStringView(&len, 1));
    barcodeReplaceAll(out, u"%EANTYPE%", type);
    return out;
}

void TProcessBarCode::DoProcRest(QString &data)
{
    switch (BarCodeRestConvert) {
    case bcrcANSIToASCII:
        RemoveDiacriticsInPlace(data);
        break;
    case bcrcAnsiToOEM:
        UnicodeToOemRawInPlace(data);
        break;
    case bcrcNone:
        break;
    }
    TProcessSimpleTags::DoProcRest(data);
}

void TProcessBarCode::DoProcTags(QString &tagbeg, QString &data, QString &tagend)
{
    // In remove mode the content goes together with its tags, and the base class is not called.
    if (BarcodeMode == bcmRemove) {
        tagbeg.clear();
        data.clear();
        tagend.clear();
        return;
    }
    if (ProcessEANQRtype == petRAW) {
        data = DecodeEscText(data);
    } else {
        QString bytes;
        if (ProcessEANQRtype == petEAN) {
            // Content of another length comes back as it was, so "12345" still travels through the
            // raw tag and prints as plain text.
            bytes = EanEscape(data.trimmed());
        } else {
            const QStringView attrs = barcodeTagAttrs(tagbeg, fTagName.size());
            bytes = QrEscape(barcodeQrEncoded(data, attrs), barcodeQrSize(attrs));
        }
        // The raw pass turns them back into bytes, past the code-page conversion.
        data = bytes.isEmpty() ? QString() : u"<raw>"_s + EncodeCharCodes(bytes) + u"</raw>"_s;
    }
    // The old tags must go, since the new raw tags are already inside data, where the last pass
    // finds them.
    tagbeg.clear();
    tagend.clear();
    TProcessSimpleTags::DoProcTags(tagbeg, data, tagend);
}

void TBarCodeProcessor::ProcessBarCodes(QString &data) const
{
    struct Pass
    {
        QStringView tag;
        TProcessBarcodeType type;
        bool convertRest;
    };
    // The order matters: raw has to follow the passes that produce raw tags. Only it converts the
    // rest, because during the ean pass a qr tag is still ordinary text, and converting then would
    // change its content before it is encoded.
    static constexpr Pass kPasses[] = {
        {u"ean", petEAN, false}, {u"qr", petQR, false}, {u"raw", petRAW, true}};
    for (const Pass &pass : kPasses) {
        TProcessBarCode proc;
        proc.BarcodeMode = BarcodeMode;
        proc.ProcessEANQRtype = pass.type;
        proc.BarCodeRestConvert = pass.convertRest ? BarCodeRestConvert : bcrcNone;
        proc.ProcessTags(data, pass.tag);
    }
}
