// Local command lines through the whole program, run headless: a command file of string
// commands and variable assignments (flat, and the same pair in a `for` loop), beside a C loop
// that appends as many Commands.log-like lines to a file with an open, a write and a close
// each. The flat file also runs with the program log as a new user has it (every command line
// a forced line of tessmar.log) beside the log off (SimpleLog=0 in tessmar.ini, no LogToFile:
// level 0, no forced lines). A last row gives the program's peak memory against the size of a
// long command file. A whole run of 40,000 lines (each STR_UPPERCASE of its own text) stands
// beside a Python script doing the same work (locallines_peer.py).
#include "benchtable.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kLines = 100000;
constexpr int kMemoryLines = 1000000;
constexpr int kRuns = 5;
constexpr int kLogRuns = 11;
constexpr int kWholeLines = 40000;
constexpr int kWholeRuns = 11;
constexpr const char *kPair = "STR_UPPERCASE(abc1)\r\n@x=@result\r\n";

std::string selfDir()
{
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/'));
}

// Runs the program in Dir (with Args) and waits for it; false when it could not start or did
// not exit with 0. PeakKb gets the child's peak resident size.
bool runQuiet(const std::string &Program, const std::string &Dir, long *PeakKb = nullptr,
              const std::vector<std::string> &Args = {})
{
    std::vector<char *> argv{const_cast<char *>(Program.c_str())};
    for (const std::string &arg : Args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string cwd = Dir;
    pid_t pid = 0;
    std::string appDir = "TESSMAR_APPDIR=" + Dir;
    std::string reg = "KELVO_REGISTRY_DIR=" + Dir + "/registry";
    std::string config = "XDG_CONFIG_HOME=" + Dir + "/config";
    std::vector<char *> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("TESSMAR_APPDIR=", 0) == 0 || entry.rfind("KELVO_REGISTRY_DIR=", 0) == 0 ||
            entry.rfind("XDG_CONFIG_HOME=", 0) == 0)
            continue;
        env.push_back(*e);
    }
    env.push_back(appDir.data());
    env.push_back(reg.data());
    env.push_back(config.data());
    env.push_back(nullptr);
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (PeakKb)
        *PeakKb = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void writeText(const std::string &Path, const std::string &Text)
{
    if (FILE *f = std::fopen(Path.c_str(), "wb")) {
        std::fwrite(Text.data(), 1, Text.size(), f);
        std::fclose(f);
    }
}

std::string flatFile(int Lines)
{
    std::string text;
    for (int i = 0; i < Lines / 2; ++i)
        text += kPair;
    return text;
}

// The pairs with a text of their own each: STR_UPPERCASE(abc1), @x=@result, STR_UPPERCASE(abc2)...
std::string numberedFile(int Lines)
{
    std::string text;
    for (int i = 1; i <= Lines / 2; ++i)
        text += "STR_UPPERCASE(abc" + std::to_string(i) + ")\r\n@x=@result\r\n";
    return text;
}

std::string loopFile(int Lines)
{
    return "for i := 1 to " + std::to_string(Lines / 2) + " do begin\r\n" + kPair + "end\r\n";
}

// The peer: Count lines like the program's, each appended with its own open, write and close.
void appendLines(const std::string &Path, int Count)
{
    ::unlink(Path.c_str());
    for (int i = 0; i < Count; ++i) {
        const std::string line =
            i % 2 ? "CMD;00000;@x=@result;OK\r\n" : "CMD;00000;STR_UPPERCASE(abc1);OK: ABC1\r\n";
        const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            return;
        if (::write(fd, line.data(), line.size()) < 0) {
            ::close(fd);
            return;
        }
        ::close(fd);
    }
}

bool timeFile(const std::string &Figure, const std::string &Tessmar, const std::string &Dir,
              const std::string &Commands)
{
    writeText(Dir + "/Tessmar.tsc", Commands);
    bool ok = true;
    const auto [project, peer] = benchtable::interleaved(
        kRuns, [&] { ok = runQuiet(Tessmar, Dir) && ok; },
        [&] { appendLines(Dir + "/peer.log", kLines); });
    if (!ok) {
        std::fprintf(stderr, "bench_locallines: the run failed (%s)\n", Figure.c_str());
        return false;
    }
    benchtable::row(Figure, project * 1e6 / kLines, peer * 1e6 / kLines, "us/line",
                    "<= 2, <= 10 us");
    return true;
}

// A whole run (start-up included) beside the Python script that does the same work in its own
// folder; a machine without python3 leaves the row out.
bool timeWholeRun(const std::string &Tessmar, const std::string &Dir)
{
    const std::string peerDir = Dir + "/peer";
    ::mkdir(peerDir.c_str(), 0755);
    const std::string commands = numberedFile(kWholeLines);
    writeText(Dir + "/Tessmar.tsc", commands);
    writeText(peerDir + "/Tessmar.tsc", commands);
    const std::string script = TESSMAR_SOURCE_DIR "/bench/locallines_peer.py";
    if (!runQuiet("python3", peerDir, nullptr, {script, peerDir})) {
        std::printf("python3 did not run the peer script: its row is left out\n");
        return true;
    }
    bool ok = true;
    const auto [project, peer] = benchtable::interleaved(
        kWholeRuns, [&] { ok = runQuiet(Tessmar, Dir) && ok; },
        [&] {
            runQuiet("python3", peerDir, nullptr, {script, peerDir});
        });
    if (!ok) {
        std::fprintf(stderr, "bench_locallines: the run failed (whole run)\n");
        return false;
    }
    benchtable::row("local command file, 40,000 lines, whole run vs Python script", project, peer,
                    "s", "<= 0.75");
    return true;
}

// The same command file in two folders: without tessmar.ini (the default log) and with the log
// switched off. The figure is a ratio of two runs of the program: more runs than the others, and
// each run starts without the log files of the one before (not timed).
bool timeLogCost(const std::string &Tessmar, const std::string &Dir, const std::string &Commands)
{
    const std::string withLog = Dir + "/log";
    const std::string noLog = Dir + "/nolog";
    ::mkdir(withLog.c_str(), 0755);
    ::mkdir(noLog.c_str(), 0755);
    writeText(withLog + "/Tessmar.tsc", Commands);
    writeText(noLog + "/Tessmar.tsc", Commands);
    writeText(noLog + "/tessmar.ini", "[General]\r\nSimpleLog=0\r\n");
    const auto timedRun = [&](const std::string &Folder, bool &Ok) {
        std::system(("rm -rf '" + Folder + "/Data'").c_str());
        return benchtable::secondsOf([&] { Ok = runQuiet(Tessmar, Folder) && Ok; });
    };
    bool ok = true;
    std::vector<double> project, peer;
    for (int i = 0; i < kLogRuns; ++i) {
        project.push_back(timedRun(withLog, ok));
        peer.push_back(timedRun(noLog, ok));
    }
    if (!ok) {
        std::fprintf(stderr, "bench_locallines: the run failed (log cost)\n");
        return false;
    }
    benchtable::row("local command lines, flat, 100,000: default log vs log off (SimpleLog=0)",
                    benchtable::median(project) * 1e6 / kLines,
                    benchtable::median(peer) * 1e6 / kLines, "us/line", "<= 1.25");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // A smaller line count for the memory row may be given (the full one takes a while).
    const int memoryLines = argc > 1 ? std::max(2, atoi(argv[1])) : kMemoryLines;
    char scratch[] = "/tmp/tessmar-bench-XXXXXX";
    if (!mkdtemp(scratch))
        return 1;
    const std::string dir = scratch;
    const std::string tessmar = selfDir() + "/../tessmar";
    // No tessmar.ini: the settings a new user has.
    bool ok = timeFile("local command lines, flat, 100,000 vs C open/write/close loop", tessmar,
                       dir, flatFile(kLines));
    ok = timeFile("local command lines, for loop, 100,000 vs C open/write/close loop", tessmar, dir,
                  loopFile(kLines)) &&
         ok;
    ok = timeWholeRun(tessmar, dir) && ok;
    ok = timeLogCost(tessmar, dir, flatFile(kLines)) && ok;

    const std::string big = flatFile(memoryLines);
    writeText(dir + "/Tessmar.tsc", big);
    long peakKb = 0;
    ok = runQuiet(tessmar, dir, &peakKb) && ok;
    benchtable::row("peak memory, " + std::to_string(memoryLines) +
                        "-line command file vs its size",
                    peakKb / 1024.0, big.size() / 1048576.0, "MB", "<= 2 (or <= 64 MB)");
    std::system(("rm -rf '" + dir + "'").c_str());
    return ok ? 0 : 1;
}
