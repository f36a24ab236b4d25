// The permission table: the users with the rights text of their group, the registered rights
// and their defaults, and the rights of the active user; answers whether the active user may
// run a function.
#pragma once

#include "framework/text/stringlists.h"
#include "kelvo/tables/wobjectxml.h"

#include <QFlags>
#include <QString>
#include <QStringView>

#include <functional>

enum TWPermitsReloadOpt { wprPreserveActUser = 0x1 };
Q_DECLARE_FLAGS(TWPermRelOpts, TWPermitsReloadOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TWPermRelOpts)
using TWPermitsReloadOpts = TWPermRelOpts;

enum TIsAllowOptionBase {
    iaobJustThisIgnoreParent = 0x1,
    iaobTestGroupParam = 0x2,
    iaobDefResultTrue = 0x4,
};
Q_DECLARE_FLAGS(TIsAllowOptionsBase, TIsAllowOptionBase)
Q_DECLARE_OPERATORS_FOR_FLAGS(TIsAllowOptionsBase)

class TWPermits : public TWObjectXML
{
public:
    explicit TWPermits(ObjectRef aSender);

    bool IsAllow(QStringView aFncAndPar, TIsAllowOptionsBase aIsAllowOptionsBase = {}) const;
    bool IsAllowOld(QStringView fnc, bool fJustThisIgnoreParent, bool ftestWithParams,
                    bool fDefaultResult) const;
    QString XIsAllowEx(QStringView aFncAndPar) const;
    bool XExistsInRights(QStringView fnc) const;
    QString XGetUserPermits(QStringView idUser) const;
    void XGetUserPermits(QStringView idUser, QString &text) const;

    QString ActUser() const { return FActUser; }
    void GetActUser(QString &id) const { id = FActUser; }
    void SetActUser(const QString &Value);
    bool FullRights() const { return FFullRights; }
    void SetFullRights(bool Value);

    using TWObjectXML::XSrvReload;
    void XSrvReload(TReloadMode fReloadMode, bool fShowProgress) override;
    virtual void XSrvReload(TReloadMode fReloadMode, bool fShowProgress,
                            TWPermRelOpts aWPermRelOpts);
    void Clear() override;
    void SaveReloadLines(QStringList &lines) const override;
    void LoadReloadLines(QStringList &lines) override;

    static QString UnitsSQL();
    static QString RightsSQL();

protected:
    // Whether the name decides, and how.
    bool TestRight(QStringView name, bool &result) const;

private:
    QString groupParamName(QStringView aFncAndPar) const;
    // The active or default value of the name: "+", "-", or anything else (undecided).
    QString actValue(QStringView name) const;
    [[nodiscard]] bool loadUsers();
    [[nodiscard]] bool loadRows(const QString &sql, QStringView first, QStringView second,
                                const std::function<void(const QString &, const QString &)> &row);

    TStringListQZ FUnitRights;
    TStringListQZ FActPermLst;
    TStringList FRightsList;
    TStringListQZ FDefPerms;
    QString FActUser;
    bool FFullRights = false;
};

// The operator query: every column of PRC (qualified with table, default "PRC") and the rights
// text of the operator's group as "permits"; values go in as SQL literals.
void PrcSelectSQL(QStringView table, QStringView group, QStringView code, QString &sql,
                  bool fSuperOnly);
