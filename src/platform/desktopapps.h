// The desktop's programs for documents: the default program of a file type (the XDG MIME
// associations and desktop entries), opening a document with xdg-open, and the system's
// folders by their Windows special-folder numbers.
#pragma once

#include "platform/processes.h"

#include <QString>
#include <QStringView>

// The program file of the default application for files with the extension (without dot);
// empty when there is none or its program cannot be found.
QString defaultProgramForExtension(QStringView ext);
// Opens a file, folder or URL with xdg-open; 0 when started, else an errno (ENOENT when
// xdg-open is missing).
int openDocument(const QString &target, const QString &workDir, SpawnedProcess &result);
// The folder that stands for a Windows special-folder number (CSIDL), with a trailing "/";
// empty for a number without a counterpart.
QString specialFolderByCsidl(int csidl);
