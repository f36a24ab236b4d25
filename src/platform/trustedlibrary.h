// A plug-in shared object loaded by its absolute path only (never searched for, never from the
// current folder). A file or folder that others may change is refused: the file must be a
// regular file owned by the user or by root, and neither it nor its folder may be group- or
// world-writable.
#pragma once

#include <QString>

#include <memory>

class TrustedLibrary
{
public:
    // nullptr when the path is refused or the object does not load; Error says why.
    static std::unique_ptr<TrustedLibrary> load(const QString &AbsolutePath, QString &Error);
    ~TrustedLibrary();
    TrustedLibrary(const TrustedLibrary &) = delete;
    TrustedLibrary &operator=(const TrustedLibrary &) = delete;

    // The exported symbol, or nullptr.
    void *symbol(const char *Name) const;

private:
    explicit TrustedLibrary(void *Handle) : m_handle(Handle) {}
    void *m_handle;
};

// Why the file may not be loaded; empty when it may.
QString trustedLibraryRefusal(const QString &AbsolutePath);
