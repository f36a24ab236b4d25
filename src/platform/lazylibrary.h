// A system library opened by its SONAME when it is first needed rather than at start-up: a run
// that never needs it pays neither for loading it and what it depends on nor for their
// initialisers.
#pragma once

#include <QString>

class LazyLibrary
{
public:
    // Opens SoName (RTLD_NOW | RTLD_LOCAL); a loaded library stays for the life of the process.
    explicit LazyLibrary(const char *SoName);
    bool isLoaded() const { return m_handle != nullptr; }
    // Why the library or one of its functions is missing; empty while nothing is.
    const QString &error() const { return m_error; }

    // Sets Function to the exported symbol; false, with error() naming it, when it is missing.
    template <class F> bool resolve(const char *Name, F &Function)
    {
        Function = reinterpret_cast<F>(symbol(Name));
        return Function != nullptr;
    }

private:
    void *symbol(const char *Name);

    QString m_soName;
    void *m_handle = nullptr;
    QString m_error;
};

// A library's function table as loaded once: the table when every function resolved, else
// nullptr and the reason.
template <class Api> struct LazyLibraryTable
{
    Api api;
    QString error;
    bool ok = false;

    const Api *get(QString &Error) const
    {
        if (!ok)
            Error = error;
        return ok ? &api : nullptr;
    }
};
