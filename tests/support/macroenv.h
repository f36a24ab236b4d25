// An environment variable for one scope; the macros' environment list (read once by the
// program) follows it in and out.
#pragma once

#include "framework/base/textmacros.h"
#include "support/scopedsetting.h"

class MacroEnv
{
public:
    MacroEnv(const char *name, const QByteArray &value) : m_env(name, value)
    {
        ReloadEnvironmentList();
    }

private:
    ScopedRestore m_reload{ReloadEnvironmentList}; // runs after m_env has put the value back
    ScopedEnv m_env;
};
