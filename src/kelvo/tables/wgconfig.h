// The global configuration of the POS installation: the rows of PARAMS (numbered parameters)
// and CONFIG (free settings) by id and sub-id, typed getters, writers that change the row and
// tell the server, and the derived process-wide values recomputed after each load and write.
#pragma once

#include "framework/text/stringlists.h"
#include "kelvo/tables/wobject.h"
#include "platform/datetime.h"

#include <QString>
#include <QStringView>

#include <cstdint>

class TWGConfig : public TWObject
{
public:
    explicit TWGConfig(ObjectRef aSender);

    // id, or id + "-" + subid.
    static QString ConfigKey(QStringView id, QStringView subid);

    bool XExist(QStringView id, QStringView subid) const;
    QString Get(QStringView id, QStringView subid) const;
    QString GetDef(QStringView id, QStringView subid, QStringView fDefValue) const;
    // The value into text; True when the key is present.
    bool Get(QStringView id, QStringView subid, QString &text) const;
    bool GetDef(QStringView id, QStringView subid, QString &text, QStringView fDefValue) const;
    QString GetEx(QStringView id, QStringView subid, QStringView defaultValue,
                  bool SaveValueIfNotExist);
    int32_t GetAsInteger(QStringView id, QStringView subid, int32_t fDefValue) const;
    int64_t GetAsInt64(QStringView id, QStringView subid, int64_t fDefValue) const;
    uint32_t GetAsCardinal(QStringView id, QStringView subid, uint32_t fDefValue) const;
    long double GetAsExtended(QStringView id, QStringView subid, long double fDefValue) const;
    bool GetAsBool(QStringView id, QStringView subid, bool fDefValue) const;
    QString GetBlobDataDef(QStringView id, QStringView subid, QStringView fDefValue) const;
    bool CheckOptionWGCf(QStringView opt, QStringView id, QStringView subid) const;
    [[nodiscard]] bool IDFromParamNr(QStringView paramnr, QString &id, QString &subid) const;
    QString IDToParamNr(QStringView id, QStringView subid) const;
    QString GetParamDef(QStringView paramnr, QStringView fDefValue) const;
    QString GetPriceLevelGenAct(QStringView fnodeid) const;
    QString EETGetSysOptionsBoth() const;
    // The node's company id 1..8; anything else is corrected to "1" (and stored).
    QString GetActCompanyID(QStringView fnodeid);
    void GetActCompanyID(QStringView fnodeid, QString &id);
    void StatTestTimeShift(TDateTime &dttmod, TDateTime &dttmdo, bool fChangeTimeIfDisabled) const;
    bool TestLastDtDoIt(QStringView id, QStringView subid, TDateTime fOlderThan,
                        bool fUpdateIfTrue);

    // Writers: True when the local change was made and, when sent, the server answered "OK".
    bool SetData(QStringView id, QStringView subid, QStringView data, bool &changed,
                 bool fSendUpdateToServer);
    bool SetData(QStringView id, QStringView subid, QStringView data);
    bool SetOrAddOnlyConfigDataEx(QStringView id, QStringView subid, QStringView data,
                                  bool &changed, QStringView note, QStringView blobdata,
                                  bool fSendUpdateToServer);
    bool SetParam(QStringView paramnr, QStringView data, bool fSendUpdateToServer);
    bool ChangeParamOpts(QStringView paramnr, QStringView chgOpts);
    bool ChangeConfigOpts(QStringView id, QStringView subid, QStringView chgOpts);
    bool SetOptionWGCf(QStringView opt, QStringView id, QStringView subid);
    bool ReSetOptionWGCf(QStringView opt, QStringView id, QStringView subid);
    bool ChangeOptionsWGCf(QStringView opt, QStringView id, QStringView subid);
    bool SetPriceLevelGenAct(QStringView fnodeid, QStringView pricelevel);

    bool AllowStoreOnBillItems() const { return bAllowStoreOnBillItems; }
    bool ItemsToDBImmediatelly() const { return bItemsToDBImmediatelly; }
    bool Par126_5_NoZeroStore() const { return bPar126_5_NoZeroStore; }
    bool Par126_7_NoZeroCalc() const { return bPar126_7_NoZeroCalc; }
    bool Par131_1_AutoHoldEnabled() const { return bPar131_1_AutoHoldEnabled; }
    bool Par134_c_ManagerQuestion() const { return bPar134_c_ManagerQuestion; }
    bool Par148_4_AutoFidaReport() const { return bPar148_4_AutoFidaReport; }
    int32_t ShedulerStartMinuteDelay() const { return fShedulerStartMinuteDelay; }
    QString PluTareField() const { return fPluTareField; }

    void InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts) override;
    void XSrvReload(TReloadMode fReloadMode, bool fShowProgress) override;
    void Clear() override;
    void SaveReloadLines(QStringList &lines) const override;
    void LoadReloadLines(QStringList &lines) override;

    // The reload query of the rows (PARAMS rows hide CONFIG rows of the same key).
    static QString ReloadSQL();

protected:
    bool UpdateConfigData(QStringView id, QStringView subid, bool fSendUpdateToServer,
                          bool &changed, QStringView data);
    void ParseConfigValues(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts,
                           QStringView id, QStringView subid);

private:
    void loadFromRows(const QString &reply);
    // The value of the key written (an empty one kept); True when it differs.
    bool writeValue(const QString &key, QStringView data);
    bool sendConfig(QStringView inal, QStringView tab, const QString &par) const;

    TStringListQZ FStrLstTypes;
    TStringListQZ FStrLstBlob;
    TStringListQZ FStrLstParamID;
    bool bGPriceLevelIsGlobal = false;
    bool bAllowStoreOnBillItems = false;
    bool bItemsToDBImmediatelly = false;
    bool bPar126_5_NoZeroStore = false;
    bool bPar126_7_NoZeroCalc = false;
    bool bPar131_1_AutoHoldEnabled = false;
    bool bPar134_c_ManagerQuestion = false;
    bool bPar148_4_AutoFidaReport = false;
    int32_t fShedulerStartMinuteDelay = 30;
    QString fPluTareField;
};

// A configuration integer: leading blanks, an optional sign, then decimal digits, or hex digits
// after "$", "x" or "0x"; nothing after them. False for anything else or a 64-bit overflow.
[[nodiscard]] bool ConfigTextToInt64(QStringView text, int64_t &value);
