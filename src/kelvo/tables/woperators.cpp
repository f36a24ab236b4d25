/*
 * Answers questions about operators from the rows of the PRC table: display names, passwords,
 * their hashes, and which operator a hash belongs to. Fields are read by code, with I002 as the
 * name, I003 as the password and I007 as the card code. The super-user is treated apart from the
 * rows: its id comes from SuperUserSettings, and the login search skips a row with that id.
 */
#include "kelvo/tables/woperators.h"

#include "framework/formats/xmlentities.h"
#include "framework/text/generalutils.h"
#include "framework/text/hashing.h"
#include "kelvo/server/appuserdata.h"

using namespace Qt::StringLiterals;

TWPrc::TWPrc(ObjectRef aSender, bool aUseLocalTables) : TWObjectXMLLT(aSender, aUseLocalTables)
{
    fReloadDataType = rdtWPrc;
    ReloadSet().InitReload(u"PRC", u"I001", {}, {});
    ReloadSet().SetHWID_DBID(u"I007");
}

QString TWPrc::GetUserName(QStringView id, QStringView fDefText, bool includeID) const
{
    QString name = XGetField(id, u"I002", {});
    if (name.isEmpty())
        name = fDefText.toString();
    // With no name and no default, id 5 gives " [5]", which the final trim turns into "[5]".
    if (includeID)
        name += u" ["_s + id.toString() + u']';
    return name.trimmed();
}

QString TWPrc::GetUserPass(QStringView id, bool fAllowSuperUser) const
{
    if (fAllowSuperUser && id == SuperUserSettings().UserID)
        return BuildDailySuperUserCode();
    return XGetField(id, u"I003", {});
}

int32_t TWPrc::GetMaxUserID() const
{
    int32_t result = -1;
    for (int i = 0; i < XCount(); ++i) {
        bool ok = false;
        const int32_t n = XGet_ID_FromIndex(i).trimmed().toInt(&ok);
        // An id that is not a number counts as -1, so ids 3, A7 and 12 give 12, and a table
        // without numeric ids gives -1.
        result = std::max(result, ok ? n : -1);
    }
    return result;
}

QString TWPrc::GetUserInfo(QStringView userid, TUserInfo itype, bool fJustData,
                           bool fEncodeXmlEnt) const
{
    const int i = XGet_Index_FromID(userid);
    if (i < 0)
        return fJustData ? QString() : u"ERR"_s;
    const QString id = userid.toString();
    const QString name = XGetFieldByIndex(i, u"I002", {});
    QString text;
    switch (itype) {
    case uiXML:
        text = XGetByIndex(i, {});
        break;
    case uiUserName:
        text = name;
        break;
    case uiUserNamewID:
        text = name + u" ["_s + id + u']';
        break;
    case uiUserIDWName:
        text = u'[' + id + u"] "_s + name;
        break;
    }
    // Only the text is encoded, not the OK# prefix added below. An itype outside the switch leaves
    // the text empty.
    if (fEncodeXmlEnt)
        text = EncodeXMLMarkup(text);
    return fJustData ? text : u"OK#"_s + text;
}

QString TWPrc::GetUserIxPassHash(int index) const
{
    return SaltedPasswordHash(XGetFieldByIndex(index, u"I003", {}));
}

QString TWPrc::GetUserIDPassHash(QStringView userid) const
{
    const int i = XGet_Index_FromID(userid);
    return i < 0 ? QString() : GetUserIxPassHash(i);
}

// The first matching row wins, so of two operators with the same password the one earlier in the
// table is returned. On false, userid and username keep the caller's values.
bool TWPrc::GetUserIDForPassHash(QStringView passhash, QStringView hwcodehash, QString &userid,
                                 QString &username) const
{
    if (passhash.isEmpty() && hwcodehash.isEmpty())
        return false;
    QString builtInName;
    int32_t level = 0;
    if (CheckBuiltInUser(passhash, level, builtInName)) {
        userid = SuperUserSettings().UserID;
        username = builtInName;
        return true;
    }
    const QString superId = SuperUserSettings().UserID;
    for (int i = 0; i < XCount(); ++i) {
        if (XGet_ID_FromIndex(i) == superId)
            continue;
        const QString p = GetUserIxPassHash(i);
        // Without a card hash, passhash may fit either the password or the card code, so a card
        // code given as the password also finds its operator. The isEmpty tests keep an empty hash
        // from matching.
        const QString h = SaltedPasswordHash(XGetFieldByIndex(i, u"I007", {}));
        // With a card hash given the card must match, and a given password as well.
        const bool match =
            hwcodehash.isEmpty()
                ? (!p.isEmpty() && p == passhash) || (!h.isEmpty() && h == passhash)
                : !h.isEmpty() && h == hwcodehash && (passhash.isEmpty() || p == passhash);
        if (!match)
            continue;
        userid = XGet_ID_FromIndex(i);
        username = XGetFieldByIndex(i, u"I002", {});
        return true;
    }
    return false;
}
