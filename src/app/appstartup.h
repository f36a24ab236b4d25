// The program's start-up and shut-down: its identity in the family, the framework start and
// the family settings, in one explicit sequence that main runs before the event loop.
#pragma once

#include <QString>

#include <cstdint>

// The family's program kind of this program; valid kinds are 2 to 8.
inline constexpr uint8_t cTessmarProgramKind = 7;

// Once: identity, framework start, family settings. Every step runs in its own guard: an
// exception is logged with code 101 and the step's tag, and the next step runs.
void AppStartup();
bool AppStartupDone();
// Fills the identity and the application defaults for Kind; Stop when the kind is invalid.
void InitAppIdentity(bool &Stop, uint8_t Kind = cTessmarProgramKind);
QString AppDisplayName();
QString AppRegistrySubKey();
// The family settings from the family and the program folder's kelvo.ini, in order.
void LoadKelvoIniSettings();
// Once: the framework's stop sequence.
void AppShutdown();
