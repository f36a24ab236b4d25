#include "kelvo/server/applogin.h"

#include "kelvo/server/appmodulebase.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/hashing.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/srvtexts.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QChar cUS(0x1F);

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

TAppLogin::TAppLogin(TAppModuleBase &Session) : m_session(Session)
{}

bool TAppLogin::XLoginUserPass(const QString &userpass, const QString &HWCode, QString &logerrmsg)
{
    const QString passHash = SaltedPasswordHash(userpass);
    const QString hwHash = SaltedPasswordHash(HWCode);
    if (m_session.fAppLoginStyle == alsHashMD5)
        return XLoginUserHash(passHash, hwHash, logerrmsg, {}, {});
    // The older styles send the password itself, but never a built-in one.
    const QString builtInName = BuiltInUserNameOfPassword(userpass);
    const QString record =
        loginRecord(builtInName.isEmpty() ? userpass : QString(), m_session.FTCPNode,
                    m_session.ClientVersion, HWCode, builtInName);
    const QString loginData = m_session.fAppLoginStyle == alsOldEncoded
                                  ? element(u"logindata"_s, ScrambleTwinCharsKelvo(record))
                                  : element(u"rec"_s, record);
    return LoginUser(passHash, hwHash, loginData, logerrmsg, {});
}

bool TAppLogin::XLoginUserHash(const QString &userpassHash, const QString &HWCodeHash,
                               QString &logerrmsg, TUserLogOpts aUserLogOpts,
                               const QString &aOverrideName)
{
    const QString record = loginRecord(userpassHash, m_session.FTCPNode, m_session.ClientVersion,
                                       HWCodeHash, aOverrideName);
    return LoginUser(userpassHash, HWCodeHash,
                     element(u"logindata"_s, ScrambleTwinCharsKelvo(record)), logerrmsg,
                     aUserLogOpts);
}

bool TAppLogin::LoginUser(const QString &PassHash, const QString &HWCodeHash,
                          const QString &LoginData, QString &logerrmsg, TUserLogOpts)
{
    logerrmsg.clear();
    int32_t stageErr = 0;
    m_session.DoInitStage(3, 0, stageErr);
    m_session.fAppUserData->Clear();
    if (m_session.FTCPConnectBroken)
        return false;
    // The login data carry the password (or its hash): the request is not logged.
    int32_t code = 0;
    const QString reply =
        m_session.SendAndWait(SrvCmdElement(u"USERLOGIN", u"PRC", LoginData), code, cSrvPktCommand,
                              false, -1, false, false, false);
    if (m_session.fErrLink)
        m_session.fErrLink->ClearError();

    if (IsErrorReply(reply) || reply.isEmpty()) {
        QString errCode;
        static_cast<void>(ParseErrorReply(reply, errCode, logerrmsg));
        if (ErrCodeMainFromText(errCode) == cErrMainServerMessage)
            Log(&m_session, 0, logerrmsg);
        else
            Log(&m_session, ParseErrCode(errCode, cErrCodeGenericText), logerrmsg);
        return false;
    }
    QString userData;
    if (m_session.fAppLoginStyle == alsOldPassword) {
        GetXMLTagText(reply, u"rec", {}, userData);
    } else {
        QString scrambled;
        GetXMLTagText(reply, u"logindata", {}, scrambled);
        userData = UnscrambleTwinCharsKelvo(scrambled);
    }
    if (userData.size() == 2 && userData.startsWith(u'E'))
        return false;
    if (!userData.contains(u'#'))
        return false;
    const QString id = PieceGet(userData, u"#", 1);
    const QString name = PieceGet(userData, u"#", 2);
    if (id.isEmpty())
        return false;
    m_session.fAppUserData->SetUserData(id, name, PassHash, HWCodeHash);
    Log(&m_session, 0, u"Přihlášen:"_s + name + u'[' + id + u']');
    return true;
}

bool TAppLogin::XLogoutUser()
{
    bool result = true;
    if (m_session.fAppUserData->UserLoggedIn()) {
        const QString name = m_session.fAppUserData->UserName();
        Log(&m_session, 0, m_session.fAppUserData->UserLogText(u"Odhlášení:"));
        if (!m_session.FTCPConnectBroken && m_session.ServerConnected()) {
            const QString reply =
                m_session.SendCMDRes(u"USERLOGOUT", u"PRC", {}, false, -1, true, false);
            if (!IsReplyOK(reply)) {
                if (m_session.fErrLink)
                    m_session.fErrLink->AddError(&m_session, cErrCannotLogout, name, false, true);
                result = false;
            }
        } else {
            if (m_session.fErrLink)
                m_session.fErrLink->AddError(&m_session, cErrCannotLogout,
                                             name + u" - nepřipojen k serveru"_s, false, true);
            result = false;
        }
    } else {
        LogP(&m_session, 0, u"XLogout - odhlášen");
    }
    m_session.fAppUserData->Clear();
    return result;
}
