// Every test program points the instance guard's lock files and shared memory blocks
// (TESSMAR_LOCK_DIR) and the temporary folder (TMPDIR) at a scratch folder of its own for its
// whole life, so that neither it nor the programs it starts (and kills) leave anything in
// /run/lock, /dev/shm or /tmp. A folder named by
// the caller (a test program started by a test) is kept. The folder is open to every user, as
// /run/lock is, for the runs as an unprivileged user; it goes when the program ends.
#include <cstdlib>
#include <ftw.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessmar-locks-XXXXXX";
        if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 01777) != 0) {
            ::perror("tessmar test: no scratch lock folder");
            std::_Exit(1);
        }
        m_folder = pattern;
        m_owner = ::getpid();
        // The temporary folder too: the private folders of runs that a test kills, and the
        // tests' own scratch folders, go with the program.
        const std::string temp = m_folder + "/tmp";
        if (::mkdir(temp.c_str(), 0700) != 0 || ::chmod(temp.c_str(), 01777) != 0) {
            ::perror("tessmar test: no scratch temporary folder");
            std::_Exit(1);
        }
        ::setenv("TMPDIR", temp.c_str(), 1);
        ::setenv("TESSMAR_LOCK_DIR", m_folder.c_str(), 1);
        ::setenv(kOwnerVariable, std::to_string(m_owner).c_str(), 1);
    }
    ~LockScratch()
    {
        // A forked child that ends normally leaves the folder to its parent.
        if (m_folder.empty() || ::getpid() != m_owner)
            return;
        ::nftw(
            m_folder.c_str(),
            [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); },
            16, FTW_DEPTH | FTW_PHYS);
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
