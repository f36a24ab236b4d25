// A CSV file of 100,000 rows turned into an xlsx workbook and back by the spreadsheet helper,
// beside LibreOffice's own `soffice --headless --convert-to` on the same file; and the helper's
// start-up alone (a one-row file). Each side starts its own office with a new profile.

#include "benchtable.h"
#include "framework/base/errorobject.h"
#include "framework/formats/exceledit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 100000;

bool writeBenchCsv(const QString &path, int rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("Kod;Nazev;Cena;Mnozstvi;Poznamka\r\n");
    // For i = 1234 the row is 001234;Zboží číslo 1234;234.50;2;"text; s oddělovačem". The ".50" is
    // literal text after the %3 marker. The padded code would lose its zeros if a column were
    // taken as a number.
    for (int i = 0; i < rows; ++i)
        f.write(QStringLiteral("%1;Zboží číslo %2;%3.50;%4;\"text; s oddělovačem\"\r\n")
                    .arg(i, 6, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(i % 1000)
                    .arg(i % 7)
                    .toUtf8());
    return true;
}

// Each call builds its own TExcelEdit and overwrites the same two files in dir. The way back reads
// the xlsx just written, so && skips it when the first step fails.
bool helperRoundTrip(const QString &csv, const QString &dir, TExcelSaveOptions options = {})
{
    TErr err;
    TExcelEdit edit(&err, nullptr);
    // The same number as the wait in sofficeConvert, so the 100,000-row file gets an equal limit
    // on both sides.
    edit.ExcelHelperTimeout = 600000;
    edit.ExcelSaveOptions = options;
    const QString xlsx = dir + u"/helper.xlsx"_s;
    return edit.CSVToExcelFile(csv, xlsx, {}) &&
           edit.ExcelToCSVFileUni(xlsx, dir + u"/helper-back.csv"_s, {}, 1, {});
}

// The import the helper makes: ";", double quotes, UTF-8, every column text.
const QString kTextColumnsFilter =
    u"Text - txt - csv (StarCalc):59,34,76,1,1/2/2/2/3/2/4/2/5/2,1033,false,false"_s;

// Runs one soffice process per call. An empty inFilter leaves the choice of import filter to
// LibreOffice, which is enough for the xlsx on the way back, while the CSV needs its separator and
// column types spelled out.
bool sofficeConvert(const QString &file, const QString &to, const QString &outDir,
                    const QString &inFilter = {})
{
    // LibreOffice allows one instance per profile, so a profile of its own keeps this run from
    // being handed to an office that is already open. It is declared before the process and so is
    // removed after it.
    QTemporaryDir profile;
    QStringList args{u"--headless"_s, u"--norestore"_s,
                     u"-env:UserInstallation="_s + QUrl::fromLocalFile(profile.path()).toString()};
    if (!inFilter.isEmpty())
        args << u"--infilter="_s + inFilter;
    args << u"--convert-to"_s << to << u"--outdir"_s << outDir << file;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(u"/usr/lib/libreoffice/program/soffice"_s, args);
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

// Starts soffice twice, once per direction. The files go from bench.csv to soffice/bench.xlsx to
// soffice/back/bench.csv, apart from the helper's files and from the source, whose base name they
// share.
bool sofficeRoundTrip(const QString &csv, const QString &dir)
{
    const QString out = dir + u"/soffice"_s;
    QDir().mkpath(out);
    return sofficeConvert(csv, u"xlsx"_s, out, kTextColumnsFilter) &&
           sofficeConvert(out + u"/"_s + QFileInfo(csv).completeBaseName() + u".xlsx"_s,
                          u"csv:Text - txt - csv (StarCalc):59,34,76"_s, out + u"/back"_s);
}

int excelTable()
{
    // Set before the first TExcelEdit is made, so that the script from the source tree is named
    // and no pipe setting is inherited from the caller's environment.
    qputenv("TESSMAR_CALC", TESSMAR_SOURCE_DIR "/src/framework/formats/tessmar-calc.py");
    qunsetenv("TESSMAR_CALC_PIPE");
    QTemporaryDir dir;
    const QString csv = dir.filePath(u"bench.csv"_s);
    const QString small = dir.filePath(u"small.csv"_s);
    if (!writeBenchCsv(csv, kRows) || !writeBenchCsv(small, 1)) {
        std::fprintf(stderr, "cannot write the CSV files\n");
        return 1;
    }
    const TExcelSaveOptions plain = esoNoAutoSizeColumns | esoNoHeaderBold;
    // An untimed pass with one row. The timed lambdas below drop the result of the round trip, so
    // a helper or soffice that does not work has to show up here.
    if (!helperRoundTrip(small, dir.path()) || !sofficeRoundTrip(small, dir.path())) {
        std::fprintf(stderr, "a round trip failed\n");
        return 1;
    }
    std::printf("file: %lld bytes, %d rows\n", static_cast<long long>(QFile(csv).size()), kRows);
    // the same import on both sides; the helper's formatting is timed on its own
    const auto [own, peer] = benchtable::interleaved(
        3, [&] { helperRoundTrip(csv, dir.path(), plain); },
        [&] { sofficeRoundTrip(csv, dir.path()); });
    benchtable::row("CSV 100k rows to xlsx and back vs soffice --convert-to", own, peer, "s",
                    "<= soffice + start-up");
    // Timed once, not interleaved, and set against the soffice figure measured above.
    const double formatted = benchtable::secondsOf([&] { helperRoundTrip(csv, dir.path()); });
    benchtable::row("the same with bold header and fitted widths", formatted, peer, "s", "-");
    // With a single row nearly all the time is start-up. Taking this figure from the 100,000-row
    // one leaves roughly the cost of the data.
    const auto [start, peerStart] = benchtable::interleaved(
        3, [&] { helperRoundTrip(small, dir.path(), plain); },
        [&] { sofficeRoundTrip(small, dir.path()); });
    benchtable::row("start-up: 1-row CSV to xlsx and back vs soffice", start, peerStart, "s", "-");
    return 0;
}

} // namespace

// The return value of excelTable becomes the exit code, so a file that cannot be written or a
// failed first round trip ends the program with 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return excelTable();
}
