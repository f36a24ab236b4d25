// Receipt lines of exactly the printer's width from a left, a centred middle and a right part
// (TLineFormater), and the print-text pass that turns the remaining markup into the device's
// escape sequences, barcodes and code page (PrepareDeviceText).
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

class TALXMLNode;
struct TPrnDevSet;

// Longer lines than this are no printer's: a record asking for them gets the defaults.
inline constexpr int32_t cLineLenMax = 1000;

struct TLineLengths
{
    int32_t BaseLenA = 42; // normal font and "<fa>"
    int32_t BaseLenB = 56; // "<fb>"
    int32_t BaseLenC = 42; // "<fc>"

    QString LensToText() const;
    int32_t MinLen() const;
    int32_t MaxLen() const;
    // A piece that is not a number, is below 1 or above cLineLenMax takes its default.
    void SetLensFromText(QStringView Text, int32_t DefaultA, int32_t DefaultB, int32_t DefaultC);
    // The largest length, lowered for each font tag the text holds; the smallest without one.
    int32_t WidthForText(QStringView Text, int32_t Default) const;
};

class TLineFormater
{
public:
    TLineFormater() { Clear(); }
    virtual ~TLineFormater() = default;

    virtual void Clear();

    // One line from three parts.
    QString LineFormatOneQZ(QStringView lef, QStringView mid, QStringView rig) const;
    // Parts of several lines: line i of each part makes line i of the result.
    QString LineFormatQZ(QStringView lef, QStringView mid, QStringView rig) const;
    // Every line of a text with separator markup laid out.
    QString LineFormatLightQZ(QStringView LineWithSep) const;
    // Laid out only when the text holds separator markup.
    QString TextLogoFormat(QStringView logotext) const;

    TLineLengths Lens;
    int32_t CutMode = 0; // 1: over-long parts are cut to the width instead of wrapped
    bool TrimText = false;
    QString LineBreak;
};

// The print-text pass: tag clearing and separator lines, the escape sets of aESCData (an
// escseq element as text) and aNode, barcodes and the code page by the option codes aOptions.
// aLineLen -1 means 42.
void PrepareDeviceText(QString &data, QStringView aOptions, bool aClearTags,
                       const TALXMLNode *aNode, int32_t aLineLen, QStringView aESCData);

// The same pass for showing a document on screen: the text stays Unicode (no code-page
// conversion) and barcodes become markers ("[EAN digits]", "[QR data]"; raw bytes are dropped).
void PrepareDisplayText(QString &data, QStringView aOptions, bool aClearTags,
                        const TALXMLNode *aNode, int32_t aLineLen, QStringView aESCData);

// The device layer's pass over a job's data: tags cleared, the set's options and escape data.
QString PrnDevPrepareText(QStringView Data, const TPrnDevSet &Set);
