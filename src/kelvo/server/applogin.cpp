/*
 * Logs a user in and out over the server session. Each login entry point packs the credentials,
 * node, client version and hardware code into one record and hands it to LoginUser, which makes
 * the exchange and stores the returned id and name in m_user. The login style in m_core decides
 * both how a password is sent and which element of the reply is read. The stored user is cleared
 * before a login attempt and on logout, whatever the server answers.
 */
#include "kelvo/server/applogin.h"

#include "kelvo/server/apprequests.h"
#include "kelvo/server/appuserdata.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/hashing.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/kelvoerrorcodes.h"
#include "kelvo/server/srvtexts.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar cUS(0x1F);

// Five fields with four separators between them. An empty field keeps its place, so the positions
// never shift: for a built-in password the record begins with the separator and the name stands
// last.
QString loginRecord(const QString &Pass, const QString &Node, const QString &Version,
                    const QString &HWCode, const QString &Name)
{
    return Pass + cUS + Node + cUS + Version + cUS + HWCode + cUS + Name;
}

QString element(const QString &Tag, const QString &Text)
{
    return u'<' + Tag + u'>' + Text + u"</"_s + Tag + u'>';
}

} // namespace

TAppLogin::TAppLogin(TAppSessionCore &Core, TAppRequests &Requests, TAppUserData &User,
                     std::function<void()> OnBeforeLogin)
    : m_core(Core), m_requests(Requests), m_user(User), m_onBeforeLogin(std::move(OnBeforeLogin))
{}

bool TAppLogin::XLoginUserPass(const QString &userpass, const QString &HWCode, QString &logerrmsg)
{
    // Both hashes are needed in every style: the older ones do not send them, but LoginUser keeps
    // them with the user.
    const QString passHash = SaltedPasswordHash(userpass);
    const QString hwHash = SaltedPasswordHash(HWCode);
    if (m_core.fAppLoginStyle == alsHashMD5)
        return XLoginUserHash(passHash, hwHash, logerrmsg, {}, {});
    // The older styles send the password itself, but never a built-in one.
    const QString builtInName = BuiltInUserNameOfPassword(userpass);
    const QString record = loginRecord(builtInName.isEmpty() ? userpass : QString(), m_core.Node,
                                       m_core.State.ClientVersion, HWCode, builtInName);
    const QString loginData = m_core.fAppLoginStyle == alsOldEncoded
                                  ? element(u"logindata"_s, ScrambleTwinCharsKelvo(record))
                                  : element(u"rec"_s, record);
    return LoginUser(passHash, hwHash, loginData, logerrmsg, {});
}

bool TAppLogin::XLoginUserHash(const QString &userpassHash, const QString &HWCodeHash,
                               QString &logerrmsg, TUserLogOpts aUserLogOpts,
                               const QString &aOverrideName)
{
    const QString record = loginRecord(userpassHash, m_core.Node, m_core.State.ClientVersion,
                                       HWCodeHash, aOverrideName);
    return LoginUser(userpassHash, HWCodeHash,
                     element(u"logindata"_s, ScrambleTwinCharsKelvo(record)), logerrmsg,
                     aUserLogOpts);
}

// True only when the reply carries a non-empty id. logerrmsg is filled from an error reply alone;
// the other failures leave it empty.
bool TAppLogin::LoginUser(const QString &PassHash, const QString &HWCodeHash,
                          const QString &LoginData, QString &logerrmsg, TUserLogOpts)
{
    logerrmsg.clear();
    if (m_onBeforeLogin)
        m_onBeforeLogin();
    // Cleared before the connection is checked, so a failed attempt never leaves the previous user
    // logged in.
    m_user.Clear();
    if (m_core.FTCPConnectBroken)
        return false;
    // The login data carry the password (or its hash): the request is not logged.
    int32_t code = 0;
    TSendWaitOptions quiet;
    quiet.Log = false;
    quiet.LogServerResultError = false;
    const QString reply = m_requests.SendAndWait(SrvCmdElement(u"USERLOGIN", u"PRC", LoginData),
                                                 code, cSrvPktCommand, quiet);
    // Drops what the request may have left in the error link; a refused login is reported through
    // logerrmsg and the log instead.
    if (m_core.ErrLink())
        m_core.ErrLink()->ClearError();

    if (IsErrorReply(reply) || reply.isEmpty()) {
        QString errCode;
        static_cast<void>(ParseErrorReply(reply, errCode, logerrmsg));
        // A message from the server is logged as plain text with code 0, other errors under their
        // parsed code.
        if (ErrCodeMainFromText(errCode) == cErrMainServerMessage)
            Log(&m_core.Owner, 0, logerrmsg);
        else
            Log(&m_core.Owner, ParseErrCode(errCode, cErrCodeGenericText), logerrmsg);
        return false;
    }
    QString userData;
    if (m_core.fAppLoginStyle == alsOldPassword) {
        GetXMLTagText(reply, u"rec", {}, userData);
    } else {
        QString scrambled;
        GetXMLTagText(reply, u"logindata", {}, scrambled);
        userData = UnscrambleTwinCharsKelvo(scrambled);
    }
    // Two characters starting with E are a refusal. The test comes first because "E#" would
    // otherwise pass below as id "E" with an empty name.
    if (userData.size() == 2 && userData.startsWith(u'E'))
        return false;
    if (!userData.contains(u'#'))
        return false;
    // "17#Jan" gives id "17" and name "Jan"; the name may be empty, the id may not.
    const QString id = PieceGet(userData, u"#", 1);
    const QString name = PieceGet(userData, u"#", 2);
    if (id.isEmpty())
        return false;
    m_user.SetUserData(id, name, PassHash, HWCodeHash);
    Log(&m_core.Owner, 0, u"Přihlášen:"_s + name + u'[' + id + u']');
    return true;
}

// False means the server did not confirm the logout or could not be asked; the user is cleared
// locally even then. With nobody logged in the result is True and nothing is sent.
bool TAppLogin::XLogoutUser()
{
    bool result = true;
    if (m_user.UserLoggedIn()) {
        // Read before the user is cleared at the end, as the error entries need it.
        const QString name = m_user.UserName();
        Log(&m_core.Owner, 0, m_user.UserLogText(u"Odhlášení:"));
        if (!m_core.FTCPConnectBroken && m_core.Connected()) {
            const QString reply = m_requests.SendCMDRes(u"USERLOGOUT", u"PRC", {});
            if (!IsReplyOK(reply)) {
                if (m_core.ErrLink())
                    m_core.ErrLink()->AddError(&m_core.Owner, cErrCannotLogout, name, false, true);
                result = false;
            }
        } else {
            if (m_core.ErrLink())
                m_core.ErrLink()->AddError(&m_core.Owner, cErrCannotLogout,
                                           name + u" - nepřipojen k serveru"_s, false, true);
            result = false;
        }
    } else {
        LogP(&m_core.Owner, 0, u"XLogout - odhlášen");
    }
    m_user.Clear();
    return result;
}

bool TAppLogin::UserLoggedIn() const
{
    return m_user.UserLoggedIn();
}
