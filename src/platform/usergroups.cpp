#include "usergroups.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// A buffer that getpwuid_r and getgrgid_r grow until the entry fits.
template <typename Entry, typename Lookup>
bool lookUp(Lookup lookup, Entry &entry, QByteArray &buffer)
{
    buffer.resize(1024);
    for (;;) {
        Entry *result = nullptr;
        const int rc = lookup(&entry, buffer.data(), size_t(buffer.size()), &result);
        if (rc == ERANGE && buffer.size() < (1 << 20)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        return rc == 0 && result != nullptr;
    }
}

} // namespace

bool isProcessInGroup(gid_t Gid)
{
    if (::getegid() == Gid)
        return true;
    gid_t groups[NGROUPS_MAX];
    const int count = std::max(::getgroups(NGROUPS_MAX, groups), 0);
    return std::find(groups, groups + count, Gid) != groups + count;
}

bool isUserInGroup(uid_t Uid, gid_t Gid)
{
    if (Uid == ::geteuid() && isProcessInGroup(Gid))
        return true;
    struct passwd pw;
    QByteArray pwBuffer;
    const bool known = lookUp([Uid](struct passwd *e, char *b, size_t n,
                                    struct passwd **r) { return ::getpwuid_r(Uid, e, b, n, r); },
                              pw, pwBuffer);
    if (known && pw.pw_gid == Gid)
        return true;
    struct group gr;
    QByteArray grBuffer;
    if (!known || !lookUp([Gid](struct group *e, char *b, size_t n,
                                struct group **r) { return ::getgrgid_r(Gid, e, b, n, r); },
                          gr, grBuffer))
        return false;
    for (char **member = gr.gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, pw.pw_name) == 0)
            return true;
    }
    return false;
}
