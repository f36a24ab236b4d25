// The session's login and logout, carried out by its TAppLogin.
#include "kelvo/server/appmodulebase.h"

#include "kelvo/server/applogin.h"

// Both the result and logerrmsg come from m_login; nothing is added here.
bool TAppModuleBase::XLoginUserPass(const QString &userpass, const QString &HWCode,
                                    QString &logerrmsg)
{
    return m_login->XLoginUserPass(userpass, HWCode, logerrmsg);
}

// Works on hashes where XLoginUserPass takes the plain texts; options and overriding name are
// passed on unchanged.
bool TAppModuleBase::XLoginUserHash(const QString &userpassHash, const QString &HWCodeHash,
                                    QString &logerrmsg, TUserLogOpts aUserLogOpts,
                                    const QString &aOverrideName)
{
    return m_login->XLoginUserHash(userpassHash, HWCodeHash, logerrmsg, aUserLogOpts,
                                   aOverrideName);
}

// Logs out through the same m_login object that carried out the login.
bool TAppModuleBase::XLogoutUser()
{
    return m_login->XLogoutUser();
}
