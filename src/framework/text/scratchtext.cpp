#include "framework/text/scratchtext.h"

namespace {

// Above this many characters the buffer is given back to the heap after its use.
constexpr qsizetype cKeptCapacity = 16384;

// A few buffers per thread: a request's text stays taken while its log lines are built.
constexpr int cThreadBuffers = 4;

struct ThreadScratch
{
    QString text[cThreadBuffers];
    bool busy[cThreadBuffers] = {};
};

ThreadScratch &threadScratch()
{
    thread_local ThreadScratch scratch;
    return scratch;
}

} // namespace

ScratchText::ScratchText() : m_text(&m_own)
{
    ThreadScratch &scratch = threadScratch();
    for (int i = 0; i < cThreadBuffers; ++i) {
        if (!scratch.busy[i]) {
            scratch.busy[i] = true;
            m_slot = i;
            m_text = &scratch.text[i];
            return;
        }
    }
}

ScratchText::~ScratchText()
{
    if (m_slot < 0)
        return;
    ThreadScratch &scratch = threadScratch();
    QString &text = scratch.text[m_slot];
    if (text.capacity() > cKeptCapacity)
        text = QString();
    else
        text.resize(0);
    scratch.busy[m_slot] = false;
}
