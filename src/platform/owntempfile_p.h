// What the tests of the file layer reach inside owntempfile.cpp.
#pragma once

namespace detail {
// Called by putOwnEntry between its look at the temporary name and the rename, where another
// who may change the folder could swap the entry (null: nothing is called).
extern void (*beforeOwnEntryPut)(int DirFd, const char *Temp);
// Called by putOwnEntry right after the rename or exchange, before the look at what went in and
// what came out (null: nothing is called).
extern void (*afterOwnEntryPut)(int DirFd, const char *Temp);
// Called by removeEntryHolding where others may change the folder: after its look at Name (Step
// 0), and where what it moved into its own folder was another entry, before putting that back
// (Step 1) (null: nothing is called).
extern void (*betweenRemovalSteps)(int DirFd, const char *Name, int Step);
} // namespace detail
