// Barcode tags of print texts ("ean", "qr", "raw") turned into ESC/POS command bytes, and the
// rest of the text converted to the printer's code page without touching those bytes. Bytes
// are characters U+0000 to U+00FF, which the device codec sends unchanged.
#pragma once

#include "framework/formats/simpletags.h"

#include <QString>
#include <QStringView>

enum TBarCodeMode { bcmReplace, bcmRemove };
enum TBarCodeRestConvert { bcrcNone, bcrcANSIToASCII, bcrcAnsiToOEM };
enum TProcessBarcodeType { petEAN, petQR, petRAW };

// QR data longer than this (with its three command bytes) does not fit the length field.
inline constexpr int cQrEscapeMaxLen = 65535;

// GS ( k commands that print data as a QR code with the module size (clamped to 1..16); empty
// for empty data (unless the compatibility code "a9" is set) and for data past the limit, which
// is dropped with an error line in the log.
QString QrEscape(QStringView data, int size);
// GS k commands for EAN-8 or EAN-13 digits; other lengths give the digits unchanged.
QString EanEscape(QStringView digits);

class TProcessBarCode : public TProcessSimpleTags
{
public:
    TBarCodeRestConvert BarCodeRestConvert = bcrcNone;
    TBarCodeMode BarcodeMode = bcmReplace;
    TProcessBarcodeType ProcessEANQRtype = petEAN;

protected:
    void DoProcRest(QString &data) override;
    void DoProcTags(QString &tagbeg, QString &data, QString &tagend) override;
};

class TBarCodeProcessor
{
public:
    TBarCodeMode BarcodeMode = bcmReplace;
    TBarCodeRestConvert BarCodeRestConvert = bcrcNone;

    // The ean and qr tags become raw tags, then the raw tags become bytes and the text
    // outside them is converted.
    void ProcessBarCodes(QString &data) const;
};
