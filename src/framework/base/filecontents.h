// Whole files (or parts of them) read into bytes or text with detection of their byte-order
// mark, and bytes or text written with optional conversion. Path macros in the names are
// expanded first. Failures are reported by the result only.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

class TEncoding;

// 0 when everything asked for was read, 2 otherwise (missing file, open or read failure).
// Count -1 reads to the end; Offset 0 is the beginning. SrcEncoding gets the encoding of the
// byte-order mark at the read position (ANSI without one); aCutPreamble removes that mark;
// with DestEncoding given and different, the bytes are converted to it (its mark added unless
// aCutPreamble).
[[nodiscard]] int LoadFileBytes(QStringView FileName, QByteArray &Bytes,
                                const TEncoding *&SrcEncoding, int64_t Count = -1,
                                int64_t Offset = 0, bool aCutPreamble = false,
                                const TEncoding *DestEncoding = nullptr);
int LoadFileBytesEnc(QStringView FileName, QByteArray &Bytes, int64_t Count = -1,
                     int64_t Offset = 0, bool aCutPreamble = false,
                     const TEncoding *DestEncoding = nullptr);
// The bytes as they are (mark kept), read as ANSI text.
[[nodiscard]] int LoadFileToString(QStringView FileName, QString &Text, int64_t Count = -1,
                                   int64_t Offset = 0);
// The bytes converted to DestEncoding and decoded with it (ANSI when nullptr).
int LoadFileToStringEnc(QStringView FileName, QString &Text, bool aCutPreamble, int64_t Count = -1,
                        int64_t Offset = 0, const TEncoding *DestEncoding = nullptr);
// The bytes unchanged as an 8-bit text.
int LoadFileToAnsiString(QStringView FileName, QByteArray &Text, int64_t Count = -1,
                         int64_t Offset = 0);

// 0 when all bytes were written, -1 otherwise. With DestEncoding the bytes are converted from
// SrcEncoding (nullptr: by their byte-order mark, ANSI without one) and DestEncoding's mark is
// written first into a new or empty file. The folder is created; aAppend appends to an existing
// file (a missing one is made whole, and one that another writer made meanwhile is appended
// to, never replaced), otherwise the file is replaced.
[[nodiscard]] int SaveBytesToFile(const QByteArray &Bytes, QStringView FileName,
                                  bool aAppend = false, const TEncoding *DestEncoding = nullptr,
                                  const TEncoding *SrcEncoding = nullptr);
[[nodiscard]] int SaveBytesToFileRaw(const QByteArray &Bytes, QStringView FileName,
                                     bool aAppend = false);
// The text's ANSI bytes, no mark. Refused, when given, gets the name of another user's entry in
// a sticky folder (at the name or on the way) that the write refused, when that was why.
[[nodiscard]] int SaveStringToFile(QStringView Text, QStringView FileName, bool aAppend = false,
                                   QString *Refused = nullptr);
[[nodiscard]] int SaveAnsiStringToFile(const QByteArray &Text, QStringView FileName,
                                       bool aAppend = false, QString *Refused = nullptr);

// A byte stream holding a whole file, converted to DestEncoding when one is given (without its
// preamble with CutPreamble). The stream is open for reading and writing at position 0.
class TBytesStreamFile : public QBuffer
{
public:
    explicit TBytesStreamFile(const QString &FileName, const TEncoding *DestEncoding = nullptr,
                              bool CutPreamble = false, QObject *Parent = nullptr);
    // The encoding found in the file (ANSI without a byte-order mark).
    const TEncoding *SourceEncoding() const { return m_sourceEncoding; }
    // The encoding of the held bytes.
    const TEncoding *BufferEncoding() const { return m_bufferEncoding; }
    // 0 when the whole file was read, else the file reader's failure code.
    int LoadResult() const { return m_loadResult; }

private:
    const TEncoding *m_sourceEncoding = nullptr;
    const TEncoding *m_bufferEncoding = nullptr;
    int m_loadResult = 0;
};
