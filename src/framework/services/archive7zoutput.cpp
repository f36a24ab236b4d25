#include "archive7zoutput.h"

using namespace Qt::StringLiterals;

namespace {

// One "Key = Value" line of the listing; false for any other line.
bool sevenZipListingField(QStringView line, QStringView &key, QStringView &value)
{
    const qsizetype eq = line.indexOf(u" = ");
    if (eq <= 0) {
        // "Packed Size = " has an empty value and no blank after "=".
        if (!line.endsWith(u" ="))
            return false;
        key = line.first(line.size() - 2);
        value = {};
        return true;
    }
    key = line.first(eq);
    value = line.sliced(eq + 3);
    return true;
}

} // namespace

QList<SevenZipEntry> parseSevenZipListing(QStringView text)
{
    QList<SevenZipEntry> entries;
    SevenZipEntry entry;
    bool hasPath = false;
    const auto flush = [&] {
        if (hasPath)
            entries.append(entry);
        entry = {};
        hasPath = false;
    };
    for (QStringView line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        QStringView key;
        QStringView value;
        if (line.isEmpty()) {
            flush();
            continue;
        }
        if (!sevenZipListingField(line, key, value))
            continue;
        if (key == u"Path") {
            // A second path without a blank line between starts the next entry.
            flush();
            entry.path = value.toString();
            hasPath = true;
        } else if (key == u"Folder") {
            entry.folder = value == u"+";
        } else if (key == u"Size") {
            entry.size = value.toLongLong();
        } else if (key == u"Attributes") {
            // "D" among the Windows letters is a folder; the Unix mode follows after a blank.
            const qsizetype blank = value.indexOf(u' ');
            const QStringView win = blank < 0 ? value : value.first(blank);
            const QStringView mode = blank < 0 ? QStringView() : value.sliced(blank + 1);
            if (win.contains(u'D') || mode.startsWith(u'd'))
                entry.folder = true;
            if (mode.startsWith(u'l'))
                entry.link = true;
        } else if ((key == u"Symbolic Link" || key == u"Hard Link") && !value.isEmpty()) {
            entry.link = true;
        }
    }
    flush();
    return entries;
}

bool isUnsafeArchivePath(QStringView path)
{
    if (path.isEmpty())
        return false;
    if (path.front() == u'/' || path.front() == u'\\')
        return true;
    if (path.size() >= 2 && path[1] == u':')
        return true;
    qsizetype start = 0;
    while (start <= path.size()) {
        qsizetype end = start;
        while (end < path.size() && path[end] != u'/' && path[end] != u'\\')
            ++end;
        if (path.sliced(start, end - start) == u"..")
            return true;
        start = end + 1;
    }
    return false;
}

QStringList sevenZipWarnedFiles(QStringView output)
{
    QStringList names;
    bool inList = false;
    for (QStringView line : output.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line == u"WARNINGS for files:" || line == u"Scan WARNINGS for files and folders:") {
            inList = true;
        } else if (line.startsWith(u"----------------")) {
            inList = false;
        } else if (inList && !line.isEmpty()) {
            // The name may hold " : " itself; the text after it begins with the system's error.
            qsizetype cut = line.lastIndexOf(u" : errno=");
            if (cut < 0)
                cut = line.lastIndexOf(u" : ");
            names << (cut < 0 ? line : line.first(cut)).toString();
        }
    }
    return names;
}

QList<SevenZipProgressEvent> SevenZipProgressReader::feed(QByteArrayView chunk)
{
    QList<SevenZipProgressEvent> events;
    m_pending.append(chunk);
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (c != '\b' && c != '\n' && c != '\r')
            continue;
        takePiece(QByteArrayView(m_pending).sliced(start, i - start), events);
        start = i + 1;
    }
    m_pending.remove(0, start);
    // A piece without an end for this long is no progress line; it cannot grow without limit.
    if (m_pending.size() > 65536)
        m_pending.clear();
    return events;
}

void SevenZipProgressReader::takePiece(QByteArrayView piece,
                                       QList<SevenZipProgressEvent> &events) const
{
    const QString text = QString::fromUtf8(piece);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // The file lines of -bb1: "+ name" while adding, "- name" while extracting.
    if ((text.startsWith(u"+ "_s) || text.startsWith(u"- "_s)) && text.size() > 2) {
        SevenZipProgressEvent e;
        e.kind = SevenZipProgressEvent::File;
        e.name = text.sliced(2);
        events.append(e);
        return;
    }
    // The progress line: "48%", "48% 3", "48% 3 + name".
    const qsizetype pct = trimmed.indexOf(u'%');
    if (pct <= 0 || pct > 3)
        return;
    bool ok = false;
    const int value = trimmed.first(pct).toInt(&ok);
    if (!ok || value < 0 || value > 100)
        return;
    SevenZipProgressEvent e;
    e.percent = value;
    events.append(e);
}
