// The print-text pass: line layout, escape sets, barcodes and the code page. Input, cut at NUL
// bytes: the line lengths text, the option codes, the escape set (an escseq element), the
// compatibility codes and the print text. Properties: a left and a right text without markup
// that fit make one line of exactly the width; the device bytes are one per character; barcode
// commands stay within their length fields.
#include "fuzzsupport.h"

#include "framework/devices/barcodeesc.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/prnlineformat.h"
#include "framework/text/compatcodes.h"

using namespace Qt::StringLiterals;

namespace {

bool printTextPlain(QStringView Text)
{
    for (QChar c : Text) {
        if (c == u'<' || c == u'&' || c == u'\r' || c == u'\n')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 5);
    SetCompatibilityCodes(parts[3], 0);

    TLineFormater f;
    f.Lens.SetLensFromText(parts[0], 42, 56, 42);
    fuzz::require(f.Lens.MaxLen() <= cLineLenMax, "line lengths stay below the limit");
    f.CutMode = fuzz::pickOf(parts[1], 2);
    f.TrimText = fuzz::pickOf(parts[2], 2) == 1;
    QString text = f.LineFormatLightQZ(parts[4]);
    static_cast<void>(f.TextLogoFormat(parts[4]));
    static_cast<void>(f.LineFormatQZ(parts[4], parts[2], parts[1]));

    const qsizetype half = parts[4].size() / 2;
    const QString left = parts[4].first(half);
    const QString right = parts[4].sliced(half);
    if (!f.TrimText && printTextPlain(parts[4]) && left.size() + right.size() < f.Lens.BaseLenA)
        fuzz::require(f.LineFormatOneQZ(left, {}, right).size() == f.Lens.BaseLenA,
                      "a fitting line is exactly the width");

    PrepareDeviceText(text, parts[1], fuzz::pickOf(parts[0], 2) == 1, nullptr, -1, parts[2]);
    fuzz::require(DeviceBytesFromText(text).size() == text.size(), "one byte per character");

    QString barcodes = parts[4];
    TBarCodeProcessor proc;
    proc.BarcodeMode = fuzz::pickOf(parts[1], 2) == 1 ? bcmRemove : bcmReplace;
    proc.BarCodeRestConvert = TBarCodeRestConvert(fuzz::pickOf(parts[2], 3));
    proc.ProcessBarCodes(barcodes);

    const QString qr = QrEscape(parts[4], fuzz::pickOf(parts[0], 40) - 10);
    const bool qrNone =
        (parts[4].isEmpty() && !IsCompatCode(u"a9")) || parts[4].size() + 3 > cQrEscapeMaxLen;
    fuzz::require(qr.isEmpty() == qrNone, "QR commands for every fitting data");
    const QString ean = EanEscape(parts[4]);
    fuzz::require(ean.size() < parts[4].size() + 32, "EAN commands stay short");
    return 0;
}
