// Internals of the communication log for the log.
#pragma once

namespace detail {
// Makes the log's state now, so that it outlives an exit routine registered after this call.
void makeCommLogState();
} // namespace detail
