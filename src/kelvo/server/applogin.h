// Login and logout of the server session: the login record in the session's login style, the
// user's data after login, and the logout.
#pragma once

#include "kelvo/server/appsessioncore.h"

#include <QString>

#include <functional>

class TAppRequests;
class TAppUserData;

class TAppLogin
{
public:
    // OnBeforeLogin: the session's init stage before a login.
    TAppLogin(TAppSessionCore &Core, TAppRequests &Requests, TAppUserData &User,
              std::function<void()> OnBeforeLogin);
    TAppLogin(const TAppLogin &) = delete;
    TAppLogin &operator=(const TAppLogin &) = delete;

    bool XLoginUserPass(const QString &userpass, const QString &HWCode, QString &logerrmsg);
    bool XLoginUserHash(const QString &userpassHash, const QString &HWCodeHash, QString &logerrmsg,
                        TUserLogOpts aUserLogOpts, const QString &aOverrideName);
    bool XLogoutUser();
    bool UserLoggedIn() const;

private:
    // Sends USERLOGIN with the login data (not logged: they carry the password or its hash).
    [[nodiscard]] bool LoginUser(const QString &PassHash, const QString &HWCodeHash,
                                 const QString &LoginData, QString &logerrmsg,
                                 TUserLogOpts aUserLogOpts);

    TAppSessionCore &m_core;
    TAppRequests &m_requests;
    TAppUserData &m_user;
    std::function<void()> m_onBeforeLogin;
};
