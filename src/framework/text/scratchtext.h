// A thread's reusable buffers for a text or bytes that are built, used and dropped at once (a
// log line, a request's element, its packet): no allocation per use once a buffer has grown.
// Nested uses on the same thread take the thread's next buffer; beyond a few, one of their own.
#pragma once

#include <QByteArray>
#include <QString>

template <class T> class ScratchBuffer
{
public:
    ScratchBuffer() : m_value(&m_own)
    {
        Pool &pool = Pool::mine();
        for (int i = 0; i < cBuffers; ++i) {
            if (!pool.busy[i]) {
                pool.busy[i] = true;
                m_slot = i;
                m_value = &pool.items[i];
                return;
            }
        }
    }
    ~ScratchBuffer()
    {
        if (m_slot < 0)
            return;
        Pool &pool = Pool::mine();
        T &value = pool.items[m_slot];
        // A large buffer goes back to the heap after its use.
        if (value.capacity() > cKeptCapacity)
            value = T();
        else
            value.resize(0);
        pool.busy[m_slot] = false;
    }
    ScratchBuffer(const ScratchBuffer &) = delete;
    ScratchBuffer &operator=(const ScratchBuffer &) = delete;

    T &get() { return *m_value; }

private:
    static constexpr int cBuffers = 4;
    static constexpr qsizetype cKeptCapacity = 16384;

    struct Pool
    {
        T items[cBuffers];
        bool busy[cBuffers] = {};
        static Pool &mine()
        {
            thread_local Pool pool;
            return pool;
        }
    };

    T *m_value;
    T m_own;
    int m_slot = -1;
};

class ScratchText : public ScratchBuffer<QString>
{
public:
    QString &text() { return get(); }
};

using ScratchBytes = ScratchBuffer<QByteArray>;
