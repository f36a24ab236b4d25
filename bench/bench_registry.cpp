// One registry string write (the routine of SYS_SETREGSTRING) into a HKCU.reg whose one key
// holds 1,000 / 10,000 / 100,000 values, beside one ini write (the routine of FIL_WRITEINI) into
// an ini whose one section holds as many keys. Each write is a new value in a fresh copy of the
// file, so every run reads, changes and replaces the whole file; the rows show the curve.
#include "benchtable.h"

#include "framework/base/inifiles.h"
#include "framework/base/registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 5;

void writeBytes(const QString &Path, const QByteArray &Bytes)
{
    QFile f(Path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(Bytes);
}

QByteArray regFile(int Values)
{
    QByteArray text = "Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_CURRENT_USER\\Software\\Brantova\\Kelvo\\Tessmar]\r\n";
    for (int i = 0; i < Values; ++i)
        text += "\"Value" + QByteArray::number(i) + "\"=\"C:\\\\Data\\\\text " +
                QByteArray::number(i * 7) + "\"\r\n";
    return text + "\r\n";
}

QByteArray iniFile(int Keys)
{
    QByteArray text = "[Tessmar]\r\n";
    for (int i = 0; i < Keys; ++i)
        text += "Value" + QByteArray::number(i) + "=C:\\Data\\text " + QByteArray::number(i * 7) +
                "\r\n";
    return text;
}

// Seconds of one write each, medians of interleaved runs; false when a write failed.
bool timeWrites(const QString &Dir, int Count, double &Reg, double &Ini)
{
    const QByteArray reg = regFile(Count);
    const QByteArray ini = iniFile(Count);
    const QString regPath = Dir + u"/HKCU.reg"_s;
    const QString iniPath = Dir + u"/bench.ini"_s;
    bool ok = true;
    std::vector<double> regRuns, iniRuns;
    for (int i = 0; i < kRuns; ++i) {
        writeBytes(regPath, reg);
        regRuns.push_back(benchtable::secondsOf([&] {
            ok = RegWriteStringPath(u"HKEY_CURRENT_USER\\Software\\Brantova\\Kelvo\\Tessmar",
                                    u"Added", u"C:\\Data\\new") &&
                 ok;
        }));
        writeBytes(iniPath, ini);
        iniRuns.push_back(benchtable::secondsOf([&] {
            TIniFile file(iniPath);
            ok = IniWriteValueTo(file, u"Tessmar", u"Added", u"C:\\Data\\new"_s, 0) && ok;
        }));
    }
    Reg = benchtable::median(regRuns);
    Ini = benchtable::median(iniRuns);
    return ok;
}

} // namespace

// Other value counts may be given (the first stands for the linear rows' base).
int main(int argc, char **argv)
{
    std::vector<int> counts{1'000, 10'000, 100'000};
    if (argc > 1)
        counts.clear();
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::max(1, atoi(argv[i])));
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("KELVO_REGISTRY_DIR", QFile::encodeName(dir.path()));
    bool ok = true;
    double first = 0;
    for (const int count : counts) {
        double reg = 0, ini = 0;
        if (!timeWrites(dir.path(), count, reg, ini)) {
            std::fprintf(stderr, "bench_registry: a write failed (%d values)\n", count);
            ok = false;
            continue;
        }
        const std::string n = std::to_string(count);
        benchtable::row("registry write into " + n + " values vs ini write into " + n + " keys",
                        reg, ini, "s", "<= 5");
        if (count == counts.front()) {
            first = reg;
            continue;
        }
        const double times = double(count) / counts.front();
        benchtable::row("registry write, " + n + " values vs " + std::to_string(counts.front()) +
                            " values x " + std::to_string(int(times)),
                        reg, first * times, "s", "<= 1.5 (linear)");
    }
    return ok ? 0 : 1;
}
