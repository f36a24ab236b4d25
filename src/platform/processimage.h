// The program file of a running process, by process id (the Linux counterpart of the
// process-image-name functions).
#pragma once

#include <QString>

#include <cstdint>

// The full path of the process's program file; empty when the process does not exist or its
// program cannot be read.
QString processImagePath(int64_t pid);
