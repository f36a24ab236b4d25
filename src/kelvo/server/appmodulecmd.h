// The session with item (PLU) and sales-unit lookups, and the result record of a lookup.
#pragma once

#include "kelvo/server/appmodulebase.h"
#include "kelvo/server/plutypes.h"

#include <QString>
#include <QStringView>

enum TGetItemDataRes { gidrOK, gidrItemNotFound, gidrError };

struct TPluData
{
    QString fsearchedid;
    QString fplurecxml;
    QString fInfoCodeText;
    TGetPluRes fGetPluRes = gprPluNotFound;

    void Clear();
    TGetItemDataRes SetFromPluCmdRes(const QString &asearchedid, const QString &cmdplures);
    QString GetPluErrText() const;
    void SetPluRes(TGetPluRes aGetPluRes, const QString &aInfoCodeText);
    void SetPluResForID(const QString &asearchedid, TGetPluRes aGetPluRes,
                        const QString &aInfoCodeText);
};

// The message of a lookup result ("Neznámá položka", ...); empty for gprOK.
QString GetPluResText(TGetPluRes Res);
// The item kind of an id by its first character: "P" for a digit, "D", "G", "V"; else empty.
QString ItemKindOfID(QStringView ID);
// The kind's name, singular or plural; no kind gives "Neznámý typ položky", or empty with
// fEmptyIfUnknown.
QString ItemKindName(QStringView Kind, bool fPlural, bool fEmptyIfUnknown);

class TAppModuleCmd : public TAppModuleBase
{
public:
    using TAppModuleBase::TAppModuleBase;

    TGetItemDataRes GetPLUEx(const QString &pluidorparams, TPluData &PluData,
                             TGetPluOpts getpluopts);
    bool GetPLU(const QString &pluidorparams, TPluData &PluData, TGetPluOpts getpluopts);
    TGetItemDataRes GetPLUXML(const QString &pluidorparams, QString &pluxml, QString &pluerr,
                              TGetPluOpts getpluopts);
    bool GetPLUExists(const QString &pluidorparams, TGetPluOpts getpluopts);
    bool GetPLUText(const QString &pluid, QString &text);
    bool GetPLUIDFromID2(const QString &pluid2, QString &pluid);
    TGetItemDataRes GetUnit(const QString &unitid, QString &unitxml);
};
