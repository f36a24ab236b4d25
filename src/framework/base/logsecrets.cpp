#include "framework/base/logsecrets.h"
#include "framework/base/logsecrets_p.h"

#include <QList>
#include <QStringMatcher>

#include <atomic>
#include <mutex>

namespace {

struct LogSecretEntry
{
    QString text;
    int uses = 0;
    // Its search table, built once: every logged line is searched for every secret.
    QStringMatcher matcher;
};

struct SecretStore
{
    std::mutex lock;
    // Longest first, so that a secret inside a longer one does not leave a part of it.
    QList<LogSecretEntry> secrets;
    std::atomic<int> count{0};
    const QString mask = cLogSecretMask.toString();
};

SecretStore &secretStore()
{
    static SecretStore store;
    return store;
}

} // namespace

void detail::makeLogSecretStore()
{
    secretStore();
}

void AddLogSecret(const QString &Secret)
{
    if (Secret.isEmpty())
        return;
    SecretStore &store = secretStore();
    std::lock_guard lock(store.lock);
    for (auto &entry : store.secrets) {
        if (entry.text == Secret) {
            ++entry.uses;
            return;
        }
    }
    qsizetype at = 0;
    while (at < store.secrets.size() && store.secrets[at].text.size() >= Secret.size())
        ++at;
    store.secrets.insert(at, {Secret, 1, QStringMatcher(Secret)});
    store.count = int(store.secrets.size());
}

void RemoveLogSecret(const QString &Secret)
{
    SecretStore &store = secretStore();
    std::lock_guard lock(store.lock);
    for (qsizetype i = 0; i < store.secrets.size(); ++i) {
        if (store.secrets[i].text != Secret)
            continue;
        if (--store.secrets[i].uses <= 0)
            store.secrets.removeAt(i);
        break;
    }
    store.count = int(store.secrets.size());
}

void ClearLogSecrets()
{
    SecretStore &store = secretStore();
    std::lock_guard lock(store.lock);
    store.secrets.clear();
    store.count = 0;
}

void MaskLogSecrets(QString &Text)
{
    SecretStore &store = secretStore();
    if (store.count.load() == 0 || Text.isEmpty())
        return;
    std::lock_guard lock(store.lock);
    // A replace builds a search table each time: only lines that hold the secret get one.
    for (const auto &entry : std::as_const(store.secrets))
        if (entry.matcher.indexIn(Text) >= 0)
            Text.replace(entry.text, store.mask);
}

bool HasLogSecrets()
{
    return secretStore().count.load() != 0;
}
