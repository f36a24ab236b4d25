// The table of all configured devices: each device's configuration record keyed by its id with
// its escape-sequence set joined in, the known device and template types, the devices that
// serve a node in several output forms, and small lookups (first device of a kind, pay
// terminals, escape names). A table without a device "0" answers the built-in UDP printer.
#pragma once

#include "framework/text/stringlist.h"
#include "kelvo/tables/wobjectxml.h"

#include <QFlags>
#include <QString>
#include <QStringView>

enum TDeviceTypes {
    dtAllPrintersNoTW,
    dtAccIncludeTJNoTW,
    dtAccIncludeTJAndTKNoTW,
    dtJustAccNoTW,
    dtKit,
    dlAllPrintersNoPnaNoTW,
    dtAllOrdermanDevices,
    dtAllPrintersNoTWAndDisplay,
    dtScales,
    dtDataDevices,
};
// The type codes of a fixed type list ("T,TO" ...).
QString DeviceTypesList(TDeviceTypes Types);

enum TGetDevType {
    gdtJustPrinters = 0x1,
    gdtIncludeTemplate = 0x2,
    gdtIncludeNotActivated = 0x4,
    gdtLocalOnly = 0x8,
    gdtGetFirstOnly = 0x10,
};
Q_DECLARE_FLAGS(TGetDevTypes, TGetDevType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGetDevTypes)

// The record answered for the device "0" when the table has none: a receipt printer on UDP
// 127.0.0.1:9100 with an ESC/POS escape set (the two parts of a sequence split by "$1E").
QString DefaultDeviceRecord();

class TWDevices : public TWObjectXMLLTSet
{
public:
    TWDevices(ObjectRef aSender, bool aUseLocalTables);

    using TWObjectXMLLTSet::XSrvReload;
    void XSrvReload(TReloadMode fReloadMode, bool fShowProgress) override;
    void XSrvReload(TReloadMode fReloadMode, bool fShowProgress,
                    bool fReloadOnlyIfIsLocal) override;
    void Clear() override;
    void SaveReloadLines(QStringList &lines) const override;
    void LoadReloadLines(QStringList &lines) override;
    void InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts) override;
    // The id "0" without an entry gives the built-in record (logged as a warning).
    QString XGet(QStringView id, QStringView fDefValue = {}) const override;

    QString DeviceTypes() const { return fDeviceTypes; }
    QString PrinterTypes() const { return fPrinterTypes; }
    QString TemplateTypes() const { return fTemplateTypes; }
    bool AnyScaleActive() const { return bAnyScaleActive; }
    // The reload SQL of the escape sets (k6: both parts of every sequence joined with
    // ASCII_CHAR(30)).
    static QString EscSeqSQL(bool aUseLocalTables, bool aK6);

    // The filter of all list operations; record: the entry's record when it matches.
    bool DeviceMatchesAt(int index, QString &record, QStringView conTypes, TGetDevTypes options,
                         QStringView typeList, QStringView node) const;
    QString GetNodeDevicesFromList(QStringView fIDortypelist, QStringView fNode,
                                   TGetDevTypes fGetDevTypes,
                                   QStringView fDeviceSeparator = u",") const;
    QString GetNodePrintersStr(QStringView fIDortypelist, QStringView fNode,
                               TGetDevTypes fGetDevTypes,
                               QStringView fDeviceSeparator = u",") const;
    QString GetNodePrinters(TDeviceTypes fPrnTypes, QStringView fNode, TGetDevTypes fGetDevTypes,
                            QStringView fDeviceSeparator = u",") const;
    int GetNodeDeviceConTypeDataAsXML(QStringView fNode, QString &resxml, QStringView fOnlyDevTypes,
                                      TGetDevTypes fGetDevTypes, QStringView fOnlyConTypes,
                                      QStringView fRecordSeparator) const;
    int GetNodeDevicesDataAsXML(QStringView fNode, QString &resxml, QStringView fOnlyDevTypes,
                                TGetDevTypes fGetDevTypes, QStringView fRecordSeparator) const;
    // fGetOptions: "1" first only, "2" printers only, "3" also not activated. fFields: the
    // fields to output ("I001,I002" when empty; "GETXML" the whole record).
    QString GetNodeDeviceListSeparated(QStringView fNode, QStringView fOnlyDevTypes,
                                       QStringView fFields, QStringView fGetOptions,
                                       QStringView fOutputFieldSeparator,
                                       QStringView fRecordSeparator) const;

    bool IsThisID(QStringView fID) const;
    bool IsThisIDAndTmp(QStringView fIDAndTmp) const;
    bool IsThisTyp(QStringView fDevtype, bool fJustPrinterTyp) const;
    bool GetFirstDeviceTypeXML(QStringView fDevType, QStringView fForNode, QString &devxml) const;
    QString GetFirstDriverTypeDeviceID(QStringView fDevDriverType) const;
    QString GetFirstWSTDeviceID() const;
    QString GetFirstFRMDeviceID() const;
    QString GetFirstACCDeviceID(QStringView fForNode, bool fIfForNodeNotFouGetGlobal) const;
    QString GetAllACCDeviceID(QStringView fForNode, bool fIfForNodeNotFouGetGlobal) const;
    QString GetPrinterIDForStat(QStringView fForNode, QStringView fForcePrnID) const;
    QString GetESCName(QStringView ESCID) const;
    QString GetESCData(QStringView ESCID) const;
    bool GetFirstDataDeviceXML(QString &devxml) const;
    QString GetFirstDataDeviceNameAndID() const;
    QString GetDeviceDescr(QStringView fDeviceID, QStringView fFormat) const;
    bool IsDevLocalOnlyType(QStringView fDeviceID) const;
    static bool IsDevLocalOnlyTypeXML(const QString &fDeviceXML);
    QString LineFormatLightQZDev(QStringView fDevID, QStringView line) const;
    QString GetPayTerminalIDFromPayPTPar(QStringView fNode, QStringView fPayPTPar) const;

private:
    void LoadEscSeqData();
    // Type list items: include and exclude lists, with the special items expanded.
    void SplitTypeList(QStringView typeList, bool justPrinters, QStringList &include,
                       QStringList &exclude, bool &anyType) const;

    TStringList fescRawdata;
    TStringList fescNames;
    QString fDeviceTypes;
    QString fPrinterTypes;
    QString fTemplateTypes;
    bool bAnyScaleActive = false;
};
