// A log line put together in a kept buffer: room for its longest form is made once, the parts
// are copied in place, and the text is cut to what was written when done. A line of a few short
// parts so takes one or two size changes of its buffer, not one per part.
#pragma once

#include "framework/text/shortcopy.h"

#include <QString>
#include <QStringView>

class LogLineComposer
{
public:
    // Out keeps its first Keep characters; Room characters at most are put after them.
    LogLineComposer(QString &Out, qsizetype Keep, qsizetype Room) : m_out(Out)
    {
        Out.resize(Keep + Room);
        m_put = Out.data() + Keep;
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
    qsizetype size() const { return m_put - m_out.constData(); }
    // Out cut to what was written; nothing is put after it.
    void finish()
    {
        if (!m_put)
            return;
        if (size() != m_out.size())
            m_out.truncate(size());
        m_put = nullptr;
    }

private:
    QString &m_out;
    QChar *m_put = nullptr;
};
