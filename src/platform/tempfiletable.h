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
    // An old file set aside while a new one is made at PutBackAs: the net puts it back there
    // (over what was made) instead of removing it.
    RegisteredTempFile(const QByteArray &Path, const QByteArray &PutBackAs);
    ~RegisteredTempFile() { release(); }
    RegisteredTempFile(const RegisteredTempFile &) = delete;
    RegisteredTempFile &operator=(const RegisteredTempFile &) = delete;

    bool isRegistered() const { return m_slot >= 0; }
    void release();

private:
    int m_slot = -1;
};

// Removes every file the table holds now (or puts it back where it was set aside from) and
// leaves those entries to the caller, whose process is ending: a file dropped meanwhile by its
// owner is not touched twice. Async-signal-safe (only unlink and rename on bytes prepared
// before); any thread.
void removeRegisteredTempFiles();
