// Files that only their owner may read: values bound to this machine are obfuscated with a key
// any local user can derive, so the file itself must stay private.
#pragma once

#include <QStringView>

// Creates the file empty with mode 0600 when it is missing, else takes every group and other
// permission away. False when the file cannot be made or its mode cannot be set.
[[nodiscard]] bool restrictFileToOwner(QStringView FileName);
