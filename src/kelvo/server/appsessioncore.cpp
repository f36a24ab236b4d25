/*
 * Builds the core that the session's parts work through: it keeps references to the caller's
 * objects and strings, which must therefore outlive it, and owns the packet builder and the
 * socket.
 */
#include "kelvo/server/appsessioncore.h"

#include "framework/base/appobjects.h"
#include "framework/net/tcpclient.h"
#include "kelvo/server/srvcombase.h"

TAppSessionCore::TAppSessionCore(TObjectErrLink &aOwner, TAppSessionState &aState,
                                 const TClientDef &aClientDef, const QString &aNode,
                                 const QString &aAddress, TClientType aClientType)
    : Owner(aOwner), State(aState), ClientDef(aClientDef), Node(aNode), Address(aAddress),
      ClientType(aClientType), fSrvComBase(std::make_unique<TSrvComBase>()),
      tcpClient(std::make_unique<TTCPClientQZ>())
{}

// Defaulted here because the unique_ptr members need the complete types, which the header only
// declares forward.
TAppSessionCore::~TAppSessionCore() = default;

bool TAppSessionCore::Connected() const
{
    return tcpClient && IsObjectAlive(tcpClient.get()) && tcpClient->Connected();
}
