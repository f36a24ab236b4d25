#include "kelvo/server/appmodulelinks.h"

#include "framework/base/errorobject.h"
#include "kelvo/server/appmodulebase.h"

namespace {
constexpr int32_t cErrNoSession = 11030;
} // namespace

TAppModuleBase *AppModuleOf(ObjectRef link)
{
    return const_cast<TAppModuleBase *>(dynamic_cast<const TAppModuleBase *>(link.object()));
}

TErr *AppModuleErrLink(ObjectRef link)
{
    if (TAppModuleBase *session = AppModuleOf(link))
        return session->ErrLink();
    return GlobalErr();
}

QString AppModuleSendCMDRes(ObjectRef link, QStringView inal, QStringView tab, QStringView par,
                            bool fUseProgressTimeout, int32_t fCustomTimeOut,
                            bool aIgnoreServerReturnedErrors)
{
    TAppModuleBase *session = AppModuleOf(link);
    if (!session) {
        if (TErr *err = AppModuleErrLink(link))
            err->AddError(cErrNoSession, u"", false, true);
        return {};
    }
    int32_t code = 0;
    const QString reply = session->SendCMDResEx(inal, tab, par, code, fUseProgressTimeout,
                                                fCustomTimeOut, true, aIgnoreServerReturnedErrors);
    // Callers of this routine learn of a failed exchange from the error object; the exchange
    // itself leaves some of its failures there only as the reply text.
    TErr *err = session->ErrLink();
    if (!err)
        return reply;
    if (code == cErrNotConnected && err->XLastError() != cErrNotConnected)
        err->AddError(session, cErrNotConnected, session->IPAddress(), false, true);
    else if (code == cWaitTimedOut && err->XLastError() != cErrServerTimeout)
        err->AddError(session, cErrServerTimeout, u"", false, true);
    return reply;
}
