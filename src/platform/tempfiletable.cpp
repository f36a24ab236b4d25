#include "platform/tempfiletable.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Free, being filled by its owner, ready (the name is whole), or taken by the remover (for
// good: the process is ending).
enum SlotState : int { kFree, kFilling, kReady, kRemoving };

struct Slot
{
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
    char putBack[PATH_MAX] = {}; // empty: removed
};

static_assert(std::atomic<int>::is_always_lock_free);

// More than the run ever has at once: each copy, move or merge holds one or two.
constexpr int kSlotCount = 64;
Slot slots[kSlotCount];

} // namespace

namespace {

bool fitsSlot(const QByteArray &Path)
{
    return Path.size() < PATH_MAX && !Path.contains('\0');
}

} // namespace

RegisteredTempFile::RegisteredTempFile(const QByteArray &Path) : RegisteredTempFile(Path, {})
{}

RegisteredTempFile::RegisteredTempFile(const QByteArray &Path, const QByteArray &PutBackAs)
{
    if (Path.isEmpty() || !fitsSlot(Path) || !fitsSlot(PutBackAs))
        return;
    for (int i = 0; i < kSlotCount; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
            continue;
        std::memcpy(slots[i].path, Path.constData(), std::size_t(Path.size()));
        slots[i].path[Path.size()] = 0;
        std::memcpy(slots[i].putBack, PutBackAs.constData(), std::size_t(PutBackAs.size()));
        slots[i].putBack[PutBackAs.size()] = 0;
        slots[i].state.store(kReady, std::memory_order_release);
        m_slot = i;
        return;
    }
}

void RegisteredTempFile::release()
{
    if (m_slot < 0)
        return;
    // The remover may have taken it: then the slot stays its own.
    int expected = kReady;
    slots[m_slot].state.compare_exchange_strong(expected, kFree, std::memory_order_release);
    m_slot = -1;
}

void removeRegisteredTempFiles()
{
    for (Slot &slot : slots) {
        int expected = kReady;
        if (!slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire))
            continue;
        if (slot.putBack[0] != 0)
            (void)::rename(slot.path, slot.putBack);
        else
            (void)::unlink(slot.path);
    }
}
