// One device's configuration record (a row of the device table, as an XML record) read into
// named fields, with the device's line formatter, the print-text preparation for the device
// and the answers about it: base type, served nodes, local-only use, print-server time-out.
#pragma once

#include "framework/devices/prnlineformat.h"
#include "kelvo/tables/wdevicebasetypes.h"

#include <QString>
#include <QStringView>

#include <cstdint>

class TALXMLNode;
struct TPrnDevSet;
class TComPortPars;

class TWDeviceBase
{
public:
    TWDeviceBase();
    virtual ~TWDeviceBase() = default;

    virtual void Clear();

    const QString &DeviceXMLData() const { return fDeviceXMLData; }
    // A text equal to the current one changes nothing; one that does not parse clears the
    // fields and is logged as error 601.
    void SetDeviceXMLData(const QString &Text);
    // True when the record has a device id.
    bool SetDeviceFromXMLNode(const TALXMLNode &aNode);

    const QString &devID() const { return fdevID; }
    const QString &DevIDName() const { return fDevIDName; }
    const QString &DeviceOptions() const { return fDeviceOptions; }
    const QString &DeviceNodes() const { return fDeviceNodes; }
    const QString &devTemplate() const { return fdevTemplate; }
    const QString &devDriverType() const { return fdevDriverType; }
    const QString &devPrintServer() const { return fdevPrintServer; }
    const QString &devCommParams() const { return fdevCommParams; }
    const QString &devESCID() const { return fdevESCID; }
    const QString &devEOFPaperRaw() const { return fdevEOFPaperRaw; }
    const QString &devEOFPaperB() const { return fdevEOFPaperB; }
    const QString &devEOFPaperE() const { return fdevEOFPaperE; }
    const QString &devType() const { return fdevType; }
    const QString &devESCData() const { return fdevESCData; }
    const QString &devtypESCInit() const { return fdevtypESCInit; }
    const QString &devtypESCClose() const { return fdevtypESCClose; }
    const QString &devtypESCOptions() const { return fdevtypESCOptions; }
    const QString &devTimeouts() const { return fdevTimeouts; }
    const TLineFormater &LineFormater() const { return fLineFormater; }
    TLineFormater &LineFormater() { return fLineFormater; }
    bool IgnoreEmptyLines() const { return fIgnoreEmptyLines; }
    const QString &Separline() const { return fSeparline; }
    const QString &SeparLineSect() const { return fSeparLineSect; }

    TDeviceBaseType DevTypeBase() const;
    QString GetConTypeStrIDDev() const;
    bool IsLocalOnlyType() const;
    QString DevLogInfoText() const;
    bool CheckIsForNode(QStringView fNodeOrPrefix) const;
    // The serial settings of a COM device: its parameters, start and end codes, the codes kept
    // in the frame for a UniMSR card reader, hex data events with option "a3". False (and the
    // set cleared) for any other connection.
    bool InitComPortPars(TComPortPars &aComPortPars) const;
    // How long a print server may take for datasize bytes, in milliseconds.
    uint32_t CalculatePrintServerTimeout(int64_t datasize) const;

    // Print-text preparation; the copy mark is left to the print window of FRM devices.
    void ReplaceCopyText(QString &data, int32_t ThiscopyNr, bool fUseOverridetext,
                         QStringView fOverridetext, bool fReplaceClearedText) const;
    void ReplaceClearedText(QString &data, QStringView fReplaceWith) const;
    void ReplaceOthersESC(QString &data) const;
    void FinishPrintData(QString &data, bool fReplaceCopyText) const;
    void TextCharESCLineAndBRProcess(QString &data, bool areplacecopytext, bool aReplaceESC,
                                     bool aDoLineFormatLight) const;
    // The formatter aligns the lines itself when the device has no alignment sequences.
    void TextCharESCLineAndBRProcessWithLineProcessDetect(QString &data, bool areplacecopytext,
                                                          bool aReplaceESC) const;

private:
    QString fDeviceXMLData;
    QString fdevID;
    QString fDevIDName;
    QString fDeviceOptions;
    QString fDeviceNodes;
    QString fdevTemplate;
    QString fdevDriverType;
    QString fdevPrintServer;
    QString fdevCommParams;
    QString fdevESCID;
    QString fdevEOFPaperRaw;
    QString fdevEOFPaperB;
    QString fdevEOFPaperE;
    QString fdevType;
    QString fdevESCData;
    QString fdevtypESCInit;
    QString fdevtypESCClose;
    QString fdevtypESCOptions;
    QString fdevTimeouts;
    TLineFormater fLineFormater;
    bool fIgnoreEmptyLines = false;
    QString fSeparline;
    QString fSeparLineSect;
};

// The device layer's settings from a device record; true when it has a device id. The print-text
// pass stays off (the caller sets it).
bool PrnDevSetFromDeviceXML(const QString &deviceXML, TPrnDevSet &set);

// The child escseq of a node.
bool FindEscSeqNode(const TALXMLNode &node, TALXMLNode &escNode);
// A child's text before the first record separator, escape-decoded; def when it is missing.
QString EscSeqChildText(const TALXMLNode &node, QStringView name, QStringView def);
