// The run's own folders (the program folder, its Data/ and the folders in it, the result
// folder, the registry folder), each opened once and held for the run. A name that begins with
// a held folder's path is reached through the held descriptor from then on, never through the
// folder's name again: whatever is put at that name later (a folder exchanged for another)
// gets nothing. The folder's path text stays for what is shown.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <sys/stat.h>

enum class RunFolderKind { Program, Data, Result, Registry };

struct HeldFolder
{
    int fd = -1;
    struct stat st
    {
    };
    // As the run names it, with a trailing "/": only shown, never opened again.
    QString shown;
};

// Whether the folder Folder is held as a folder of Kind.
bool isRunFolderHeld(RunFolderKind Kind, QStringView Folder);
// Holds the folder Folder.fd has open (the table owns the descriptor from then on) beside those
// held already; runfolderopen.h opens and checks it.
void addRunFolder(RunFolderKind Kind, const HeldFolder &Folder);
// Lets the folders of Kind go (the result folder before another is held).
void releaseRunFolders(RunFolderKind Kind);
// The held folder whose path Name begins with (the longest), or none (fd -1).
HeldFolder heldRunFolderOf(QStringView Name);
// Name, in the file system's encoding, through the descriptor of the held folder it lies in
// ("/proc/self/fd/N/./..."), else as it is; a name that leaves the folder by ".." stays too.
QByteArray reachThroughRunFolders(const QByteArray &Name);
// The length of the part of Name that is a held folder's descriptor ("/proc/self/fd/N/."), which a
// walk takes as a folder with no link in it; 0 when Name is not reached through one.
qsizetype heldRunFolderPrefix(const QByteArray &Name);
// A name reached through a held folder back in the folder's path, for lines and errors; one
// reached through another descriptor's folder (folderPathOfHandle) in where that folder is.
QString shownRunFolderName(QStringView Name);
