// Internals of the log secrets for the log.
#pragma once

namespace detail {
// Makes the secret store now, so that it outlives an exit routine registered after this call.
void makeLogSecretStore();
} // namespace detail
