// Folder backup: a folder of mixed files (about 1 GB: random and text-like files of several
// sizes, in sub-folders) packed by MakeBackup7z, beside `7zz a` run directly on the folder with
// the same compression settings. TESSMAR_BENCH_ARCHIVE_MB sets another size.
#include "benchtable.h"
#include "framework/base/errorobject.h"
#include "framework/services/archive7z.h"
#include "platform/sevenzip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 3;

// Half random bytes (incompressible), half repeated text lines (compressible).
void fillFolder(const QString &dir, qint64 totalBytes)
{
    // The fixed seed makes each run of the benchmark pack the same random bytes, so figures from
    // different days can be compared.
    QRandomGenerator rng(7);
    const qint64 sizes[] = {4096, 65536, 1 << 20, 16 << 20};
    qint64 written = 0;
    // Sizes rotate by i, so four files add 4096 + 65536 + 1 MiB + 16 MiB = 17,895,424 bytes. The
    // total is tested only between files, so the folder may end up almost 16 MiB over totalBytes.
    // Odd i picks 65536 or 16 MiB: the random .bin files are half of the files but about 94% of
    // the bytes.
    for (int i = 0; written < totalBytes; ++i) {
        const qint64 size = sizes[i % 4];
        // 16 is a multiple of the four sizes, so each sub-folder holds files of one size: d0 gets
        // 4096-byte files, d3 the 16 MiB ones.
        const QString sub = dir + u"/d"_s + QString::number(i % 16);
        QDir().mkpath(sub);
        QFile f(sub + u"/f"_s + QString::number(i) + (i % 2 ? u".bin"_s : u".log"_s));
        if (!f.open(QIODevice::WriteOnly))
            return;
        QByteArray data(size, Qt::Uninitialized);
        if (i % 2) {
            // fillRange counts 32-bit words, not bytes. Each size above divides by 4, so no
            // uninitialized tail is left.
            rng.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
        } else {
            const QByteArray line = "20261214 072043 123 0 Pokladna: uzávěrka " +
                                    QByteArray::number(i) + " položek\r\n";
            for (qint64 p = 0; p < size; ++p)
                data[p] = line[p % line.size()];
        }
        f.write(data);
        written += size;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // An unset, non-numeric, zero or negative value falls back to 1024, which the shift below
    // turns into 1,073,741,824 bytes.
    const qint64 mb = qEnvironmentVariableIntValue("TESSMAR_BENCH_ARCHIVE_MB") > 0
                          ? qEnvironmentVariableIntValue("TESSMAR_BENCH_ARCHIVE_MB")
                          : 1024;
    QTemporaryDir work;
    const QString folder = work.filePath(u"data"_s);
    fillFolder(folder, mb << 20);
    const QString ours = work.filePath(u"ours.7z"_s);
    const QString peer = work.filePath(u"peer.7z"_s);
    TErr err;
    bool ok = true;
    const auto [project, direct] = benchtable::interleaved(
        kRuns,
        [&] {
            // Both sides share ok: after a failure on either one, the && skips the remaining work
            // and no row is printed.
            ok = ok && MakeBackup7z(0, &err, folder, u"*.*", ours, mbRecurseDir, cbNoInteract, {},
                                    -1, -1, u";") == 1;
        },
        [&] {
            // `7zz a` updates an archive that already exists, so the old one must go for each run
            // to pack the whole folder.
            QFile::remove(peer);
            ok = ok &&
                 runSevenZip({u"a"_s, u"-t7z"_s, u"-m0=LZMA"_s, u"-mx1"_s, u"-y"_s, peer, u"*"_s},
                             folder, 3600000)
                         .exitCode == 0;
        });
    if (!ok) {
        std::fprintf(stderr, "archive failed: %s\n", qPrintable(err.EStr()));
        return 1;
    }
    benchtable::row("7-zip backup " + std::to_string(mb) + " MB", project, direct, "s", "<= 1.1");
    return 0;
}
