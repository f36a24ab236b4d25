// Sources of the system's events for a program that has no window to receive broadcasts:
// changes of the realtime clock (a timerfd with cancel-on-set), the stop signals (counted in an
// eventfd) and the credentials of a local socket's peer. The watchers call their routine on
// the thread that created them, from its event loop. The stop's safety net ends a process that
// a stop signal did not end in time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;
struct HeldFolderFd;

class ClockChangeWatcher
{
public:
    explicit ClockChangeWatcher(std::function<void()> onChange);
    ~ClockChangeWatcher();
    ClockChangeWatcher(const ClockChangeWatcher &) = delete;
    ClockChangeWatcher &operator=(const ClockChangeWatcher &) = delete;

    bool isActive() const { return m_fd >= 0; }
    // Takes a pending event and arms the timer again; true when the clock was set.
    bool takeEvent();

private:
    bool arm();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onChange;
};

// The signals that ask the program to stop: SIGTERM (the system, a supervisor), SIGINT (Ctrl+C)
// and SIGHUP (the terminal closed). One watcher at a time owns them; the previous dispositions
// come back when it ends. onArrival, when given, runs inside the signal handler at once, so that
// work which does not serve events still sees the stop: it must be async-signal-safe (a store
// to a lock-free atomic). A second SIGINT ends the process as SIGINT does by default, for a
// wait that cannot answer the first; a SIGINT after another stop signal is the first. SIGINT
// and SIGHUP that were ignored when the watcher began (nohup, a background job of a shell) stay
// ignored.
class TermSignalWatcher
{
public:
    using ArrivalFn = void (*)();
    // Catches the signals from now on. onSignal runs from the event loop of the thread that
    // serves them: this one when onSignal is given here, else the one that calls serve().
    explicit TermSignalWatcher(std::function<void()> onSignal, ArrivalFn onArrival = nullptr);
    ~TermSignalWatcher();
    // Serves the signals from now on, those caught before included (once; needs the thread's
    // event dispatcher, so the application object must exist).
    void serve(std::function<void()> onSignal);
    TermSignalWatcher(const TermSignalWatcher &) = delete;
    TermSignalWatcher &operator=(const TermSignalWatcher &) = delete;

    bool isActive() const { return m_active; }
    // The handler stays when the watcher ends, until the process exits: a stop while the
    // program ends (static objects going) never ends it by the default action.
    void keepUntilExit();
    // The first stop signal that arrived while this watcher owned them (0: none).
    int receivedSignal() const;

private:
    bool m_active = false;
    bool m_keep = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onSignal;
};

// A stop signal arrived while a watcher owns them: work that polls (a wait for a lock) ends at
// once. Any thread may ask.
bool stopSignalArrived();
// The run's end file is written (true) or a new run began (false): while settled, a second
// Ctrl+C no longer ends the process at once (a stop changes neither the end file nor the exit
// status).
void setStopSignalsSettled(bool Settled);

// The safety net of a stop, for work that no stop reaches (a call that never returns): from the
// first stop signal on, a thread of its own waits DelayMs; when the process is still there then,
// it kills the process groups that children of this process lead in its session (a child
// that made a session of its own is left), writes the end file of setStopNetOutcome and ends
// the process with its status. Children started to end with this process (the parent-death
// signal) go with it. It works with plain system calls on what was
// set before, from outside the held thread, so that no lock that thread holds can stop it; a
// write that hangs as well does not hold the end past a few seconds more (the status is then
// the failed one). Armed once for the life of the process, after setStopNetOutcome, and woken
// by the watcher that owns the signals; false when its threads could not start.
bool armStopNet(int DelayMs);
// The folder of a file the net writes, as the caller opened it when it set the name
// (openCheckedFolderOf, fileops.h): the net owns it from then on and makes, renames and opens
// the file's entries through it, never through the name. -1 with error the reason it could not
// be opened, with which the net's write then fails.
struct StopNetFolder
{
    int fd = -1;
    int error = 0;
    // A run folder's descriptor that fd shares (runfolders.h), kept open by this, never closed by
    // the net itself.
    std::shared_ptr<const HeldFolderFd> held;
};
// What the net leaves: Content as the whole content of EndFile (a temporary file of the
// program's beside it renamed over it, never through a link; the file's own bytes rewritten where
// the folder takes no new file) and the exit status Status, FailedStatus when the end file could
// not be written. An empty EndFile writes none. EndFolder is EndFile's folder (StopNetFolder).
// Any thread; it only copies.
void setStopNetOutcome(const QByteArray &EndFile, StopNetFolder EndFolder,
                       const QByteArray &Content, int Status, int FailedStatus);

// The command the run is in, for the net's line on standard error and its line in Commands.log:
// Number counts the run's commands from 1 (0: between commands), Text is said as it is (local
// 8-bit, secrets masked; cut to a few thousand bytes), Line is appended to the file of
// setStopNetCommandLog as it is (its own bytes, with the line end; none when too long). Copied
// into a buffer that the net reads without a lock; the run's thread only.
void setStopNetCommand(long Number, QByteArrayView Text, QByteArrayView Line);
// setStopNetCommand(0, {}, {}): between commands, the net holds none.
void clearStopNetCommand();
// The frame of the held command's line for setStopNetCommandFramed: Head and Tail (the line end
// included) as their own bytes; false (nothing changed) when they are too long. The run's thread.
bool setStopNetCommandFrame(QByteArrayView Head, QByteArrayView Tail);
// As setStopNetCommand, the line being the frame's head, the text and the frame's tail, put
// together only when the net writes it (none when it does not fit). The text is the bytes that
// Put writes for Text, one byte for each character, straight into the net's room; false, the
// net then holding no command, when Put refuses Text or it does not fit.
using StopNetTextPut = bool (*)(QStringView Text, char *Out);
bool setStopNetCommandFramed(long Number, QStringView Text, StopNetTextPut Put);
// The Commands.log the net appends the held command's line to (empty: none); between commands.
// Folder is its folder (StopNetFolder), which the net appends through.
void setStopNetCommandLog(const QByteArray &FileName, StopNetFolder Folder);
// Called by the net, on its own thread, after the end file: writes the program log's cached
// lines when it can take them without waiting; false when it cannot (the net says so). Set once.
using StopNetLogFlush = bool (*)();
void setStopNetLogFlush(StopNetLogFlush Flush);

// The user id of the process at the other end of a connected local socket (taken when it
// connected); false when it cannot be read.
bool socketPeerUid(int fd, uid_t &uid);
// The peer runs as the effective user of this process.
bool socketPeerIsSameUser(int fd);
