// The reload text of the tables as a server sends it. Input: the reply text. Reading it always
// ends (any character moves the readers on), and a table that loads writes a reload text that
// reads back to the same text.
#include "fuzzsupport.h"

#include "kelvo/tables/wgconfig.h"
#include "kelvo/tables/wmacros.h"
#include "kelvo/tables/wmessages.h"
#include "kelvo/tables/wpermits.h"

#include <memory>

namespace {

template <typename Table, typename... Args> void roundTrip(const QString &reply, Args... args)
{
    Table t(nullptr, args...);
    t.SetReloadData(reply);
    if (!t.DataLoaded())
        return;
    const QString written = t.ReloadData();
    Table back(nullptr, args...);
    back.SetReloadData(written);
    fuzz::require(back.DataLoaded(), "a written reload text loads");
    fuzz::require(back.ReloadData() == written, "a written reload text reads back the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool once = [] {
        fuzz::isolate();
        return true;
    }();
    (void)once;
    const QString reply = fuzz::textOf(data, size);
    roundTrip<TWGConfig>(reply);
    roundTrip<TWMacro>(reply);
    roundTrip<TWPermits>(reply);
    roundTrip<TWMessages>(reply, false);
    return 0;
}
