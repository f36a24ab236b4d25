// Login and logout of the server session: the login record in the session's login style, the
// user's data after login, and the logout.
#pragma once

#include "kelvo/server/appmodulebase.h"

#include <QString>

class TAppLogin
{
public:
    explicit TAppLogin(TAppModuleBase &Session);
    TAppLogin(const TAppLogin &) = delete;
    TAppLogin &operator=(const TAppLogin &) = delete;

    bool XLoginUserPass(const QString &userpass, const QString &HWCode, QString &logerrmsg);
    bool XLoginUserHash(const QString &userpassHash, const QString &HWCodeHash, QString &logerrmsg,
                        TUserLogOpts aUserLogOpts, const QString &aOverrideName);
    bool XLogoutUser();

private:
    // Sends USERLOGIN with the login data (not logged: they carry the password or its hash).
    [[nodiscard]] bool LoginUser(const QString &PassHash, const QString &HWCodeHash,
                                 const QString &LoginData, QString &logerrmsg,
                                 TUserLogOpts aUserLogOpts);

    TAppModuleBase &m_session;
};
