// A thread's reusable buffer for a text that is built, used and dropped at once (a log line, a
// request's element): no allocation per use once the buffer has grown. A nested use on the same
// thread, while the buffer is taken, gets a text of its own.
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
    bool m_taken = false;
};
