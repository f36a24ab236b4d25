// The routines through which the text layer reaches the layers above it. The program installs
// them at start-up; an entry that is not installed keeps its default.
#pragma once

#include <QString>

#include <functional>
#include <memory>

// The framework's input dialog: (caption, prompt, value, options) -> true when the user
// confirmed. The typed value is never logged.
using PasswordPromptRoutine = std::function<bool(const QString &caption, const QString &prompt,
                                                 QString &value, const QString &options)>;

struct TTextHooks
{
    // Asks for a password ("?" values of ResolvePasswordValue). Default: nobody can answer, so
    // false with the value unchanged, and a "?" value resolves as a twin-letter text.
    PasswordPromptRoutine PasswordPrompt;
};

// Installs the table; each empty entry gets its default.
void InstallTextHooks(const TTextHooks &Hooks);
// The table in force, every entry callable; held by the caller while it calls.
std::shared_ptr<const TTextHooks> TextHooks();

// True when a password prompt was installed, i.e. someone can answer.
bool hasPasswordPromptRoutine();
