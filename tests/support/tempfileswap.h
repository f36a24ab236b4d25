// Another user's move against a file being replaced beside its target: as soon as the program's
// temporary file (".tessmar-*") appears in the folder, it is renamed away and a link to another
// file is put at its name, before the program puts the new file in place.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <thread>

class TempFileSwap
{
public:
    // Watches Folder from now on; the links lead to Victim.
    TempFileSwap(const QString &Folder, const QString &Victim);
    ~TempFileSwap();
    TempFileSwap(const TempFileSwap &) = delete;
    TempFileSwap &operator=(const TempFileSwap &) = delete;

    bool isWatching() const { return m_watch >= 0; }
    // Stops watching; what was swapped is counted then.
    void stop();
    // How many temporary files were moved away (and a link put at their names) so far.
    int swapped() const { return m_swapped; }

private:
    void run();
    void swap(const QByteArray &Name);

    QByteArray m_folder;
    QByteArray m_victim;
    int m_watch = -1;
    QSet<QByteArray> m_planted;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swapped{0};
    std::thread m_thread;
};
