/*
 * Reads and writes raw bytes and 8-bit text on a QIODevice. ReadStreamUntil looks at the stream
 * block by block and takes only what belongs to the result; ReadQuotedLine repeats it until the
 * qualifiers are paired, and the other quoted-line readers wrap that one. Writers end in
 * WriteStreamBytes, where a failure throws or, with the compatibility switch on, only gives False.
 * The state between calls is the stream's own position and one block size shared by the whole
 * process.
 */
#include "streams.h"

#include "framework/text/compatcodes.h"
#include "framework/text/encodings.h"
#include "framework/text/seplists.h"
#include "framework/text/textsearch.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Read anew for each block, so a change made by another thread also reaches a read in progress.
// Relaxed order is enough because no other data depends on this value.
std::atomic<int32_t> g_blockSize{128};

// Raises the write error unless the compatibility switch keeps the writers quiet.
void raiseStreamError(QIODevice *stream, bool seek)
{
    if (CompatSwitch(cc_3f))
        return;
    QString text = u"Nastala chyba při zápisu dat"_s;
    if (seek)
        text += u" (seek)"_s;
    else if (qobject_cast<QFileDevice *>(stream))
        text += u" (nedostatek místa, disk chráněn proti zápisu)"_s;
    throw ExceptionStreamError(text);
}

// 0-based position of the separator in the window, -1 when absent.
qsizetype findSeparator(const QByteArray &window, QByteArrayView separator, bool ignoreCase)
{
    // The minus 1 turns a 1-based position, with 0 for no match, into the form indexOf answers.
    if (ignoreCase)
        return PosExICA(separator, window) - 1;
    return window.indexOf(separator);
}

// Overlapping occurrences, as Qt counts them; none of an empty part.
qsizetype countOccurrences(QByteArrayView text, QByteArrayView part)
{
    // Qt counts an empty part at every position, so it is ruled out first; with 0, ReadQuotedLine
    // takes each line as balanced when there is no qualifier.
    return part.isEmpty() ? 0 : text.count(part);
}

} // namespace

ExceptionStreamError::ExceptionStreamError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{}

int32_t StreamReadBlockSize()
{
    return g_blockSize.load(std::memory_order_relaxed);
}

int32_t SetStreamReadBlockSize(int32_t n)
{
    // A size of 0 or less would make ReadStreamUntil stop before its first block, so it is not
    // stored, though n is answered all the same.
    if (n > 0)
        g_blockSize.store(n, std::memory_order_relaxed);
    return n;
}

void ReadStreamUntil(QIODevice *Stream, QByteArrayView Separator, QByteArray &Data, bool &Found,
                     bool &AtEnd, int Flags, int64_t MaxCount, int64_t StartPos)
{
    Found = false;
    AtEnd = false;
    if (Flags & rsuClearData)
        Data.clear();
    if (!Stream)
        return;
    if (StartPos >= 0 && StartPos != Stream->pos())
        Stream->seek(StartPos);
    const bool dropSeparator = Flags & rsuDropSeparator;
    // Dropping without consuming leaves the stream in front of the separator for the next reader.
    // With rsuConsumeSeparator the stream moves past it and only Data loses it.
    const bool stopAtSeparator = dropSeparator && !(Flags & rsuConsumeSeparator);
    const bool ignoreCase = Flags & rsuIgnoreCase;
    const qsizetype sepLen = Separator.size();
    // The last bytes already taken, so that a separator split between two blocks is found.
    QByteArray window;
    int64_t readCount = 0;
    for (;;) {
        int64_t want = StreamReadBlockSize();
        if (MaxCount >= 0)
            want = std::min<int64_t>(want, MaxCount - readCount);
        if (want <= 0)
            break;
        // Blocks are looked at before they are taken, so that nothing read beyond the
        // separator has to be given back by seeking (which would empty a file's buffer).
        const QByteArray block = Stream->peek(want);
        if (block.isEmpty())
            break;
        const qsizetype tail = window.size();
        window.append(block);
        const qsizetype at = sepLen > 0 ? findSeparator(window, Separator, ignoreCase) : -1;
        if (at < 0) {
            Stream->skip(block.size());
            readCount += block.size();
            Data.append(block);
            // At most sepLen - 1 bytes stay: enough for the beginning of a separator, too few for
            // a whole one. With "\r\n" one byte is kept, so a block ending in "\r" and the next
            // starting with "\n" still give a match.
            if (window.size() >= sepLen)
                window = window.right(std::max<qsizetype>(sepLen - 1, 0));
            continue;
        }
        // Taking off the tail turns a window position into a block position. With "\r" as the tail
        // and "\n" first in the block, the match is at 0 and sepStart is -1.
        const qsizetype sepStart = at - tail; // negative: it began in an earlier block
        if (stopAtSeparator) {
            if (sepStart >= 0) {
                Stream->skip(sepStart);
                Data.append(block.first(sepStart));
            } else {
                // The first bytes of the separator were skipped and stored with an earlier block,
                // so the stream goes back over them and Data gives them up.
                Stream->seek(Stream->pos() + sepStart);
                Data.chop(-sepStart);
            }
        } else {
            // Only the part of the separator inside this block is still to be taken: -1 + 2 = 1
            // byte in the split "\r\n" case. Data then holds the separator whole, so cutting
            // sepLen bytes is right in both cases.
            const qsizetype take = sepStart + sepLen;
            Stream->skip(take);
            Data.append(block.first(take));
            if (dropSeparator)
                Data.chop(sepLen);
        }
        Found = true;
        break;
    }
    // Asked after the last move, so a consumed separator that closes the stream gives both Found
    // and AtEnd.
    AtEnd = Stream->atEnd();
}

bool ReadStreamBlock(QIODevice *Stream, QByteArray &Data, int64_t Count, int64_t LimitPos,
                     bool ClearFirst, bool RequireFull)
{
    if (ClearFirst)
        Data.clear();
    if (!Stream || Count <= 0)
        return false;
    int64_t want = Count;
    if (LimitPos >= 0) {
        const int64_t left = LimitPos - Stream->pos();
        if (left <= 0)
            return false;
        want = std::min(want, left);
    }
    const QByteArray block = Stream->read(want);
    if (block.isEmpty())
        return false;
    Data.append(block);
    // Compared with Count and not with want: a read shortened by LimitPos does not count as full,
    // though its bytes stay in Data.
    return !RequireFull || block.size() >= Count;
}

bool ReadStreamAnsi(QIODevice *Stream, QByteArray &Data, int64_t Count, int64_t StartPos)
{
    Data.clear();
    if (!Stream)
        return false;
    if (StartPos >= 0)
        Stream->seek(StartPos);
    const int64_t left = Stream->size() - Stream->pos();
    if (left <= 0)
        return true;
    // Count is not reduced to what is left: asking for 10 bytes with 4 left puts those 4 into Data
    // and answers False.
    const int64_t want = Count <= 0 ? left : Count;
    Data = Stream->read(want);
    return Data.size() == want;
}

bool ReadStreamText(QIODevice *Stream, QString &Text, int64_t Count, int64_t StartPos)
{
    QByteArray data;
    const bool ok = ReadStreamAnsi(Stream, data, Count, StartPos);
    Text = TEncoding::ANSI()->GetString(data);
    return ok;
}

bool ReadQuotedLine(QIODevice *Stream, QByteArray &Line, QByteArrayView Separator, bool &Found,
                    QByteArrayView Qualifier)
{
    Line.clear();
    Found = false;
    if (!Stream || Stream->atEnd())
        return false;
    qsizetype qualifiers = 0;
    bool atEnd = false;
    // Each pass counts qualifiers only in the bytes it added. For "a\r\nb"\r\n, quotes included,
    // the first pass counts 1 and the line goes on, the second brings the sum to 2. The inner
    // separator stays in Line because the reader is not told to drop it.
    for (;;) {
        const qsizetype before = Line.size();
        ReadStreamUntil(Stream, Separator, Line, Found, atEnd, rsuConsumeSeparator);
        qualifiers += countOccurrences(QByteArrayView(Line).sliced(before), Qualifier);
        // A pass that added nothing ends the loop too, else an open qualifier could keep it
        // running on a device that does not report its end.
        if (qualifiers % 2 == 0 || atEnd || Line.size() == before)
            break;
    }
    if (qualifiers % 2 != 0)
        return false;
    if (Found && Line.endsWith(Separator))
        Line.chop(Separator.size());
    return true;
}

bool ReadQuotedLineDQ(QIODevice *Stream, QByteArray &Line, QByteArrayView Separator)
{
    bool found = false;
    return ReadQuotedLine(Stream, Line, Separator, found, "\"");
}

bool ReadQuotedLineFromStream(QIODevice *Stream, QString &Text, QStringView Separator)
{
    QByteArray line;
    const bool ok = ReadQuotedLineDQ(Stream, line, TEncoding::ANSI()->GetBytes(Separator));
    Text = TEncoding::ANSI()->GetString(line);
    return ok;
}

bool StreamHasBinaryData(QIODevice *Stream)
{
    if (!Stream)
        return false;
    const int64_t saved = Stream->pos();
    Stream->seek(0);
    bool binary = false;
    while (!binary) {
        const QByteArray block = Stream->read(StreamReadBlockSize());
        if (block.isEmpty())
            break;
        binary = std::any_of(block.cbegin(), block.cend(), [](char c) {
            const auto b = uint8_t(c);
            return b < 32 && b != 9 && b != 10 && b != 13;
        });
    }
    Stream->seek(saved);
    return binary;
}

void SkipStreamPreamble(QIODevice *Stream, const TEncoding *Encoding)
{
    if (!Stream)
        return;
    const int64_t start = Stream->pos();
    // These bytes are read only to be compared. The final seek counts from start, so without a
    // match the position returns to where it was.
    const QByteArray head = Stream->read(10);
    qsizetype skip = 0;
    if (Encoding) {
        const QByteArray preamble = Encoding->GetPreamble();
        if (!preamble.isEmpty() && head.startsWith(preamble))
            skip = preamble.size();
    } else {
        int length = 0;
        TEncoding::Detect(head, nullptr, length);
        skip = length;
    }
    Stream->seek(start + skip);
}

bool WriteStreamBytes(QIODevice *Stream, QByteArrayView Bytes)
{
    // Writing nothing succeeds even without a stream, so no error is raised for it.
    if (Bytes.isEmpty())
        return true;
    if (Stream && Stream->write(Bytes.data(), Bytes.size()) == Bytes.size()) {
        // A file's buffer is handed to the system at once, so that a full disk shows here.
        auto *file = qobject_cast<QFileDevice *>(Stream);
        if (!file || file->flush())
            return true;
    }
    // A null stream, a short write and a failed flush all come here; the call returns only when
    // the switch keeps it quiet.
    raiseStreamError(Stream, false);
    return false;
}

bool WriteStreamAnsi(QIODevice *Stream, const QByteArray &Text)
{
    return WriteStreamBytes(Stream, Text);
}

bool WriteStreamText(QIODevice *Stream, QStringView Text)
{
    return WriteStreamBytes(Stream, TEncoding::ANSI()->GetBytes(Text));
}

bool WriteStreamByte(QIODevice *Stream, uint8_t B, int64_t Position)
{
    // A null stream with a Position counts as a failed seek, and the position is checked again
    // after a seek that reported success.
    if (Position >= 0 && !(Stream && Stream->seek(Position) && Stream->pos() == Position)) {
        raiseStreamError(Stream, true);
        return false;
    }
    const char c = char(B);
    return WriteStreamBytes(Stream, QByteArrayView(&c, 1));
}

bool PatchStreamByte(QIODevice *Stream, int64_t Position, int NewByte, int BitIndex, bool BitValue)
{
    if (!Stream || Position < 0 || Position >= Stream->size() || !Stream->seek(Position))
        return false;
    char old = 0;
    if (Stream->read(&old, 1) != 1)
        return false;
    uint8_t b = uint8_t(old);
    if (NewByte >= 0 && NewByte < 256)
        b = uint8_t(NewByte);
    // The bit is changed after the replacement: NewByte 0x10 with bit 0 switched on gives 0x11.
    SetByteBit(b, BitIndex, BitValue);
    if (b == uint8_t(old))
        return false;
    // Reading the old byte moved the stream on by one, so the position is given again.
    return WriteStreamByte(Stream, b, Position);
}
