/*
 * Checks a shared object's path, owner and mode bits before handing it to dlopen, then ties the
 * handle to one object's life. load() asks trustedLibraryRefusal(), which resolves links and puts
 * the file and then its folder through the same mode check; only an empty answer leads on to
 * dlopen. The destructor closes the handle, so a symbol must not be used once its TrustedLibrary
 * is gone.
 */
#include "trustedlibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString trustedLibraryModeRefusal(const QString &Path, bool MustBeFile)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(Path).constData(), &info) != 0)
        return u"cannot be read: "_s + Path;
    if (MustBeFile && !S_ISREG(info.st_mode))
        return u"not a regular file: "_s + Path;
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return u"owned by another user: "_s + Path;
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return u"writable by group or others: "_s + Path;
    return {};
}

} // namespace

QString trustedLibraryRefusal(const QString &AbsolutePath)
{
    if (AbsolutePath.isEmpty() || !QDir::isAbsolutePath(AbsolutePath))
        return u"not an absolute path: "_s + AbsolutePath;
    // The checks hold for the file that is loaded, not for a link to it.
    const QString target = QFileInfo(AbsolutePath).canonicalFilePath();
    if (target.isEmpty())
        return u"not found: "_s + AbsolutePath;
    if (QString refused = trustedLibraryModeRefusal(target, true); !refused.isEmpty())
        return refused;
    // Whoever can write the folder can replace the file in it, so the folder has to pass as well,
    // without the regular-file test.
    return trustedLibraryModeRefusal(QFileInfo(target).absolutePath(), false);
}

std::unique_ptr<TrustedLibrary> TrustedLibrary::load(const QString &AbsolutePath, QString &Error)
{
    Error = trustedLibraryRefusal(AbsolutePath);
    if (!Error.isEmpty())
        return nullptr;
    const QString target = QFileInfo(AbsolutePath).canonicalFilePath();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the symbols from serving libraries loaded later.
    void *handle = ::dlopen(QFile::encodeName(target).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        Error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    return std::unique_ptr<TrustedLibrary>(new TrustedLibrary(handle));
}

TrustedLibrary::~TrustedLibrary()
{
    ::dlclose(m_handle);
}

void *TrustedLibrary::symbol(const char *Name) const
{
    return ::dlsym(m_handle, Name);
}
