// The whole program running a one-line local command file headless (no display, so no widget
// platform starts), beside the start of python3 -c pass and tclsh on an empty script.
#include "benchtable.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp as the child's environment, so what main changes with setenv and unsetenv
// reaches each program it starts.
extern char **environ;

namespace {

std::string selfDir()
{
    // readlink writes no terminating zero, so the path is cut by the returned length. On failure n
    // is -1 and the result is an empty string.
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/'));
}

// Runs the program and waits for it; false when it could not start or did not exit with 0.
bool runQuiet(const std::vector<std::string> &Args)
{
    std::vector<char *> argv;
    // The pointers borrow the text of Args, which outlives the spawn. The closing nullptr ends the
    // list, as exec requires.
    for (const std::string &a : Args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are redirected in the child only; this program's own output stays as it
    // was.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // A name without a slash, such as python3, is looked up in PATH.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void writeText(const std::string &Path, const char *Text)
{
    if (FILE *f = std::fopen(Path.c_str(), "wb")) {
        std::fputs(Text, f);
        std::fclose(f);
    }
}

} // namespace

int main()
{
    char scratch[] = "/tmp/tessmar-bench-XXXXXX";
    if (!mkdtemp(scratch))
        return 1;
    const std::string dir = scratch;
    writeText(dir + "/Tessmar.tsc", "@x=1\r\n");
    writeText(dir + "/empty.tcl", "");
    // The environment has to be complete before the first runQuiet, since each child gets it as it
    // stands at its start.
    setenv("TESSMAR_APPDIR", dir.c_str(), 1);
    setenv("KELVO_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string tessmar = selfDir() + "/../tessmar";
    const int runs = 40;

    // One untimed run first, so that loading the program from a cold disk cache does not count in
    // the figures.
    bool ok = runQuiet({tessmar});
    const auto [project, python] = benchtable::interleaved(
        runs, [&] { ok = runQuiet({tessmar}) && ok; },
        [] {
            runQuiet({"python3", "-c", "pass"});
        });
    if (!ok)
        std::fprintf(stderr, "tessmar did not run cleanly\n");
    benchtable::row("one-line command file vs python3 -c pass", project * 1000, python * 1000, "ms",
                    "<= 0.6");
    // This run tells whether tclsh can be started and also warms it up before the timed runs.
    if (runQuiet({"tclsh", dir + "/empty.tcl"})) {
        const auto [project2, tcl] = benchtable::interleaved(
            runs, [&] { runQuiet({tessmar}); },
            [&] {
                runQuiet({"tclsh", dir + "/empty.tcl"});
            });
        benchtable::row("one-line command file vs tclsh empty script", project2 * 1000, tcl * 1000,
                        "ms", "-");
    } else {
        std::printf("tclsh not found: its row is left out\n");
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return ok ? 0 : 1;
}
