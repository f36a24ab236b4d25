/*
 * Writes text, colours, cursor moves and the window title to one stream, standard output until
 * another is set. The public functions that touch the stream take one lock and then use the
 * helpers, which turn attributes into ANSI sequences and flush after each write. Attribute and
 * title are remembered even when the stream is no terminal, so later calls can restore or extend
 * them.
 */
#include "framework/base/appconsole.h"

#include "framework/base/appkeys.h"
#include "framework/base/errorcodes.h"
#include "platform/sysinfo.h"

#include <QMutex>
#include <QMutexLocker>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Guards the stream, attribute and title below. It is not recursive, so the helpers expect it held
// and must not call the public functions.
QMutex consoleMutex;
FILE *consoleStream = nullptr;
// The attribute last set (the terminal cannot be asked for it).
int currentAttribute = 7;
QString currentTitle;

FILE *stream()
{
    return consoleStream ? consoleStream : stdout;
}

bool onTerminal()
{
    return isTerminal(fileno(stream()));
}

void writeRaw(const QByteArray &bytes)
{
    FILE *out = stream();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    fflush(out);
}

// The 4-bit colour (bit 0 blue, 1 green, 2 red, 3 bright) as an ANSI colour index.
int ansiColour(int nibble)
{
    return ((nibble & 4) ? 1 : 0) | ((nibble & 2) ? 2 : 0) | ((nibble & 1) ? 4 : 0);
}

void setAttribute(int attribute)
{
    currentAttribute = attribute;
    if (!onTerminal())
        return;
    if (attribute == 7) {
        writeRaw("\x1b[0m");
        return;
    }
    // Attribute 0x1E has text 14 and background 1, which gives ESC[0;93;44m. The leading 0 resets
    // first, so background 0 needs no code of its own.
    const int fg = attribute & 0x0f;
    const int bg = (attribute >> 4) & 0x0f;
    QByteArray seq = "\x1b[0;";
    seq += QByteArray::number((fg & 8 ? 90 : 30) + ansiColour(fg));
    if (bg != 0)
        seq += ';' + QByteArray::number((bg & 8 ? 100 : 40) + ansiColour(bg));
    seq += 'm';
    writeRaw(seq);
}

QString printable(QStringView text)
{
    QString result = text.toString();
    for (QChar &c : result) {
        if (c.unicode() < 32 && c != u'\t' && c != u'\r' && c != u'\n')
            c = u'_';
    }
    return result;
}

} // namespace

int ConsoleTextAttribute(int Default)
{
    QMutexLocker lock(&consoleMutex);
    return onTerminal() ? currentAttribute : Default;
}

int ConsoleWidth(int Default)
{
    QMutexLocker lock(&consoleMutex);
    const int columns = terminalColumns(fileno(stream()));
    return columns > 0 ? columns : Default;
}

void ConsoleNewLine()
{
    QMutexLocker lock(&consoleMutex);
    writeRaw("\n");
}

void ConsoleEnsureHeight(int, int)
{}

void ConsoleWriteText(QStringView Text, int ErrCode, int Attributes, int Column, bool aNewLine)
{
    const bool errorText = ErrCode != 0 && IsErrorColourCode(ErrCode);
    const bool f12Down = IsKeyPressed(123, false);
    QMutexLocker lock(&consoleMutex);
    const int remembered = currentAttribute;
    if (errorText)
        Attributes = 12;
    if (Attributes >= 0)
        setAttribute(Attributes);
    // Columns count from 0 here and from 1 in the sequence, so column 0 sends 1.
    if (Column >= 0 && onTerminal())
        writeRaw("\r\x1b[" + QByteArray::number(Column + 1) + 'G');
    const QString text = printable(Text);
    QByteArray bytes = text.toUtf8();
    if (aNewLine) {
        // On 80 columns, column 70 plus 10 characters fills the row, so no line end is added; a
        // negative column counts as 0.
        const int width = terminalColumns(fileno(stream()));
        if (width <= 0 || qMax(Column, 0) + text.size() != width)
            bytes += '\n';
    }
    writeRaw(bytes); // one write and flush per line
    if (f12Down)
        setAttribute(15);
    else if (errorText)
        setAttribute(14);
    else if (currentAttribute != remembered)
        setAttribute(remembered);
}

void ConsoleWriteLn(QStringView Text, int ErrCode, int Attributes, int Column)
{
    ConsoleWriteText(Text, ErrCode, Attributes, Column, true);
}

void ConsoleSetTitle(QStringView Text, bool fAppendOld)
{
    QMutexLocker lock(&consoleMutex);
    QString title = Text.toString();
    // The new text goes first, so the cut to 150 drops the tail of the former title.
    if (fAppendOld)
        title += u'|' + currentTitle;
    title.truncate(150);
    currentTitle = title;
    if (onTerminal())
        writeRaw("\x1b]0;" + printable(title).toUtf8() + '\a');
}

QString ConsoleTitle()
{
    QMutexLocker lock(&consoleMutex);
    return currentTitle;
}

void SetConsoleStream(FILE *Stream)
{
    QMutexLocker lock(&consoleMutex);
    // The stream is only borrowed: nothing here closes it, and nullptr goes back to standard
    // output.
    consoleStream = Stream;
}
