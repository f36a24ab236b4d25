// The rebate departments of the POS database, the REBDEP table: names, options, the credit
// bonus a sale earns, the subjects a department is limited to, and bit masks of the
// departments with the options "3" and "5" (bit = the row's position, first 64 rows).
#pragma once

#include "kelvo/tables/wobjectxml.h"

#include <QString>
#include <QStringView>

#include <cstdint>

class TWRebDep : public TWObjectXMLLT
{
public:
    TWRebDep(ObjectRef aSender, bool aUseLocalTables);

    uint64_t GastroRebDepIDBits() const { return bGastroRebDepIDBits; }
    uint64_t UrcNaslCerpRebDepIDBits() const { return bUrcNaslCerpRebDepIDBits; }

    QString GetDescr(QStringView id) const;
    QString GetOpt(QStringView id) const;
    uint64_t GetRebDepBits(QStringView rebdepopt) const;
    long double GetItemCreditBonus(QStringView plurebdep, long double fItemPrice,
                                   long double fItemCount) const;
    QString GetSubjects(QStringView rebdeps) const;
    bool CheckSubjects(QStringView rebdeps, QStringView subjectid) const;

    void InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts) override;

private:
    uint64_t bGastroRebDepIDBits = 0;
    uint64_t bUrcNaslCerpRebDepIDBits = 0;
};
