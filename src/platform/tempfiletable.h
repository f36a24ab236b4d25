// The temporary files a run has made and not yet renamed or removed, in a fixed table that the
// stop's safety net reads from its own thread without a lock or the allocator: a process the
// net ends leaves none of them behind.
#pragma once

#include <QByteArray>

// Notes a temporary file for its life: noted at construction, dropped at destruction or by
// release() once the file has been renamed or removed (drop it after that step, so that no
// moment leaves the file unnoted). A full table or a name too long notes nothing; the file
// then stays where only the run itself removes it.
class RegisteredTempFile
{
public:
    explicit RegisteredTempFile(const QByteArray &Path);
    ~RegisteredTempFile() { release(); }
    RegisteredTempFile(const RegisteredTempFile &) = delete;
    RegisteredTempFile &operator=(const RegisteredTempFile &) = delete;

    bool isRegistered() const { return m_slot >= 0; }
    void release();

private:
    int m_slot = -1;
};

// Removes every file the table holds now and leaves those entries to the caller, whose process
// is ending: a file dropped meanwhile by its owner is not touched twice. Async-signal-safe
// (only unlink on bytes prepared before); any thread.
void removeRegisteredTempFiles();
