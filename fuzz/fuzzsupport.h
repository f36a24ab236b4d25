// Shared pieces of the fuzz targets: the input cut into parts, a per-process scratch folder,
// the core application some routines need, and the check that stops a run on a broken property.
#pragma once

#include "framework/base/log.h"
#include "framework/base/logengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {

using namespace Qt::StringLiterals;

// The input as bytes, without a copy.
inline QByteArrayView bytesOf(const uint8_t *data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as UTF-8 text.
inline QString textOf(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(bytesOf(data, size));
}

// The input cut at its first count - 1 NUL bytes: at most count parts, the rest of the input
// (NUL bytes and all) in the last; the caller says where missing parts go.
inline QList<QByteArray> bytePartsOf(const uint8_t *data, size_t size, int count)
{
    QList<QByteArray> parts;
    QByteArrayView rest = bytesOf(data, size);
    while (parts.size() < count - 1) {
        const qsizetype cut = rest.indexOf('\0');
        if (cut < 0)
            break;
        parts << rest.first(cut).toByteArray();
        rest = rest.sliced(cut + 1);
    }
    parts << rest.toByteArray();
    return parts;
}

// The input cut at NUL bytes into exactly count parts (missing ones empty, the rest of the input
// in the last), so that seeds stay readable: "pattern\0text\0replacement".
inline QStringList partsOf(const uint8_t *data, size_t size, int count)
{
    QStringList parts;
    for (const QByteArray &part : bytePartsOf(data, size, count))
        parts << QString::fromUtf8(part);
    while (parts.size() < count)
        parts << QString();
    return parts;
}

// A small number taken from the first character of a part (0 for an empty part).
inline int pickOf(const QString &part, int range)
{
    return part.isEmpty() ? 0 : int(part.front().unicode() % range);
}

// A folder of this process under /tmp, made on first use and removed at exit; targets reuse
// the same file names in it, so it does not grow with the runs.
inline const QString &scratchDir()
{
    static const QString dir = [] {
        const QString path = u"/tmp/tessmar-fuzz-%1"_s.arg(getpid());
        QDir().mkpath(path);
        std::atexit([] { QDir(u"/tmp/tessmar-fuzz-%1"_s.arg(getpid())).removeRecursively(); });
        return path;
    }();
    return dir;
}

// Files the code under test writes (log, settings, registry) go to the scratch folder, and the
// log writes no files at all.
inline void isolate()
{
    const QByteArray dir = scratchDir().toUtf8();
    qputenv("TESSMAR_APPDIR", dir);
    qputenv("XDG_CONFIG_HOME", dir);
    qputenv("KELVO_REGISTRY_DIR", dir);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    GlobalLog().SetLogOptions(GlobalLog().LogOptions() | loWriteToFileDisabled);
}

// The core application that timers, sockets and the event loop need.
inline void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// A property that every input must keep; a broken one stops the run with the reason.
inline void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

} // namespace fuzz
