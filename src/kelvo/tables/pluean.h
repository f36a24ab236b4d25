// The code types of the POS database's EAN table and the decoding of what a barcode scanner
// or a magnetic-stripe reader delivers: which type recognises a code (prefix, length, checks),
// the identifier that remains, the embedded weight or price, and what the code does.
#pragma once

#include "framework/text/stringlists.h"
#include "kelvo/tables/wobjectxml.h"

#include <QString>
#include <QStringView>

#include <cstdint>

enum TEANTyp {
    eanTypNone,
    eanTypWeight3dec,
    eanTypWeight2dec,
    eanTypWeight1dec,
    eanTypPrice,
    eanTypPricex10,
    eanTypPricex100,
    eanTypStul,
    eanTypPokoj,
    eanTypZakUcet,
    eanTypUcetID2,
    eanTypUcetID2S,
    eanTypUcetID2P,
    eanTypUcetID2Z,
    eanTypLogin,
    eanTypLogout,
    eanTypMacro,
    eanTypRabat,
    eanTypUni,
    eanTypUniP,
    eanTypPay,
};

// The action code of the table ("1", "S", "UID2", ...), its description and its action text
// (with %ID%, %VALC%, %VALP%, %REBADD% filled by the till).
struct TEANTypInfo
{
    QStringView code;
    QStringView description;
    QStringView actionText;
};
const TEANTypInfo &EANTypInfo(TEANTyp typ);
// Any case; an unknown code is eanTypNone.
TEANTyp EANTypFromCode(QStringView code);

// How a count reached the till.
enum TCntInputType { cipNone, cipEAN };

inline constexpr int cEANReaderCount = 10;

class TPLUEAN : public TWObjectXMLLT
{
public:
    TPLUEAN(ObjectRef aSender, bool aUseLocalTables);

    // EANcode becomes the identifier, valstrcast2 the value text, value its number; False with
    // fErrCode for a refused code. A code no type knows stays as it is (True).
    bool ProcessPLUIDEx(QString &EANcode, QString &valstrcast2, long double &value, TEANTyp &eantyp,
                        int32_t &fErrCode, QString &eanopts) const;
    bool ProcessPLUIDPLU(QString &EANcode, long double &value, TEANTyp &eantyp,
                         int32_t &fErrCode) const;
    bool ProcessPLUIDALL(QString &EANcode, QString &valstrcast2, TEANTyp &eantyp,
                         int32_t &fErrCode) const;
    bool GetPLUIDFromPLUEANCcode(QString &EANcode, int32_t &fErrCode) const;
    // The weight as a count text or the price as an amount text, for the till's item line.
    bool ProcessPLUIDPLUUpdateData(QString &EANcode, QString &countoverride, QString &priceoverride,
                                   TEANTyp &eantyp, int32_t &fErrCode,
                                   TCntInputType &aCntInput) const;

    QString GetEANI001id(QStringView EANcode) const;
    static int GetCodeLenForTest(QStringView EANcode);
    QString GetEANPar(QStringView eani001, QStringView fparid) const;
    int GetEANParI(QStringView eani001, QStringView fparid, int fDefValue) const;
    // Track data of a magnetic-stripe reader to the code that is decoded ("MSR" + n + data).
    bool ProcessMSRAndGetMSREAN(QStringView hidstr, QString &msrean) const;
    // "MSR" and "STD" entries for the enabled login types.
    void FillUserHWReaders(TStringListQZ &strings) const;

    QString EANMainTYPI001ID() const { return fEANMainTYPI001ID; }

    void InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts) override;
    void Clear() override;

private:
    // 1 found (index, length of an "MSR" prefix), 0 refused (fErrCode), -1 no type.
    int FindEANType(QStringView code, int &index, int &msrLen, int32_t &fErrCode) const;
    bool TestEANType(int index, QStringView code, int32_t &fErrCode) const;
    bool HasOpt(int index, QStringView opt) const;

    int fEANMainTypIndex = -1;
    QString fEANMainTYPI001ID;
    bool fEANMainTypEnabled = false;
};
