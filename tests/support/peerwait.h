// How long a test waits for anything it waits on: a peer it started to come up (listen, print
// its port, answer), a file written, a line logged, a child's exit. Every wait ends as soon as
// what it waits for is there; the limit only catches a hang, so it is generous: a busy two-core
// machine starts Python peers and servers slowly. The one limit of the suite.
#pragma once

inline constexpr int kPeerStartLimitMs = 120000;
