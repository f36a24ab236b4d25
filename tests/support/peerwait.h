// How long a test waits for a peer it started to come up (listen, print its port, answer).
// Every wait ends as soon as the peer is ready or has ended; the limit only catches a peer that
// hangs, so it is generous: a busy two-core machine starts Python peers and servers slowly.
#pragma once

inline constexpr int kPeerStartLimitMs = 120000;
