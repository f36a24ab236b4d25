// Process-wide settings changed for one test and restored when the scope ends, also when a
// failed assertion leaves the test early.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

// Runs a restore routine when the scope ends.
class ScopedRestore
{
public:
    explicit ScopedRestore(std::function<void()> restore) : m_restore(std::move(restore)) {}
    ~ScopedRestore()
    {
        if (m_restore)
            m_restore();
    }
    ScopedRestore(const ScopedRestore &) = delete;
    ScopedRestore &operator=(const ScopedRestore &) = delete;

private:
    std::function<void()> m_restore;
};

// Saves a setting through its getter now and gives it back through its setter at scope end:
// `const auto keep = saveSetting(StreamReadBlockSize, SetStreamReadBlockSize);`
template <typename Get, typename Set> [[nodiscard]] ScopedRestore saveSetting(Get get, Set set)
{
    return ScopedRestore([saved = get(), set] { set(saved); });
}

// An environment variable set (or, with no value, unset) for one scope, then put back as it
// was: set to its old value, or unset when it had none. ScopedEnv(name) only saves it.
class ScopedEnv
{
public:
    explicit ScopedEnv(const char *name) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_saved = qgetenv(name);
    }
    ScopedEnv(const char *name, const std::optional<QByteArray> &value) : ScopedEnv(name)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};
