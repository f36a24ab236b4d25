// The log's file-line format and its ring of recent lines. A line that goes to the ring only
// is kept as its parts and formatted when the ring is read, with the format it was logged with.
#pragma once

#include "platform/datetime.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

namespace detail {

// What shapes a file line besides its text.
struct LogFileLineFormat
{
    QString DateTimeFormat;
    QString DeltaTimeFormat;
    QString DeltaSepar;
    QString DateTimeSepar;
    bool DecodeHexTxt = false;
    // What the fields above come to, worked out once by settle() after they are set (a format
    // not settled has these false, and every line looks at the fields): the usual stamp and
    // delta patterns, written digit by digit, and separators that the escaping leaves alone.
    bool UsualStamp = false;
    bool UsualDelta = false;
    bool PlainSepars = false;
    void settle();
    // Whether the formatted line is the same later as now (no settings read at format time).
    bool Stable() const;
};

// How a log line's text is made from the logged text.
enum class LogTextOption {
    CrLfAsCr = 0x1,
    DecodeHex = 0x2, // "$" escapes decoded
    Mask = 0x4,      // the secrets masked before the cut
};
Q_DECLARE_FLAGS(LogTextOptions, LogTextOption)

// What's first MaxChars characters, with the options, trimmed, appended to Out. With Mask no
// cut keeps the start of a secret, in the text as given or decoded; WhatFree: the caller found
// no secret in What as given.
void appendLogLineText(QString &Out, QStringView What, qsizetype MaxChars, LogTextOptions Options,
                       bool WhatFree = false);

// Time part, delta part, prefix and the text cut to 1024 characters with CR LF as CR ("$"
// escapes decoded with DecodeHexTxt), trimmed; Mask masks the secrets behind the time parts,
// in the text before it is cut; Encode escapes control characters (but TAB, CR, LF) and "$".
QString formatLogFileLine(const LogFileLineFormat &Format, QStringView What, QStringView Prefix,
                          bool Encode, bool Mask, TDateTime Delta, TDateTime Time);
// What the caller found of a line's text and prefix: no secret in What, or none in Prefix
// followed at once by What.
enum class LogLineFree { None, What, PrefixWhat };
// The same into Out, whose buffer is kept; with Free the text is not searched again, and with
// PrefixWhat neither is a line whose text is What as it stands.
void formatLogFileLineInto(QString &Out, const LogFileLineFormat &Format, QStringView What,
                           QStringView Prefix, bool Encode, bool Mask, LogLineFree Free,
                           TDateTime Delta, TDateTime Time);

// The delta in whole milliseconds.
int64_t logDeltaMs(TDateTime Delta);

// The ring of recent file lines. Not locked: its owner holds its own lock around every call.
class LogLineRing
{
public:
    // A formatted line, copied into the slot's own buffer; Capacity lines are kept (none below
    // 1).
    void add(QStringView Line, int Capacity);
    // The same, the line's buffer taken in; Line gets a buffer of the ring's in turn, of no text
    // in particular.
    void addTaking(QString &Line, int Capacity);
    // A line to be formatted when read; answers the kept copy of What.
    const QString &add(const std::shared_ptr<const LogFileLineFormat> &Format, QStringView What,
                       QStringView Prefix, TDateTime Delta, TDateTime Time, int Capacity);
    // Oldest first.
    QStringList lines() const;
    // The lines, the ring emptied; the last line stays.
    QStringList take();
    // The line added last (also after take), empty before the first.
    QString last() const;

private:
    struct Line
    {
        std::shared_ptr<const LogFileLineFormat> Format;
        QString What;
        QString Prefix;
        TDateTime Delta = 0;
        TDateTime Time = 0;
        mutable QString Text;
        mutable bool Formatted = true;

        const QString &text() const;
    };

    // Defined in logring.cpp, where alone it is used.
    inline Line &next(int Capacity);
    qsizetype slotCount() const { return qsizetype(m_lines.size()); }
    // Full storage: the circle put in order and grown by one slot (apart, as it is rare).
    Q_DECL_COLD_FUNCTION Q_NEVER_INLINE void grow();

    // A circle from m_head; slots are reused, so their buffers are too.
    std::vector<Line> m_lines;
    qsizetype m_head = 0;
    qsizetype m_count = 0;
    // The last line once the ring was taken.
    Line m_taken;
};

} // namespace detail

Q_DECLARE_OPERATORS_FOR_FLAGS(detail::LogTextOptions)
