#include "kelvo/tables/wprnctxt.h"

#include "framework/devices/prnctxttext.h"
#include "kelvo/tables/wmsgcontext.h"

void InstallPrnCtxtLookup()
{
    // The four printing texts hold their defaults from the start.
    SetPrnCtxtLookup([](QStringView Id, QStringView) { return CtxtText(Id); });
}
