// The operators (users) of the POS system, the PRC table: names for display, the salted
// password hashes that the login compares, and the operator of a password or card hash.
#pragma once

#include "kelvo/server/appmodulebase.h"
#include "kelvo/tables/wobjectxml.h"

#include <QString>
#include <QStringView>

class TWPrc : public TWObjectXMLLT
{
public:
    TWPrc(ObjectRef aSender, bool aUseLocalTables);

    QString GetUserName(QStringView id, QStringView fDefText, bool includeID) const;
    // With fAllowSuperUser the super-user's id gives today's code (built, never stored).
    QString GetUserPass(QStringView id, bool fAllowSuperUser) const;
    int32_t GetMaxUserID() const;
    QString GetUserInfo(QStringView userid, TUserInfo itype, bool fJustData,
                        bool fEncodeXmlEnt) const;
    QString GetUserIxPassHash(int index) const;
    QString GetUserIDPassHash(QStringView userid) const;
    [[nodiscard]] bool GetUserIDForPassHash(QStringView passhash, QStringView hwcodehash,
                                            QString &userid, QString &username) const;
};
