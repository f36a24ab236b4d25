// How long a test waits for anything it waits on. Every wait ends as soon as what it waits for is
// there; a limit only catches a hang, so it is generous. A bound the program promises (a stop's
// end) is checked on its own, with a loaded machine's margin (kAtOnceLimitMs).
#pragma once

// A peer it started to come up (listen, print its port, answer), a file written, a line logged:
// a busy two-core machine starts Python peers and servers slowly.
inline constexpr int kPeerStartLimitMs = 120000;
// A child's run to end (the real program, a helper), or to reach a step: as long as its work
// takes on a loaded machine, so that a slow machine gives a slow test, not a failed one. Below
// the test runner's own limit for a test (1500 s), so that a hang fails with its message.
inline constexpr int kRunLimitMs = 1200000;
// What the program promises to do at once (a stop ending a wait, a second Ctrl+C): a loaded
// machine's time for it. A promise of some seconds adds them to it.
inline constexpr int kAtOnceLimitMs = 60000;
