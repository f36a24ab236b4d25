// The administrator variant: when not run by root it runs itself again through pkexec.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The pkexec command line (program and arguments) that re-runs Exe with Args, or nothing
// when the process already runs as root (EffectiveUid 0). The display variables go along,
// since pkexec starts its program with a clean environment.
std::optional<QStringList> AdminRerunCommand(unsigned EffectiveUid, const QString &Exe,
                                             const QStringList &Args);
// Replaces the process with the re-run when one is needed; returns only when none is needed
// (True) or when pkexec could not be started (False, reason on standard error).
bool RerunAsAdminIfNeeded(int argc, char *argv[]);
