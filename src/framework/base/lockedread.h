// Getters and setters of fields that share one lock: the field is read (a copy) or written while
// the lock is held. `return lockedRead(m_lock, fLastECod);`
#pragma once

#include <mutex>
#include <utility>

template <typename Mutex, typename T> [[nodiscard]] T lockedRead(Mutex &lock, const T &field)
{
    std::lock_guard guard(lock);
    return field;
}

template <typename Mutex, typename T, typename V> void lockedWrite(Mutex &lock, T &field, V &&value)
{
    std::lock_guard guard(lock);
    field = std::forward<V>(value);
}
