/*
 * Closes the held descriptor on destruction, unless none was ever set.
 */
#include "heldfolderfd.h"

#include <unistd.h>

HeldFolderFd::~HeldFolderFd()
{
    if (fd >= 0)
        ::close(fd);
}
