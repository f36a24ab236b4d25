// A thread's reusable buffer for a text that is built, used and dropped at once (a log line, a
// request's element): no allocation per use once the buffer has grown. Nested uses on the same
// thread take the thread's next buffer; beyond a few, a text of their own.
#pragma once

#include <QString>

class ScratchText
{
public:
    ScratchText();
    ~ScratchText();
    ScratchText(const ScratchText &) = delete;
    ScratchText &operator=(const ScratchText &) = delete;

    QString &text() { return *m_text; }

private:
    QString *m_text;
    QString m_own;
    int m_slot = -1;
};
