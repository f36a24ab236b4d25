/*
 * Loads a library in the constructor and looks up its functions on request, keeping the latest
 * failure as text.
 */
#include "lazylibrary.h"

#include <dlfcn.h>

using namespace Qt::StringLiterals;

LazyLibrary::LazyLibrary(const char *SoName) : m_soName(QString::fromLatin1(SoName))
{
    m_handle = ::dlopen(SoName, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        m_error = m_soName + u" cannot be loaded: "_s + QString::fromLocal8Bit(::dlerror());
}

void *LazyLibrary::symbol(const char *Name)
{
    // In glibc a null handle is RTLD_DEFAULT, so dlsym would search the libraries already loaded.
    if (!m_handle)
        return nullptr;
    void *address = ::dlsym(m_handle, Name);
    if (!address)
        m_error = m_soName + u" has no function "_s + QString::fromLatin1(Name);
    return address;
}
