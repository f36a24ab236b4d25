// Byte-level stream routines: reading up to a separator, quoted lines, counted blocks and the
// rest of a stream; writing with one write error; patching a byte; skipping a byte-order mark;
// and the binary-content test. Streams are QIODevices; texts on them are 8-bit (ANSI) texts.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <stdexcept>

class QIODevice;
class TEncoding;

// Raised by the stream writers for a short write or a failed seek.
class ExceptionStreamError : public std::runtime_error
{
public:
    explicit ExceptionStreamError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Block size of the separator reader and the binary test: 128 until changed.
int32_t StreamReadBlockSize();
// Sets the block size when n > 0; answers n.
int32_t SetStreamReadBlockSize(int32_t n);

// Flags of ReadStreamUntil.
constexpr int rsuDropSeparator = 1;    // the separator is not kept in Data
constexpr int rsuClearData = 2;        // Data is cleared first
constexpr int rsuIgnoreCase = 4;       // ASCII letters of the separator match either case
constexpr int rsuConsumeSeparator = 8; // the separator is consumed also when dropped

// Appends bytes to Data until the separator has been read, the stream ends or MaxCount bytes
// were read (negative: no limit). StartPos >= 0 seeks there first. AtEnd tells whether the
// position reached the stream's size.
void ReadStreamUntil(QIODevice *Stream, QByteArrayView Separator, QByteArray &Data, bool &Found,
                     bool &AtEnd, int Flags = 0, int64_t MaxCount = -1, int64_t StartPos = -1);
// Up to Count bytes appended to Data, never past LimitPos when that is >= 0. False when
// nothing was read, and with RequireFull also when fewer than Count bytes were read.
bool ReadStreamBlock(QIODevice *Stream, QByteArray &Data, int64_t Count, int64_t LimitPos = -1,
                     bool ClearFirst = true, bool RequireFull = false);
// Count bytes (up to the end when Count <= 0) from StartPos (the current position when
// negative). True when the full count was read or nothing was left.
bool ReadStreamAnsi(QIODevice *Stream, QByteArray &Data, int64_t Count = 0, int64_t StartPos = -1);
bool ReadStreamText(QIODevice *Stream, QString &Text, int64_t Count = 0, int64_t StartPos = -1);

// One line that continues past separators while it holds an odd number of qualifiers. True
// with the trailing separator cut off when the count is even; False at the end of the stream,
// or when it ended inside qualifiers (Line then keeps what was read).
[[nodiscard]] bool ReadQuotedLine(QIODevice *Stream, QByteArray &Line, QByteArrayView Separator,
                                  bool &Found, QByteArrayView Qualifier);
[[nodiscard]] bool ReadQuotedLineDQ(QIODevice *Stream, QByteArray &Line,
                                    QByteArrayView Separator = "\r\n");
// The same through ANSI text, with the double quote.
[[nodiscard]] bool ReadQuotedLineFromStream(QIODevice *Stream, QString &Text,
                                            QStringView Separator = u"\r\n");

// The whole stream holds a byte below 32 other than tab, LF and CR; the position stays.
bool StreamHasBinaryData(QIODevice *Stream);
// Moves past Encoding's preamble (or the byte-order mark detected when Encoding is null) at
// the current position; otherwise the position stays.
void SkipStreamPreamble(QIODevice *Stream, const TEncoding *Encoding);

// Writers: a short write raises ExceptionStreamError (unless compatibility code "3f" is on;
// they then only answer False). Writes to a file are flushed to the system at once.
bool WriteStreamBytes(QIODevice *Stream, QByteArrayView Bytes);
bool WriteStreamAnsi(QIODevice *Stream, const QByteArray &Text);
bool WriteStreamText(QIODevice *Stream, QStringView Text);
// Position >= 0 seeks there first; a failed seek raises the seek error.
bool WriteStreamByte(QIODevice *Stream, uint8_t B, int64_t Position = -1);
// Reads the byte at Position, replaces it by NewByte when that is 0..255, then sets or clears
// bit BitIndex (0..7; others: none). Writes back only a changed byte; True only then.
bool PatchStreamByte(QIODevice *Stream, int64_t Position, int NewByte, int BitIndex, bool BitValue);
