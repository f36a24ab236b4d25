// A folder held open and shared by those that use it: the run folders, the folders a run makes.
#pragma once

#include <sys/stat.h>

// An open folder (O_PATH, or O_RDONLY where its maker locks it), closed when the last user lets
// it go.
struct HeldFolderFd
{
    int fd = -1;
    struct stat st
    {
    };
    ~HeldFolderFd();
};
