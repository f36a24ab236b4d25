// Keeps the calling thread's last system error (errno) across work that may change it: a log
// line or an added error reads and writes files, and the caller's error stays for whoever
// reports it next.
#pragma once

#include <cerrno>

class KeepLastError
{
public:
    KeepLastError() : m_saved(errno) {}
    ~KeepLastError() { errno = m_saved; }
    KeepLastError(const KeepLastError &) = delete;
    KeepLastError &operator=(const KeepLastError &) = delete;
    // The error as it was when the scope began.
    int saved() const { return m_saved; }

private:
    int m_saved;
};
