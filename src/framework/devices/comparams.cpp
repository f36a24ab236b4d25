/*
 * Translates serial port settings between a comma text and the enum fields of TComParams, and
 * derives a send timeout from the baud rate. Reading and writing share the rate and handshake
 * tables, so a change there affects both directions. Enum values serve as array indexes, which
 * ties the order of the tables to that of the enums.
 */
#include "comparams.h"

#include "framework/devices/comportname.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/seplists.h"

#include <QStringList>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// Indexed by TComPortBaudRate: br19200 is 4, and so is the position of 19200.
constexpr std::array<int32_t, 9> kComParamsRates = {1200,  2400,  4800,  9600,  19200,
                                                    38400, 56000, 57600, 115200};

struct ComParamsHandshakeWord
{
    TComPortHWHandshaking value;
    QStringView word;
};

// In this order: the last one present in a text wins.
constexpr ComParamsHandshakeWord kComParamsHandshakeWords[] = {
    {hhrtscts, u"rtscts"},
    {hhnonertson, u"nonertson"},
    {hhdtrdsr, u"dtrdsr"},
    {hhnonedtron, u"nonedtron"},
    {hhnonertsdtron, u"nonertsdtron"},
    {hhnonertsdtronx, u"nonertsdtronx"},
    {hhrtsctsdtron, u"rtsctsdtron"},
    {hhdtrdsrrtson, u"dtrdsrrtson"},
};

constexpr QStringView kComParamsXonXoff = u"xonxoff";

QString comParamsHandshakeText(TComPortHWHandshaking Hw, TComPortSWHandshaking Sw)
{
    QStringList words;
    for (const ComParamsHandshakeWord &w : kComParamsHandshakeWords) {
        if (w.value == Hw)
            words.append(w.word.toString());
    }
    // Both fields are written as the same word. Read back, it sets the software field and leaves
    // the hardware field at hhnone.
    if (Sw == shxonxoff || Hw == hhxonxoff)
        words.append(kComParamsXonXoff.toString());
    return words.join(u';');
}

} // namespace

int32_t ComPortBaudRateValue(TComPortBaudRate Rate)
{
    return kComParamsRates[size_t(Rate)];
}

bool TComParams::ConnectOnDemand() const
{
    return ItemInSepList(u"1", ComOptions);
}

void TComParams::SetComParamsFromStr(QStringView Text)
{
    // Starting from the defaults means that a missing or unknown piece needs no handling: a rate
    // of "14400" matches nothing and leaves 9600.
    Clear();
    const QString baud = CommaPieceTrim(Text, 2);
    for (size_t i = 0; i < kComParamsRates.size(); ++i) {
        if (baud == QString::number(kComParamsRates[i]))
            ComPortBaudRate = TComPortBaudRate(i);
    }

    const QString parity = CommaPieceTrim(Text, 3).toLower();
    // The first letter decides, so "e" and "Even" are the same; anything unlisted stays without
    // parity.
    if (parity.startsWith(u'o'))
        ComPortParity = cpodd;
    else if (parity.startsWith(u'e'))
        ComPortParity = cpeven;
    else if (parity.startsWith(u'm'))
        ComPortParity = cpmark;
    else if (parity.startsWith(u's'))
        ComPortParity = cpspace;

    const QString bits = CommaPieceTrim(Text, 4);
    const QChar first = bits.isEmpty() ? QChar() : bits[0];
    if (first == u'5')
        ComPortDataBits = databits5;
    else if (first == u'6')
        ComPortDataBits = databits6;
    else if (first == u'7')
        ComPortDataBits = databits7;
    else if (first == u'9')
        ComPortDataBits = databits9;

    const QString stop = CommaPieceTrim(Text, 5);
    if (stop == u"2")
        ComPortStopBits = stopbits2;
    else if (stop == u"1.5" || stop == u"1,5")
        ComPortStopBits = stopbits1_5;

    QString words = CommaPieceTrim(Text, 6);
    words.replace(u',', u';');
    // Items are compared whole, so "rtsctsdtron" does not also count as "rtscts". With
    // "rtscts;dtrdsr" the later table row, hhdtrdsr, stays.
    for (const ComParamsHandshakeWord &w : kComParamsHandshakeWords) {
        if (ItemInSepList(w.word, words, u";"))
            ComPortHWHandshaking = w.value;
    }
    if (ItemInSepList(kComParamsXonXoff, words, u";"))
        ComPortSWHandshaking = shxonxoff;

    // Commas separate the pieces of the text, so options travel with semicolons: "1;4" is kept as
    // "1,4", the form ConnectOnDemand searches.
    ComOptions = CommaPiece(Text, 7).replace(u';', u',');
}

QString TComParams::ComParamsToStr(int32_t fForPortNr) const
{
    // Both arrays follow their enums' order. Data bits need no array: databits5 is 0, so databits7
    // gives 5 + 2.
    static constexpr QStringView parityLetters[] = {u"n", u"o", u"e", u"m", u"s"};
    static constexpr QStringView stopTexts[] = {u"1", u"1.5", u"2"};
    const QStringList items = {
        ComPortName(fForPortNr),
        QString::number(ComPortBaudRateValue(ComPortBaudRate)),
        parityLetters[ComPortParity].toString(),
        QString::number(5 + int(ComPortDataBits)),
        stopTexts[ComPortStopBits].toString(),
        comParamsHandshakeText(ComPortHWHandshaking, ComPortSWHandshaking),
        QString(ComOptions).replace(u',', u';'),
    };
    return JoinCommaEscaped(items);
}

int64_t TComParams::CalcSendTimeout(int64_t Bytes) const
{
    // Multiplying first keeps the fraction: 960 bytes at 9600 baud give 1200 + 1000 = 2200 ms. A
    // negative count is taken as 0 and gives 1000.
    return qMax<int64_t>(0, Bytes) * 12000 / ComPortBaudRateValue(ComPortBaudRate) + 1000;
}
