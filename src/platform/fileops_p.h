// What the tests of the file layer reach inside fileops.cpp.
#pragma once

namespace detail {
// Called by appendAll when a write of an append failed after some of its bytes were written,
// before it looks whether they are still the file's last ones (null: nothing is called).
extern void (*beforeAppendTakeBack)(int Fd);
} // namespace detail
