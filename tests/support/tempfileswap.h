// Another user's move against a file being replaced beside its target: as soon as the program's
// temporary file (".tessmar-*") appears in the folder (or, for this process's own writes, at the
// step of the put itself), it is renamed away and a link to another file is put at its name,
// before the program puts the new file in place. NameTaker does the
// same from another user's process at the moment the test asks.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <sys/types.h>
#include <thread>

// Watches Folders (inotify IN_CREATE) until Stop is set, handing each new entry's folder (its
// index) and name to Act; a folder whose Act answered False is watched no more. Ready is set once
// every watch stands. 0, or 2 when a watch could not be set.
int watchNewEntries(const QList<QByteArray> &Folders,
                    const std::function<bool(int Folder, const QByteArray &Name)> &Act,
                    std::atomic<int> &Ready, const std::atomic<int> &Stop);

class TempFileSwap
{
public:
    // Appearing: the files are taken as they appear (another process's, by a watch, which may come
    // late on a busy machine); ThePut: this process's are taken at the file layer's step between
    // its last look at the new file and putting it in place, whatever the machine's speed.
    enum class At { Appearing, ThePut };
    // Watches Folder from now on; the links lead to Victim.
    TempFileSwap(const QString &Folder, const QString &Victim, At When = At::Appearing);
    ~TempFileSwap();
    TempFileSwap(const TempFileSwap &) = delete;
    TempFileSwap &operator=(const TempFileSwap &) = delete;

    bool isWatching() const { return m_ready == 1; }
    // Stops watching; what was swapped is counted then.
    void stop();
    // How many temporary files were moved away (and a link put at their names) so far.
    int swapped() const { return m_swapped; }

private:
    void swap(const QByteArray &Name);
    // The put's step: Temp in the folder DirFd has open.
    static void swapAtThePut(int DirFd, const char *Temp);

    QByteArray m_folder;
    QByteArray m_victim;
    QSet<QByteArray> m_planted;
    // 1 once watching, -1 when the watch could not be set.
    std::atomic<int> m_ready{0};
    std::atomic<int> m_stop{0};
    std::atomic<int> m_swapped{0};
    std::thread m_thread;
    bool m_atThePut = false;
};

// Folder, made anew (empty) with mode 0777 and no sticky bit, so that every user may rename or
// remove its entries; its parent Scratch is opened to other users for the way. False when it
// could not be made.
bool makeFolderOthersMayChange(const QString &Scratch, const QString &Folder);

// Another user's process (Uid, when the test runs as root) that takes a name in Folder when asked:
// it renames the entry there to "away-<n>" (removing it then, with Drop, which frees its inode
// number) and makes a file of its own at the name, holding "theirs".
class NameTaker
{
public:
    NameTaker(const QString &Folder, uid_t Uid);
    ~NameTaker();
    NameTaker(const NameTaker &) = delete;
    NameTaker &operator=(const NameTaker &) = delete;

    // Keep: what is at the name goes away; Drop: and is removed; Nothing: the name is free and
    // only his file is made there.
    enum class Moved { Keep, Drop, Nothing };
    // Takes Name now and answers once done; False when it could not.
    bool take(const QByteArray &Name, Moved What = Moved::Keep);

private:
    pid_t m_child = -1;
    int m_ask = -1;
    int m_answer = -1;
};
