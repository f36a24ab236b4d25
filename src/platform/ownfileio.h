// Whole files whose names the program makes itself (its error tables and mail page beside the
// program, the work files in its temporary folder, the list files of its helpers), in folders
// where someone else may have made the name a pipe, a device or a folder. No open waits for the
// other end of a pipe, and only a regular file is read or written: anything else counts as a
// file that cannot be read or written.
#pragma once

#include <QByteArray>
#include <QStringView>

// The whole file (openOwnFileForReading in fileops.h: a symbolic link followed, unless it or
// the file is another user's plant in a sticky folder, which counts as missing and is told to
// the refused-file reporter of lockedfile.h); False when it is missing, no regular file or
// cannot be read.
[[nodiscard]] bool readOwnFile(QStringView FileName, QByteArray &Bytes);
// Makes Bytes the whole content of the file, made when missing (openOwnFile in fileops.h: a
// link is never followed); False with errno when it cannot be made or written.
[[nodiscard]] bool writeOwnFile(QStringView FileName, QByteArrayView Bytes);
