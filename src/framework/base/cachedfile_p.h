// Test hooks of the cached file.
#pragma once

#include <cstdint>
#include <functional>

namespace detail {
// The millisecond tick count the size checks use (tests move it on).
using TickSource = std::function<uint32_t()>;
void setCachedFileTickSource(TickSource Source);
} // namespace detail
