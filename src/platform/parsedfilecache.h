// Settings files read through readLockedFile (lockedfile.h) and parsed once for each state of
// the file (fileChangeStamp): a file that has not changed is not read again.
#pragma once

#include "platform/lockedfile.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cerrno>
#include <functional>
#include <mutex>

template <typename Parsed> class ParsedFileCache
{
public:
    // FileName parsed by Parse as it is now. While a writer keeps the file past the limit, what
    // was last read of it stands; one that cannot be read gives Parse of no bytes and is tried
    // again next time, as is a missing one (Exists, when given, false). ReadError, when given,
    // gets why a file that is there gave no bytes (errno), else 0.
    Parsed load(const QString &FileName, const std::function<Parsed(const QByteArray &)> &Parse,
                bool *Exists = nullptr, int *ReadError = nullptr)
    {
        if (ReadError)
            *ReadError = 0;
        const QByteArray stamp = fileChangeStamp(FileName);
        if (!stamp.isEmpty()) {
            std::lock_guard guard(m_mutex);
            const auto it = m_cache.constFind(FileName);
            if (it != m_cache.cend() && it->stamp == stamp) {
                if (Exists)
                    *Exists = true;
                return it->parsed;
            }
        }
        LockedFileState state;
        const bool read = readLockedFile(FileName, state);
        const int readError = errno;
        if (Exists)
            *Exists = state.exists;
        if (!read && state.exists && readError == EWOULDBLOCK) {
            std::lock_guard guard(m_mutex);
            const auto it = m_cache.constFind(FileName);
            if (it != m_cache.cend())
                return it->parsed;
        }
        if (ReadError && !read && state.exists)
            *ReadError = readError != 0 ? readError : EIO;
        Parsed parsed = Parse(state.bytes);
        // The stamp taken before the read: a change in between only costs a second parse.
        if (read && !stamp.isEmpty()) {
            std::lock_guard guard(m_mutex);
            if (m_cache.size() >= kFilesKept)
                m_cache.clear();
            m_cache.insert(FileName, {stamp, parsed});
        }
        return parsed;
    }

private:
    static constexpr qsizetype kFilesKept = 64;
    struct Entry
    {
        QByteArray stamp;
        Parsed parsed;
    };
    std::mutex m_mutex;
    QHash<QString, Entry> m_cache;
};
