/*
 * Checks what the console routines write when their stream is a plain file instead of a terminal.
 * ConsoleCapture redirects the process-wide console stream for as long as it lives, and each test
 * compares what was collected.
 */
#include "framework/base/appconsole.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Console output captured in a temporary file (no terminal: no colour sequences).
class ConsoleCapture
{
public:
    ConsoleCapture() : m_file(std::tmpfile()) { SetConsoleStream(m_file); }
    // The stream is reset before the file is closed, so the console never holds a closed FILE.
    ~ConsoleCapture()
    {
        SetConsoleStream(nullptr);
        std::fclose(m_file);
    }
    QString text() const
    {
        // Flushing comes before rewinding and reading; the loop then reads to the end, which
        // leaves the position behind the last byte.
        std::fflush(m_file);
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[256];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            bytes.append(buffer, qsizetype(n));
        return QString::fromUtf8(bytes);
    }

private:
    FILE *m_file;
};

} // namespace

TEST(AppConsole, WritesPlainTextOffTerminal)
{
    ConsoleCapture capture;
    // The literal is split so that b is not taken as a digit of \x01. Control characters 1 and 27
    // come out as underscores, while the tab is kept.
    ConsoleWriteText(u"a\x01"
                     "b\tc\x1b[31m",
                     0, 12, 5, false);
    ConsoleWriteLn(u"řádek", 2, -1, -1);
    ConsoleNewLine();
    EXPECT_EQ(capture.text(), u"a_b\tc_[31mřádek\n\n"_s);
    EXPECT_EQ(ConsoleTextAttribute(-7), -7);
    EXPECT_EQ(ConsoleWidth(80), 80);
    ConsoleEnsureHeight(100, 200);
}

TEST(AppConsole, TitleAppendsAndIsCut)
{
    ConsoleCapture capture;
    ConsoleSetTitle(u"first"_s, false);
    ConsoleSetTitle(u"second"_s, true);
    EXPECT_EQ(ConsoleTitle(), u"second|first"_s);
    // The new title goes in front, so the cut at 150 characters leaves nothing of "|second|first".
    ConsoleSetTitle(QString(200, u'x'), true);
    EXPECT_EQ(ConsoleTitle(), QString(150, u'x'));
    EXPECT_EQ(capture.text(), QString()) << "no terminal, no title sequence";
}
