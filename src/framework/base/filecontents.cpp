#include "filecontents.h"

#include "framework/base/appfolders.h"
#include "framework/text/encodings.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

namespace {

QString expanded(QStringView FileName)
{
    return nativePath(ExpandDirMacrosText(FileName));
}

bool sameEncoding(const TEncoding *a, const TEncoding *b)
{
    return a == b || (a && b && a->CodePage() == b->CodePage());
}

// Size bytes from the current position in parts at once (copying from the page cache and
// faulting in the pages filled go faster on several cores); false, at the same position, when
// a part comes short or fails.
bool readInParts(int fd, char *Data, int64_t Size, int Parts)
{
    const int64_t base = filePosition(fd);
    if (base < 0)
        return false;
    std::vector<char> complete(size_t(Parts), 0);
    const auto readPart = [&](int k) {
        const int64_t from = Size / Parts * k;
        const int64_t to = k + 1 == Parts ? Size : Size / Parts * (k + 1);
        if (readUpToAt(fd, Data + from, to - from, base + from) == to - from)
            complete[size_t(k)] = 1;
    };
    std::vector<std::thread> threads;
    for (int k = 1; k < Parts; ++k) {
        try {
            threads.emplace_back(readPart, k);
        } catch (...) {
            break;
        }
    }
    readPart(0);
    for (std::thread &thread : threads)
        thread.join();
    const bool ok = std::all_of(complete.begin(), complete.end(), [](char c) { return c != 0; });
    setFilePosition(fd, ok ? base + Size : base);
    return ok;
}

// Reads Size bytes at the current position into Bytes after its first Done bytes.
bool readInto(int fd, QByteArray &Bytes, int64_t Done, int64_t Size)
{
    Bytes.resize(Done + Size);
    const int parts = parallelParts(Size);
    if (parts > 1 && readInParts(fd, Bytes.data() + Done, Size, parts))
        return true;
    const int64_t n = readUpTo(fd, Bytes.data() + Done, Size);
    if (n < 0) {
        Bytes.resize(Done);
        return false;
    }
    Bytes.resize(Done + n);
    return n == Size;
}

// Preamble goes only into a new or empty file. A replaced file keeps its old content and an
// append takes back only its own bytes when the write fails. No folder is made through another
// user's entry in a sticky folder on the way: the write refuses it then. An append is
// appendFileContents's, so two runs logging to one new file both keep their lines.
int saveBytes(const QByteArray &Preamble, const QByteArray &Bytes, QStringView FileName,
              bool aAppend, QString *Refused = nullptr)
{
    const QString name = expanded(FileName);
    const QString folder = ExtractFilePath(name);
    if (!folder.isEmpty() && !DirectoryExists(folder) && othersEntryOnTheWay(folder).isEmpty() &&
        !createFolderPath(folder))
        return -1;
    if (!aAppend)
        return replaceFileContents(name, {Preamble, Bytes}, Refused) ? 0 : -1;
    return appendFileContents(name, Preamble, Bytes, Refused) ? 0 : -1;
}

} // namespace

int LoadFileBytes(QStringView FileName, QByteArray &Bytes, const TEncoding *&SrcEncoding,
                  int64_t Count, int64_t Offset, bool aCutPreamble, const TEncoding *DestEncoding)
{
    Bytes.clear();
    SrcEncoding = nullptr;
    const QString name = expanded(FileName);
    if (!FileExists(name))
        return 2;
    int fd = openFile(name, fmOpenRead | fmShareDenyNone);
    if (fd < 0)
        return 2;

    int result = 0;
    SrcEncoding = TEncoding::ANSI();
    int64_t size = qMax<int64_t>(fileSizeOfHandle(fd), 0);
    if (Offset > 0) {
        size = qMax<int64_t>(size - Offset, 0);
        if (!setFilePosition(fd, Offset))
            size = 0;
    }
    if (Count >= 0 && Count < size)
        size = Count;

    if (size > 0) {
        const int64_t first = qMin<int64_t>(size, 10);
        int64_t done = first;
        if (readInto(fd, Bytes, 0, first)) {
            int preambleLength = 0;
            SrcEncoding = TEncoding::Detect(Bytes, TEncoding::ANSI(), preambleLength);
            if (aCutPreamble && preambleLength > 0) {
                Bytes.remove(0, preambleLength);
                done = Bytes.size();
            }
        } else {
            // Start again from the read position and take everything in one go; the answer
            // stays 2 either way.
            result = 2;
            setFilePosition(fd, qMax<int64_t>(Offset, 0));
            (void)readInto(fd, Bytes, 0, size);
            size = 0;
        }
        if (size > first && !readInto(fd, Bytes, done, size - first))
            result = 2;
    }
    closeFile(fd);

    if (DestEncoding && !sameEncoding(DestEncoding, SrcEncoding)) {
        QByteArray converted;
        ConvertBytesEncoding(SrcEncoding, DestEncoding, Bytes, converted, !aCutPreamble, true);
        Bytes = converted;
    }
    return result;
}

int LoadFileBytesEnc(QStringView FileName, QByteArray &Bytes, int64_t Count, int64_t Offset,
                     bool aCutPreamble, const TEncoding *DestEncoding)
{
    const TEncoding *src = nullptr;
    return LoadFileBytes(FileName, Bytes, src, Count, Offset, aCutPreamble, DestEncoding);
}

int LoadFileToString(QStringView FileName, QString &Text, int64_t Count, int64_t Offset)
{
    QByteArray bytes;
    const int result = LoadFileBytesEnc(FileName, bytes, Count, Offset, false, nullptr);
    Text = TEncoding::ANSI()->GetString(bytes);
    return result;
}

int LoadFileToStringEnc(QStringView FileName, QString &Text, bool aCutPreamble, int64_t Count,
                        int64_t Offset, const TEncoding *DestEncoding)
{
    QByteArray bytes;
    const int result = LoadFileBytesEnc(FileName, bytes, Count, Offset, aCutPreamble, DestEncoding);
    Text = (DestEncoding ? DestEncoding : TEncoding::ANSI())->GetString(bytes);
    return result;
}

int LoadFileToAnsiString(QStringView FileName, QByteArray &Text, int64_t Count, int64_t Offset)
{
    return LoadFileBytesEnc(FileName, Text, Count, Offset, false, nullptr);
}

int SaveBytesToFile(const QByteArray &Bytes, QStringView FileName, bool aAppend,
                    const TEncoding *DestEncoding, const TEncoding *SrcEncoding)
{
    if (!DestEncoding)
        return saveBytes({}, Bytes, FileName, aAppend);
    int preambleLength = 0;
    const TEncoding *detected = TEncoding::Detect(Bytes, TEncoding::ANSI(), preambleLength);
    if (!SrcEncoding)
        SrcEncoding = detected;
    QByteArray data = Bytes;
    if (!sameEncoding(SrcEncoding, DestEncoding))
        ConvertBytesEncoding(SrcEncoding, DestEncoding, Bytes, data, false, true);
    QByteArray preamble = DestEncoding->GetPreamble();
    // Bytes that already begin with the mark do not get it twice.
    if (!preamble.isEmpty() && data.startsWith(preamble))
        preamble.clear();
    return saveBytes(preamble, data, FileName, aAppend);
}

int SaveBytesToFileRaw(const QByteArray &Bytes, QStringView FileName, bool aAppend)
{
    return saveBytes({}, Bytes, FileName, aAppend);
}

int SaveStringToFile(QStringView Text, QStringView FileName, bool aAppend, QString *Refused)
{
    return saveBytes({}, TEncoding::ANSI()->GetBytes(Text), FileName, aAppend, Refused);
}

int SaveAnsiStringToFile(const QByteArray &Text, QStringView FileName, bool aAppend,
                         QString *Refused)
{
    return saveBytes({}, Text, FileName, aAppend, Refused);
}

TBytesStreamFile::TBytesStreamFile(const QString &FileName, const TEncoding *DestEncoding,
                                   bool CutPreamble, QObject *Parent)
    : QBuffer(Parent)
{
    QByteArray bytes;
    const TEncoding *source = nullptr;
    m_loadResult = LoadFileBytes(FileName, bytes, source, -1, 0, CutPreamble, DestEncoding);
    m_sourceEncoding = source ? source : TEncoding::ANSI();
    m_bufferEncoding = DestEncoding ? DestEncoding : m_sourceEncoding;
    setData(bytes);
    open(QIODevice::ReadWrite);
}
