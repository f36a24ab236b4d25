// Message texts with "%#" and "~" references. Input: messages (one a line: id|template|data|
// alternative template) \0 a template or message id \0 caller data. Preparing and joining end
// within libFuzzer's time and memory limits whatever the references do, and the prepared table
// reads back from its reload text as it was.
#include "fuzzsupport.h"

#include "kelvo/tables/wmessages.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct FuzzMessages : TWMessages
{
    FuzzMessages() : TWMessages(nullptr, false) { WMessageOptions = wmoSkipInitCTXTOnReload; }
    using TWObjectBase::SetDataLoaded;
};

void addMessages(FuzzMessages &t, const QString &lines)
{
    int count = 0;
    for (const QString &line : lines.split(u'\n')) {
        if (++count > 64)
            break;
        const QStringList f = line.split(u'|');
        if (f[0].isEmpty())
            continue;
        auto item = std::make_unique<TWMessageData>();
        item->I001_ID = f[0];
        item->I002_msg = f.value(1);
        item->I003_data = f.value(2);
        item->I007_msgsel = f.value(3);
        t.WmsLst().AddID(f[0], std::move(item));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool once = [] {
        fuzz::isolate();
        return true;
    }();
    (void)once;
    const QStringList parts = fuzz::partsOf(data, size, 3);

    FuzzMessages t;
    addMessages(t, parts[0]);
    t.SetDataLoaded(true, idaAfterReLoad, {});
    for (int i = 0; i < t.WmsLst().Count() && i < 8; ++i) {
        const QString id = t.WmsLst().getItemKey(i);
        (void)t.XGetMsg3(id, parts[2], false);
        (void)t.XGetMsg3(id, parts[2], true);
    }
    (void)t.GetOrJoin(parts[1], parts[2], false, u"-", true);
    QString text = parts[1];
    t.ReplaceStaticCTXT(text);

    const QString reload = t.ReloadData();
    FuzzMessages back;
    back.SetReloadData(reload);
    fuzz::require(back.DataLoaded(), "the reload text of a loaded table loads");
    fuzz::require(back.WmsLst().ItemsData() == t.WmsLst().ItemsData(),
                  "the messages read back from the reload text as they were");
    return 0;
}
