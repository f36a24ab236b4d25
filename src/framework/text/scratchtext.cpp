#include "framework/text/scratchtext.h"

namespace {

// Above this many characters the buffer is given back to the heap after its use.
constexpr qsizetype cKeptCapacity = 16384;

struct ThreadScratch
{
    QString text;
    bool busy = false;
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
    if (!scratch.busy) {
        scratch.busy = true;
        m_taken = true;
        m_text = &scratch.text;
    }
}

ScratchText::~ScratchText()
{
    if (!m_taken)
        return;
    ThreadScratch &scratch = threadScratch();
    if (scratch.text.capacity() > cKeptCapacity)
        scratch.text = QString();
    else
        scratch.text.resize(0);
    scratch.busy = false;
}
