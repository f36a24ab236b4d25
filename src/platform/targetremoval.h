// Removing the file a write target names, through the folder it was resolved in.
#pragma once

#include "platform/filereplace.h"

#include <sys/stat.h>

// Removes the entry at Target's name (a link as the link) only while it is the one Expected says,
// never what someone put at the name since, also after the look (removeEntryHolding: ESTALE);
// nothing there counts as removed. False with errno on failure.
[[nodiscard]] bool removeTargetEntry(const WriteTarget &Target, const struct stat &Expected);
