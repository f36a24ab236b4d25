// Routines over an untyped link object that is the server session when it is a
// TAppModuleBase, and anything else (or nothing) otherwise.
#pragma once

#include "framework/base/appobjects.h"

#include <QString>
#include <QStringView>

#include <cstdint>

class TAppModuleBase;
class TErr;

// The session behind the link, nullptr for anything else.
TAppModuleBase *AppModuleOf(ObjectRef link);
// The session's error object; the program's global error object for anything else.
TErr *AppModuleErrLink(ObjectRef link);
// The session's SendCMDRes (server errors logged); a failed exchange leaves error 11013 (not
// connected, connection lost) or 11026 (time-out) in the session's error object. Not a
// session: an empty reply and error 11030 in the error object of AppModuleErrLink.
QString AppModuleSendCMDRes(ObjectRef link, QStringView inal, QStringView tab, QStringView par,
                            bool fUseProgressTimeout, int32_t fCustomTimeOut,
                            bool aIgnoreServerReturnedErrors);
