// Facts about the process and the machine, as the system reports them: user and host names, a
// machine number, a monotonic clock, thread ids, the thread's last system error (errno), shared
// objects (dlopen) and the terminal.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The effective user's login name (the password database, else $USER/$LOGNAME).
QString systemUserName();
// The host name; empty when it cannot be read.
QString systemHostName();
// The contents of /etc/machine-id (or /var/lib/dbus/machine-id), trimmed; empty when missing.
QByteArray machineIdText();
// A 32-bit number derived from the machine id (FNV-1a over its text); 0 when there is none.
uint32_t machineSerialNumber();
// "major.minor" of the running kernel (uname), for example "6.1".
QString systemVersionText();

// The user's and the machine's folders for kinds of data, with a trailing "/": application
// data ($XDG_CONFIG_HOME), local application data ($XDG_DATA_HOME), data shared by all users
// (/var/lib/), and the desktop, documents and pictures folders of the user's XDG folders.
enum class SpecialFolder { AppData, LocalAppData, CommonAppData, Desktop, Documents, Pictures };
QString specialFolderPath(SpecialFolder kind);

// Milliseconds of a monotonic clock (never goes back, unaffected by clock changes).
int64_t monotonicMilliseconds();
// The same clock as the kernel's last tick saw it (a few ms behind at most): for a check made
// once per command line, where the exact clock costs more than the check.
int64_t monotonicMillisecondsCoarse();
// The kernel's id of the calling thread.
uint32_t currentThreadId();
void sleepMilliseconds(int ms);

// The calling thread's last system error (errno), and setting it.
int lastSystemError();
void setLastSystemError(int code);
// The system's message for an error code (strerror); never empty for a known code.
QString systemErrorMessage(int code);

// Shared objects. A null handle means the object could not be loaded; errorText gets dlerror.
void *loadSharedObject(const QString &fileName, QString *errorText = nullptr);
void unloadSharedObject(void *handle);
// The address of an exported symbol, nullptr when it is missing.
void *sharedObjectSymbol(void *handle, const QByteArray &name);
// The file name the loader used for the handle; empty when unknown.
QString sharedObjectFileName(void *handle);

// Terminal facts for a file descriptor (1 = standard output).
bool isTerminal(int fd);
// The terminal's width in columns; -1 when fd is no terminal.
int terminalColumns(int fd);

// How many parts of at least PartBytes a job over Size bytes is split into to run at once: no
// more than the processor cores, at most 8, at least 1.
int parallelParts(int64_t Size, int64_t PartBytes = 4 * 1024 * 1024);

// Whether windows can be shown: an X or Wayland display is named and Qt is not told to draw
// off screen.
bool graphicalDisplayAvailable();
