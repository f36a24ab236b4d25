// A named block of shared memory (POSIX shm_open, fixed size). Every process that has the block
// open holds a shared flock on it; the last one to close it removes the name, so the block
// lives as long as some process uses it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <sys/types.h>

// The object name for a name of the original platform's form: the text after its last "\"
// (the "Global\" or "Local\" namespace), "/" replaced by "_", with a leading "/".
QByteArray sharedMemObjectName(QStringView Name);

class SharedMemBlock
{
public:
    enum OpenResult { Failed, Created, Existed };

    SharedMemBlock() = default;
    ~SharedMemBlock();
    SharedMemBlock(const SharedMemBlock &) = delete;
    SharedMemBlock &operator=(const SharedMemBlock &) = delete;

    // Opens the block or creates it zero-filled with size bytes and mode (others may read it
    // with 0644).
    OpenResult open(QStringView Name, qsizetype size, mode_t mode);
    bool isOpen() const { return m_fd >= 0; }
    QByteArray read() const;
    // The bytes from the start, the rest of the block zero-filled; longer data is cut.
    bool write(const QByteArray &data);
    // Closes; removes the name when no other process has the block open.
    void close();

private:
    int m_fd = -1;
    qsizetype m_size = 0;
    QByteArray m_name;
};
