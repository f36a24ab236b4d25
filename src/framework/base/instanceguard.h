// The instance guard: a per-user and a system-wide instance lock and a shared memory block,
// named after the program. It never refuses a second copy of the program; it only keeps a copy
// from emptying the shared temporary work folder while another copy runs.
#pragma once

#include <QString>
#include <QStringView>

// Takes the per-user lock ("MUTEX_QZAPP_LOCAL_" + the program's name without extension), the
// system-wide lock ("MUTEX_QZAPP_GLOBAL_" + the same) and opens the shared memory block
// "SHAREDMEM_QZAPP_GLOBAL_" + the same; a block it creates gets FirstRunUser, FirstRun and
// FirstRunEx. Runs once; later calls do nothing. Name replaces the program's name (tests).
void InitInstanceGuard(QStringView Name = {});
// The per-user or the system-wide lock was held by another copy when this one started (also
// when a lock could not be taken: nobody can tell then). Takes the guard first when needed.
bool AnotherInstanceRunning();
// Another copy holds a lock now.
bool AnotherInstanceRunningNow();
// Releases the locks and the shared memory block (the block's name goes with the last copy).
void CloseInstanceHandles();
