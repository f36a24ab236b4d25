// What the archive back-end reads from 7zz. Input: a technical listing \0 progress output
// \0 a chunk size. The listing parses; a path the check lets through stays inside the target
// folder; the progress reader gives the same events however the output is cut.
#include "fuzzsupport.h"

#include "framework/services/archive7zoutput.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

void checkPathCheck(const QString &path)
{
    if (isUnsafeArchivePath(path))
        return;
    const QString joined = QDir::cleanPath(u"/target/"_s + QString(path).replace(u'\\', u'/'));
    fuzz::require(joined == u"/target"_s || joined.startsWith(u"/target/"_s),
                  "a path let through stays in the target folder");
}

QList<SevenZipProgressEvent> readInChunks(QByteArrayView out, qsizetype chunk)
{
    SevenZipProgressReader reader;
    QList<SevenZipProgressEvent> events;
    for (qsizetype i = 0; i < out.size(); i += chunk)
        events += reader.feed(out.sliced(i, qMin(chunk, out.size() - i)));
    return events;
}

bool sameEvents(const QList<SevenZipProgressEvent> &a, const QList<SevenZipProgressEvent> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].percent != b[i].percent || a[i].name != b[i].name)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input = fuzz::bytesOf(data, size);
    const QStringList parts = fuzz::partsOf(data, size, 3);
    for (const SevenZipEntry &e : parseSevenZipListing(parts[0])) {
        fuzz::require(!e.path.contains(u'\n'), "a path is one line");
        checkPathCheck(e.path);
    }
    checkPathCheck(parts[0]);

    // The progress part as raw bytes: after the first NUL, up to the next.
    qsizetype start = input.indexOf('\0');
    start = start < 0 ? input.size() : start + 1;
    qsizetype end = input.sliced(start).indexOf('\0');
    end = end < 0 ? input.size() : start + end;
    const QByteArrayView out = input.sliced(start, end - start);
    const qsizetype chunk = 1 + fuzz::pickOf(parts[2], 64);
    const QList<SevenZipProgressEvent> whole = readInChunks(out, out.size() + 1);
    for (const SevenZipProgressEvent &e : whole)
        fuzz::require(e.kind == SevenZipProgressEvent::File ||
                          (e.percent >= 0 && e.percent <= 100),
                      "a percent is 0..100");
    if (out.size() < 65536)
        fuzz::require(sameEvents(whole, readInChunks(out, chunk)),
                      "the events do not depend on how the output is cut");
    return 0;
}
