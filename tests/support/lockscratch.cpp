// Every test program points the instance guard's lock files and shared memory blocks
// (TESSMAR_LOCK_DIR) and the temporary folder (TMPDIR) at a scratch folder of its own for its
// whole life, so that neither it nor the programs it starts (and kills) leave anything in
// /run/lock, /dev/shm or /tmp. A folder named by
// the caller (a test program started by a test) is kept. The folder is open to every user, as
// /run/lock is, for the runs as an unprivileged user; it goes when the program ends. It lies in
// TMPDIR unless that user cannot reach TMPDIR (a private per-user temporary folder): then in
// the first shared temporary folder that it can reach. The user's
// runtime folder (XDG_RUNTIME_DIR: the log-control socket) lies in it too. A test program killed
// by its time limit or a crash cannot remove its folder: the next test program collects the
// folders whose owner (its process id and start time, in the folder) is gone.
#include "support/unluckyrun.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kFolderPrefix = "tessmar-locks-";
constexpr const char *kOwnerFile = "owner";

// The start time of the process (field 22 of its stat line), empty when it is gone.
std::string processStart(const std::string &Pid)
{
    std::ifstream stat("/proc/" + Pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return {};
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::size_t at = close + 2;
    // Field 3 (the state) starts after ") "; the start time is field 22.
    for (int field = 3; field < 22 && at != std::string::npos; ++field)
        at = line.find(' ', at) + 1;
    if (at == 0 || at == std::string::npos)
        return {};
    return line.substr(at, line.find(' ', at) - at);
}

void removeTree(const std::string &Folder)
{
    ::nftw(
        Folder.c_str(),
        [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// Removes the scratch folders in Parent whose test program is gone. A folder without its owner
// file is one being made, or left by a program killed at that moment: it goes once it is a
// day old.
void collectLeftFolders(const std::string &Parent)
{
    DIR *dir = ::opendir(Parent.c_str());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kFolderPrefix, std::strlen(kFolderPrefix)) != 0)
            continue;
        const std::string folder = Parent + '/' + entry->d_name;
        struct stat st
        {
        };
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        std::ifstream owner(folder + '/' + kOwnerFile);
        std::string pid;
        std::string start;
        if (owner >> pid >> start) {
            if (processStart(pid) != start)
                removeTree(folder);
        } else if (st.st_mtime + 86400 < ::time(nullptr)) {
            removeTree(folder);
        }
    }
    ::closedir(dir);
}

// The folder to make the scratch folder in: Preferred, unless the test program runs as root and
// the unprivileged user cannot search the way to it; then the first shared temporary folder that
// the user can search and we can write.
std::string reachableParent(const std::string &Preferred)
{
    if (::geteuid() != 0)
        return Preferred;
    for (const std::string &candidate :
         {Preferred, std::string("/tmp"), std::string("/var/tmp"), std::string("/dev/shm")}) {
        if (::access(candidate.c_str(), W_OK | X_OK) == 0 &&
            userMayAccess(kUnprivilegedUser, candidate.c_str(), X_OK))
            return candidate;
    }
    ::fprintf(stderr,
              "tessmar test: user %u can reach no temporary folder; the tests that run as that "
              "user cannot\n",
              unsigned(kUnprivilegedUser));
    return Preferred;
}

class LockScratch
{
public:
    LockScratch()
    {
        // A program that executes itself again (under a wrapper) keeps its pid and its folder.
        const char *given = std::getenv("TESSMAR_LOCK_DIR");
        const char *owner = std::getenv(kOwnerVariable);
        if (given && *given) {
            if (owner && std::to_string(::getpid()) == owner) {
                m_folder = given;
                m_owner = ::getpid();
            }
            return;
        }
        const char *tmp = std::getenv("TMPDIR");
        const std::string parent = reachableParent(tmp && *tmp ? tmp : "/tmp");
        collectLeftFolders(parent);
        std::string pattern = parent + '/' + kFolderPrefix + "XXXXXX";
        if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 01777) != 0) {
            ::perror("tessmar test: no scratch lock folder");
            std::_Exit(1);
        }
        m_folder = pattern;
        m_owner = ::getpid();
        const std::string self = std::to_string(m_owner);
        std::ofstream(m_folder + '/' + kOwnerFile) << self << ' ' << processStart(self) << '\n';
        // The temporary folder too: the private folders of runs that a test kills, and the
        // tests' own scratch folders, go with the program.
        const std::string temp = m_folder + "/tmp";
        if (::mkdir(temp.c_str(), 0700) != 0 || ::chmod(temp.c_str(), 01777) != 0) {
            ::perror("tessmar test: no scratch temporary folder");
            std::_Exit(1);
        }
        // The runtime folder is the user's own, as the system makes it.
        const std::string runtime = m_folder + "/run";
        if (::mkdir(runtime.c_str(), 0700) != 0) {
            ::perror("tessmar test: no scratch runtime folder");
            std::_Exit(1);
        }
        ::setenv("TMPDIR", temp.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("TESSMAR_LOCK_DIR", m_folder.c_str(), 1);
        ::setenv(kOwnerVariable, std::to_string(m_owner).c_str(), 1);
    }
    ~LockScratch()
    {
        // A forked child that ends normally leaves the folder to its parent.
        if (m_folder.empty() || ::getpid() != m_owner)
            return;
        removeTree(m_folder);
    }
    LockScratch(const LockScratch &) = delete;
    LockScratch &operator=(const LockScratch &) = delete;

private:
    static constexpr const char *kOwnerVariable = "TESSMAR_TEST_LOCK_DIR_OWNER";
    std::string m_folder;
    pid_t m_owner = 0;
};

// Before anything else of the program: the guard may be taken by any test's setup.
__attribute__((init_priority(101))) LockScratch g_lockScratch;

} // namespace
