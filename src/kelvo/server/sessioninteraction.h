// What the server session shows and asks while it connects and waits: the routines of the
// layer table (kelvoserverhooks.h) in force. The program start (or a test) installs its own;
// the defaults are those of a run without a display.
#pragma once

#include "kelvo/server/kelvoserverhooks.h"

// Valid for the process: an installation replaces the routines in place.
const TSessionInteraction &SessionInteraction();
