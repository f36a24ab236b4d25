// Serial port settings as one comma text, the form in which a COM device keeps its connection
// parameters: "COM3,19200,e,7,2,rtscts;xonxoff,1" (port, baud rate, parity, data bits, stop
// bits, handshake words, options). TComPortPars adds what the event reading of a serial module
// wants: framing codes, the kind of handling and the events.
#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

enum TComPortBaudRate {
    br1200,
    br2400,
    br4800,
    br9600,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200
};
enum TComPortParity { cpnone, cpodd, cpeven, cpmark, cpspace };
enum TComPortDataBits { databits5, databits6, databits7, databits8, databits9 };
enum TComPortStopBits { stopbits1, stopbits1_5, stopbits2 };
enum TComPortHWHandshaking {
    hhnone,
    hhrtscts,
    hhnonertson,
    hhdtrdsr,
    hhnonedtron,
    hhnonertsdtron,
    hhnonertsdtronx,
    hhrtsctsdtron,
    hhdtrdsrrtson,
    hhxonxoff,
};
enum TComPortSWHandshaking { shnone, shxonxoff };

// 1200 ... 115200.
int32_t ComPortBaudRateValue(TComPortBaudRate Rate);

struct TComParams
{
    TComPortBaudRate ComPortBaudRate = br9600;
    TComPortParity ComPortParity = cpnone;
    TComPortDataBits ComPortDataBits = databits8;
    TComPortStopBits ComPortStopBits = stopbits1;
    TComPortHWHandshaking ComPortHWHandshaking = hhnone;
    TComPortSWHandshaking ComPortSWHandshaking = shnone;
    // Comma list; the item "1" connects on demand (the port is closed after each job).
    QString ComOptions;

    void Clear() { *this = TComParams(); }
    bool ConnectOnDemand() const;
    // Pieces 2 to 7 of a parameter text; the port (piece 1) is not part of the record.
    void SetComParamsFromStr(QStringView Text);
    // The parameter text for that port; trailing empty items are left out.
    QString ComParamsToStr(int32_t fForPortNr) const;
    // Milliseconds that Bytes take on the line (12 bit times each) plus one second.
    int64_t CalcSendTimeout(int64_t Bytes) const;

    friend bool operator==(const TComParams &, const TComParams &) = default;
};

enum TComPortParsOpt {
    cppoStatic = 0x1,
    cppoOverTimer = 0x2,
    cppoIncludeStartAndEndCode = 0x4,
    cppoAllowEmptyDataEvent = 0x8,
    cppoStdEventDataBinToHex = 0x10,
};
Q_DECLARE_FLAGS(TComPortParsOpts, TComPortParsOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TComPortParsOpts)

// What happens with a received frame: nothing (no buffer either), the data events, typed as
// keys, or only its digits typed on the numeric keypad.
enum TDataHandleType { dhtNone, dhtStdDataEvent, dhtKeyboardEvent, dhtKeyboardEventNumeric };

using TDataEvent = void (*)(uint8_t ComPort, const QByteArray &ComData);
using TDataEventObj = std::function<void(uint8_t ComPort, const QByteArray &ComData)>;
using TDataEventStr = void (*)(uint8_t ComPort, const QString &ComData);
using TDataEventStrObj = std::function<void(uint8_t ComPort, const QString &ComData)>;
using TDataAvailableEvent = std::function<void(uint8_t ComPort, int32_t Count)>;

inline constexpr int32_t cComReciveBufSizeDef = 16777216;

class TComPortPars
{
public:
    TComPortPars() { Clear(); }

    TComParams ComParams;
    TComPortParsOpts ComPortParsOpts;
    QString StartCode;
    QString EndCode;
    TDataHandleType HandleType = dhtNone;
    int32_t ComReciveBufSize = cComReciveBufSizeDef;
    TDataEvent OnRawDataEvent = nullptr;
    TDataEventObj OnRawDataEventObj;
    TDataEventStr OnDataEvent = nullptr;
    TDataEventStrObj OnDataEventObj;
    TDataAvailableEvent OnDataAvailable;

    void Clear() { *this = TComPortPars(Cleared{}); }
    void Assign(const TComPortPars &Value) { *this = Value; }

private:
    struct Cleared
    {
    };
    explicit TComPortPars(Cleared) {}
};
