// Every test program starts its tests with the stop signals at their default dispositions and
// unblocked, as a program started from a terminal has them. A test program started in the
// background (by a script, `make check &`) or under nohup inherits an ignored Ctrl+C or
// hang-up, which the programs it starts rightly keep; the tests of what these signals do set
// up the starter they mean themselves.
#include <csignal>

namespace {

struct StartSignals
{
    StartSignals()
    {
        sigset_t stops;
        ::sigemptyset(&stops);
        for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
            ::signal(signal, SIG_DFL);
            ::sigaddset(&stops, signal);
        }
        ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    }
};

__attribute__((init_priority(101))) StartSignals g_startSignals;

} // namespace
