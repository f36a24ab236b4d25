// File rules that take plain system calls only (no allocation, no lock), so that the stop's
// safety net can use them at signal time beside every other caller.
#pragma once

#include <cstdint>
#include <sys/stat.h>

// The kernel's rules for sticky folders (protected_regular, protected_symlinks), kept whatever
// the machine's setting says and for every kind of entry: in a folder with the sticky bit, an
// entry (a file, a symbolic link, a folder, a pipe, ...) owned by neither the running user nor
// the folder's owner is another user's plant, and the program neither reads nor writes it as
// its own, nor follows or enters it. Entry is what lstat (or fstat) says of the entry, Folder
// what stat says of its folder.
[[nodiscard]] bool isOthersStickyPlant(const struct stat &Entry, const struct stat &Folder);
// The program never gives a file of its own a second name, while in a folder that users other
// than the running one may write (its mode lets its group or everyone write, sticky or not, or
// it belongs to another user than root) anyone may link there any file that he may read and
// write (protected_hardlinks allows no more): a regular file with more than one name in it is a
// plant whoever owns it.
[[nodiscard]] bool isLinkedFilePlant(const struct stat &Entry, const struct stat &Folder);
// isOthersStickyPlant or isLinkedFilePlant: an entry never used as the program's own.
[[nodiscard]] bool isOwnNamePlant(const struct stat &Entry, const struct stat &Folder);
// Writes all bytes (retrying short writes); False on failure.
[[nodiscard]] bool writeAll(int Fd, const char *Data, int64_t Size);
