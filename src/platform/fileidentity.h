// Which file a name stands for, however it is spelt: through a link, with "." or ".." parts,
// or as another hard link of the same file.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

struct FileIdentity
{
    uint64_t device = 0;
    uint64_t inode = 0;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The device and inode of the file the name reaches, links followed; none when there is none.
std::optional<FileIdentity> fileIdentity(QStringView FileName);

// True when both names lead to one existing file (links followed, hard links counted).
bool isSameFile(QStringView A, QStringView B);

// The name resolved part by part as the system does (realpath(3)): each link followed where it
// is met, ".." taken from the folder reached. Only the last part (after its links) may be
// missing, so that a name the file does not exist under yet has one too. Empty when the name
// cannot be resolved: a folder missing or no folder (a name or a link's text that ends in "/"
// must reach a folder), a loop of links or too many of them.
QString resolvedFilePath(QStringView FileName);
