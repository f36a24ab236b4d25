// Internals of the session's parts: how a wait ends, the state of one exchange's wait, the
// registration of a reply slot for the time of a wait, and the reading of received numbers.
#pragma once

#include "kelvo/server/appmodulebase.h"

#include <QStringView>

#include <cstdint>

namespace detail {

// A received decimal field; 0 when it is not a number.
inline int32_t decimalOrZero(QStringView Text)
{
    bool ok = false;
    const int32_t value = Text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace detail

// How a wait of the session ended.
enum class TWaitOutcome {
    Reply,          // the awaited packet arrived
    TimedOut,       // a time-out passed, or the wait was broken off
    Stopped,        // stop was pressed
    Unattended,     // the global time-out passed with nobody to press stop
    GivenUp,        // an order client's global time-out: the connection is given up
    ConnectionLost, // the connection went during the wait
    Terminating,    // the program is ending
    Aborted,        // connecting was aborted
};

// One exchange (SendAndWait): what the caller asked for and what its wait put up.
struct TExchangeWait
{
    int32_t CustomTimeOut = -1;
    bool Log = true;
    bool LogServerResultError = true;
    bool IgnoreServerReturnedErrors = false;
    bool ProgressShown = false;
};

// A reply slot in the session's reply table while the object lives; Release takes it out
// earlier. The hello slot gets id 0 in a cleared table.
class TReplyRegistration
{
public:
    TReplyRegistration(TAppModuleBase &Module, TAppModData &Slot, bool fHello)
        : m_module(Module), m_id(Module.RegisterReply(&Slot, fHello))
    {}
    ~TReplyRegistration()
    {
        try {
            Release();
        } catch (...) {
        }
    }
    TReplyRegistration(const TReplyRegistration &) = delete;
    TReplyRegistration &operator=(const TReplyRegistration &) = delete;

    uint32_t Id() const { return m_id; }
    void Release()
    {
        if (!m_registered)
            return;
        m_registered = false;
        m_module.UnregisterReply(m_id, false);
    }

private:
    TAppModuleBase &m_module;
    uint32_t m_id = 0;
    bool m_registered = true;
};
