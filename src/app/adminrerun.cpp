/*
 * Builds a pkexec command line from the program's own path and arguments, then replaces the
 * running process with it. Whether a re-run is needed is decided only by the user id passed in,
 * while the environment is read directly. The strings end as a C argument array for execvp.
 */
#include "app/adminrerun.h"

#include "platform/paths.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

std::optional<QStringList> AdminRerunCommand(unsigned EffectiveUid, const QString &Exe,
                                             const QStringList &Args)
{
    if (EffectiveUid == 0)
        return std::nullopt;
    QStringList command{u"pkexec"_s};
    QStringList env;
    for (const char *name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                             "TESSMAR_APPDIR", "KELVO_REGISTRY_DIR"}) {
        // A variable that is set but empty still goes along, as "NAME=". With only DISPLAY=:0 set,
        // the command is pkexec /usr/bin/env DISPLAY=:0, the program, then its arguments.
        if (qEnvironmentVariableIsSet(name))
            env << QString::fromLatin1(name) + u'=' + qEnvironmentVariable(name);
    }
    if (!env.isEmpty())
        command << u"/usr/bin/env"_s << env;
    command << QFileInfo(Exe).absoluteFilePath() << Args;
    return command;
}

bool RerunAsAdminIfNeeded(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString self = QFileInfo(runningProgramFile()).canonicalFilePath();
    const auto command = AdminRerunCommand(geteuid(), self, args);
    if (!command)
        return true;
    // Never a file that the current folder happens to hold under the program's name.
    if (self.isEmpty()) {
        std::fprintf(stderr, "pkexec: the program's own file was not found\n");
        return false;
    }
    std::vector<QByteArray> bytes;
    for (const QString &part : *command)
        bytes.push_back(part.toLocal8Bit());
    // These pointers reach into bytes, which must stay alive and unchanged until execvp.
    std::vector<char *> raw;
    for (QByteArray &b : bytes)
        raw.push_back(b.data());
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    std::fprintf(stderr, "pkexec: %s\n", std::strerror(errno));
    return false;
}
