// A log line put together in a kept buffer: room for its longest form is made once, the parts
// are copied in place, and the text is cut to what was written when done. A line of a few short
// parts so takes one or two size changes of its buffer, not one per part.
#pragma once

#include "framework/text/shortcopy.h"

#include <QString>
#include <QStringView>

// Text's size set to Size, its characters up to there kept. A buffer of its own with the room
// (a kept line buffer, most lines) only moves its end, which QString::resize does too, but
// without the call; any other goes through QString::resize.
inline void SetLogTextSize(QString &Text, qsizetype Size)
{
    QString::DataPointer &d = Text.data_ptr();
    if (d.needsDetach() || Size < 0 || Size > d.size + d.freeSpaceAtEnd()) {
        Text.resize(Size);
        return;
    }
    d.size = Size;
    d.data()[Size] = u'\0';
}

class LogLineComposer
{
public:
    // Out keeps its first Keep characters; Room characters at most are put after them.
    LogLineComposer(QString &Out, qsizetype Keep, qsizetype Room) : m_out(Out)
    {
        SetLogTextSize(Out, Keep + Room);
        // The buffer stays where it is until finish.
        m_begin = Out.data();
        m_put = m_begin + Keep;
        m_end = m_put + Room;
    }
    LogLineComposer(const LogLineComposer &) = delete;
    LogLineComposer &operator=(const LogLineComposer &) = delete;
    ~LogLineComposer() { finish(); }

    void append(QStringView Text)
    {
        // Separators are mostly one character.
        if (Text.size() == 1) {
            *m_put++ = Text.front();
            return;
        }
        ShortCopy(m_put, Text.data(), size_t(Text.size()) * sizeof(QChar));
        m_put += Text.size();
    }
    void append(QChar C) { *m_put++ = C; }
    // Where the next character goes; Advance after writing there directly.
    QChar *cursor() { return m_put; }
    void advance(qsizetype Count) { m_put += Count; }
    // The characters of Out so far.
    qsizetype size() const { return m_put - m_begin; }
    // Out cut to what was written; nothing is put after it.
    void finish()
    {
        if (!m_put)
            return;
        if (m_put != m_end)
            SetLogTextSize(m_out, size());
        m_put = nullptr;
    }

private:
    QString &m_out;
    QChar *m_begin = nullptr;
    QChar *m_put = nullptr;
    QChar *m_end = nullptr;
};
