/*
 * Keeps the lookup in an atomic pointer, loaded once per call, so a concurrent SetPrnCtxtLookup
 * cannot change it between test and call.
 */
#include "framework/devices/prnctxttext.h"

#include <atomic>

namespace {

std::atomic<TPrnCtxtLookup> gPrnCtxtLookup{nullptr};

} // namespace

void SetPrnCtxtLookup(TPrnCtxtLookup Lookup)
{
    gPrnCtxtLookup.store(Lookup);
}

QString PrnCtxtText(QStringView Id, QStringView Default)
{
    if (const TPrnCtxtLookup lookup = gPrnCtxtLookup.load())
        return lookup(Id, Default);
    return Default.toString();
}
