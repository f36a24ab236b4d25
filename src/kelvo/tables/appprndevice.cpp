/*
 * Holds the process-wide factory pointer behind PrnDevices; it stays null until one is set.
 */
#include "kelvo/tables/appprndevice.h"

namespace {

TAppPrnDeviceFactory appPrnDeviceFactoryHook = nullptr;

} // namespace

void SetAppPrnDeviceFactory(TAppPrnDeviceFactory Factory)
{
    appPrnDeviceFactoryHook = Factory;
}

TAppPrnDeviceFactory AppPrnDeviceFactory()
{
    return appPrnDeviceFactoryHook;
}
