// What the `7zz` program tells us: its technical listing (`l -slt -ba`) and the progress and
// file lines of a run with `-bsp1 -bb1`.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

struct SevenZipEntry
{
    QString path;
    bool folder = false;
    bool link = false; // a symbolic or a hard link
    int64_t size = 0;
};

// The entries of a technical listing, in archive order; blocks without a path are left out.
QList<SevenZipEntry> parseSevenZipListing(QStringView text);

// True for a stored path that would land outside the target folder: rooted ("/x", "\x", "c:")
// or with a ".." component.
bool isUnsafeArchivePath(QStringView path);

// The names of the closing lists of warnings of a run ("name : errno=N : text" lines below
// "WARNINGS for files:" and below the scan's "Scan WARNINGS for files and folders:"): the files
// that the program could not read.
QStringList sevenZipWarnedFiles(QStringView output);

struct SevenZipProgressEvent
{
    enum Kind { Percent, File };
    Kind kind = Percent;
    int percent = 0;
    QString name; // File: the path as the program printed it
};

// Cuts the program's output into its pieces (the progress line is redrawn with backspaces) as
// the output comes; a piece cut at the end of a chunk waits for the next one.
class SevenZipProgressReader
{
public:
    QList<SevenZipProgressEvent> feed(QByteArrayView chunk);

private:
    void takePiece(QByteArrayView piece, QList<SevenZipProgressEvent> &events) const;

    QByteArray m_pending;
};
