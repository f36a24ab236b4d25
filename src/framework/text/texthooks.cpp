/*
 * Keeps one process-wide table of routines behind a shared pointer to a const copy. Installing
 * builds a filled copy and swaps the pointer under a lock; a caller takes its own reference, so
 * the table it holds outlives a later install.
 */
#include "framework/text/texthooks.h"

#include <mutex>

namespace {

using PromptFunc = bool (*)(const QString &, const QString &, QString &, const QString &);

bool nobodyAnswers(const QString &, const QString &, QString &, const QString &)
{
    return false;
}

std::shared_ptr<const TTextHooks> withDefaults(TTextHooks Hooks)
{
    if (!Hooks.PasswordPrompt)
        Hooks.PasswordPrompt = nobodyAnswers;
    return std::make_shared<const TTextHooks>(std::move(Hooks));
}

struct HookTable
{
    std::mutex lock;
    std::shared_ptr<const TTextHooks> hooks = withDefaults({});
};

HookTable &table()
{
    static HookTable t;
    return t;
}

} // namespace

void InstallTextHooks(const TTextHooks &Hooks)
{
    // Filled before the lock is taken, so that copying the routines and allocating do not hold up
    // readers.
    std::shared_ptr<const TTextHooks> filled = withDefaults(Hooks);
    HookTable &t = table();
    std::lock_guard guard(t.lock);
    t.hooks = std::move(filled);
}

std::shared_ptr<const TTextHooks> TextHooks()
{
    HookTable &t = table();
    std::lock_guard guard(t.lock);
    return t.hooks;
}

bool hasPasswordPromptRoutine()
{
    // The default travels with copies of the table, so it is told apart by its target.
    const PromptFunc *target = TextHooks()->PasswordPrompt.target<PromptFunc>();
    return !target || *target != nobodyAnswers;
}
