#include "framework/base/logsecrets.h"
#include "framework/base/logsecrets_p.h"

#include "framework/text/csvprocessor.h"

#include <QList>
#include <QStringList>
#include <QStringMatcher>
#include <QtAlgorithms>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Where C first stands in Text from From, or -1; eight characters at a time.
qsizetype findChar(QStringView Text, qsizetype From, char16_t C)
{
    const char16_t *p = Text.utf16();
    const qsizetype n = Text.size();
    qsizetype i = From;
#ifdef __SSE2__
    const __m128i c = _mm_set1_epi16(short(C));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, c)))
            return i + qCountTrailingZeroBits(uint(mask)) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == C)
            return i;
    }
    return -1;
}

#ifdef __SSE2__
// Whether Hit finds a character in P[0, N), N at least 8: sixteen characters at a time, the
// rest in one look at the last eight.
template <typename HitOf> Q_ALWAYS_INLINE bool anyHitIn(const char16_t *P, qsizetype N, HitOf Hit)
{
    const auto at = [P](qsizetype I) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(P + I));
    };
    qsizetype i = 0;
    for (; i + 16 <= N; i += 16) {
        if (_mm_movemask_epi8(_mm_or_si128(Hit(at(i)), Hit(at(i + 8)))))
            return true;
    }
    if (i + 8 <= N) {
        if (_mm_movemask_epi8(Hit(at(i))))
            return true;
        i += 8;
    }
    return i < N && _mm_movemask_epi8(Hit(at(N - 8)));
}
#endif

// Whether Text holds any of the four characters packed in Chars (16 bits each) before its last
// Tail characters.
Q_ALWAYS_INLINE bool holdsAnyChar(QStringView Text, quint64 Chars, qsizetype Tail)
{
    const char16_t *p = Text.utf16();
    const qsizetype n = Text.size() - Tail;
    const char16_t c[4] = {char16_t(Chars), char16_t(Chars >> 16), char16_t(Chars >> 32),
                           char16_t(Chars >> 48)};
#ifdef __SSE2__
    if (n >= 8) {
        const __m128i packed = _mm_cvtsi64_si128(qint64(Chars));
        const __m128i c0 = _mm_shuffle_epi32(_mm_shufflelo_epi16(packed, 0x00), 0);
        const __m128i c1 = _mm_shuffle_epi32(_mm_shufflelo_epi16(packed, 0x55), 0);
        // Fewer than four characters repeat the first in the places left: at most two (the
        // common case) take two comparisons, one takes one.
        if ((Chars >> 32) == quint64(c[0]) * 0x00010001ULL) {
            if (c[1] == c[0])
                return anyHitIn(p, n, [c0](__m128i V) { return _mm_cmpeq_epi16(V, c0); });
            return anyHitIn(p, n, [c0, c1](__m128i V) {
                return _mm_or_si128(_mm_cmpeq_epi16(V, c0), _mm_cmpeq_epi16(V, c1));
            });
        }
        const __m128i c2 = _mm_shuffle_epi32(_mm_shufflelo_epi16(packed, 0xAA), 0);
        const __m128i c3 = _mm_shuffle_epi32(_mm_shufflelo_epi16(packed, 0xFF), 0);
        return anyHitIn(p, n, [=](__m128i V) {
            return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(V, c0), _mm_cmpeq_epi16(V, c1)),
                                _mm_or_si128(_mm_cmpeq_epi16(V, c2), _mm_cmpeq_epi16(V, c3)));
        });
    }
#endif
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == c[0] || p[i] == c[1] || p[i] == c[2] || p[i] == c[3])
            return true;
    }
    return false;
}

using detail::kNoLogSecretLength;

struct LogSecretEntry
{
    QString text;
    int uses = 0;
    // Its search table, built once: every logged line is searched for every secret.
    QStringMatcher matcher;

    // Where the secret first stands in Text from From, or -1. Most texts do not hold even its
    // first character: one quick look for it spares the search.
    qsizetype indexIn(QStringView Text, qsizetype From = 0) const
    {
        const qsizetype at = findChar(Text, From, text.front().unicode());
        return at < 0 ? -1 : matcher.indexIn(Text, at);
    }
};

using SecretList = QList<LogSecretEntry>;

struct SecretStore
{
    std::mutex lock;
    // Longest first, so that a secret inside a longer one does not leave a part of it.
    SecretList secrets;
    // What the readers search: a copy of the secrets made with each change, never changed.
    std::shared_ptr<const SecretList> readable = std::make_shared<const SecretList>();
    std::atomic<int> count{0};
    // Bit N for a secret of N characters (bit 63 for all longer ones): most texts have a length
    // no secret has, and need no search for a whole secret.
    std::atomic<quint64> lengths{0};
    const QString mask = cLogSecretMask.toString();
};

// The first characters of the secrets, 16 bits each (the first repeated where there are fewer
// than four); 0 when there are more. A text that holds none of them holds no secret. Beside the
// store, so that the look for them passes no guard.
constinit std::atomic<quint64> secretFirsts{0};

// Every line logged asks for it, several times: the check of its guard is inlined.
Q_ALWAYS_INLINE SecretStore &secretStore()
{
    static SecretStore store;
    return store;
}

// A quoted field (the command line, a CSV field) writes an inner double quote twice, and a
// command's call form rebuilt in the assignment form writes the "," between its parameters as
// "#": those forms of a secret are secrets too.
QStringList secretForms(const QString &Secret)
{
    QStringList forms{Secret};
    if (Secret.contains(u'"'))
        forms.append(QString(Secret).replace(u"\""_s, u"\"\""_s));
    if (Secret.contains(u',')) {
        for (qsizetype i = 0, n = forms.size(); i < n; ++i)
            forms.append(QString(forms[i]).replace(u',', u'#'));
    }
    return forms;
}

// Whether the secret is new to the store (a known one counts one use more).
bool addSecretForm(SecretStore &Store, const QString &Secret)
{
    for (auto &entry : Store.secrets) {
        if (entry.text == Secret) {
            ++entry.uses;
            return false;
        }
    }
    qsizetype at = 0;
    while (at < Store.secrets.size() && Store.secrets[at].text.size() >= Secret.size())
        ++at;
    Store.secrets.insert(at, {Secret, 1, QStringMatcher(Secret)});
    return true;
}

// Whether the secret left the store (its last use went).
bool removeSecretForm(SecretStore &Store, const QString &Secret)
{
    for (qsizetype i = 0; i < Store.secrets.size(); ++i) {
        if (Store.secrets[i].text != Secret)
            continue;
        if (--Store.secrets[i].uses > 0)
            return false;
        Store.secrets.removeAt(i);
        return true;
    }
    return false;
}

// The first characters of the secrets packed as SecretStore::firsts keeps them.
quint64 packedFirsts(const SecretList &Secrets)
{
    char16_t chars[4] = {};
    int count = 0;
    for (const LogSecretEntry &entry : Secrets) {
        const char16_t c = entry.text.front().unicode();
        if (std::find(chars, chars + count, c) != chars + count)
            continue;
        if (count == 4)
            return 0;
        chars[count++] = c;
    }
    quint64 packed = 0;
    for (int i = 0; i < 4; ++i)
        packed |= quint64(chars[i < count ? i : 0]) << (16 * i);
    return packed;
}

quint64 lengthBit(qsizetype Size)
{
    return quint64(1) << std::min<qsizetype>(Size, 63);
}

// Count and lengths follow the secrets; under the store's lock.
void storeChanged(SecretStore &Store)
{
    quint64 lengths = 0;
    // Longest first: the last is the shortest.
    const qsizetype shortest =
        Store.secrets.isEmpty() ? kNoLogSecretLength : Store.secrets.last().text.size();
    for (const LogSecretEntry &entry : std::as_const(Store.secrets))
        lengths |= lengthBit(entry.text.size());
    Store.lengths = lengths;
    detail::logSecretShortest = shortest;
    secretFirsts = packedFirsts(Store.secrets);
    Store.count = int(Store.secrets.size());
    Store.readable = std::make_shared<const SecretList>(Store.secrets);
    ++detail::logSecretsGeneration;
}

// Every logged line is searched for the secrets: a thread keeps the copy it last searched and
// takes the store's lock only when the secrets have changed since.
struct ThreadSecrets
{
    quint64 generation = ~quint64(0);
    std::shared_ptr<const SecretList> list;
    ~ThreadSecrets();
};
// Trivially destructible, so it stays readable while the thread's other statics go (the exit
// routine logs after the main thread's copy is gone).
thread_local bool threadSecretsGone = false;

ThreadSecrets::~ThreadSecrets()
{
    threadSecretsGone = true;
}

// The secrets as they are now. The answer stays valid while Hold lives and this thread asks for
// no other.
const SecretList &readableSecrets(SecretStore &Store, std::shared_ptr<const SecretList> &Hold)
{
    if (!threadSecretsGone) {
        thread_local ThreadSecrets kept;
        if (kept.generation == detail::logSecretsGeneration.load(std::memory_order_acquire))
            return *kept.list;
        std::lock_guard lock(Store.lock);
        kept.list = Store.readable;
        kept.generation = detail::logSecretsGeneration.load(std::memory_order_relaxed);
        return *kept.list;
    }
    std::lock_guard lock(Store.lock);
    Hold = Store.readable;
    return *Hold;
}

// Whether Text may hold a secret: it is as long as the shortest, and holds the first character
// of one where the shortest would still fit (one pass over the text, the secrets not read).
// Inlined: most texts end at the length.
Q_ALWAYS_INLINE bool mayShowSecret(QStringView Text)
{
    const qsizetype shortest = detail::logSecretShortest.load();
    if (Text.size() < shortest)
        return false;
    const quint64 firsts = secretFirsts.load();
    // The two are read apart: a store changing meanwhile may show firsts of no secret or none
    // (0: searched in full).
    return firsts == 0 || holdsAnyChar(Text, firsts, qMax<qsizetype>(shortest, 1) - 1);
}

// Whether Text holds a secret in any of its forms. Out of line, so that the look before it,
// where most texts end, takes no frame.
Q_NEVER_INLINE bool holdsSecret(SecretStore &Store, QStringView Text)
{
    std::shared_ptr<const SecretList> hold;
    for (const auto &entry : readableSecrets(Store, hold))
        if (entry.indexIn(Text) >= 0)
            return true;
    return false;
}

} // namespace

constinit std::atomic<qsizetype> detail::logSecretShortest{kNoLogSecretLength};
constinit std::atomic<quint64> detail::logSecretsGeneration{0};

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
    bool changed = false;
    for (const QString &form : secretForms(Secret))
        changed = addSecretForm(store, form) || changed;
    if (changed)
        storeChanged(store);
}

void RemoveLogSecret(const QString &Secret)
{
    SecretStore &store = secretStore();
    std::lock_guard lock(store.lock);
    bool changed = false;
    for (const QString &form : secretForms(Secret))
        changed = removeSecretForm(store, form) || changed;
    if (changed)
        storeChanged(store);
}

void ClearLogSecrets()
{
    SecretStore &store = secretStore();
    std::lock_guard lock(store.lock);
    if (store.secrets.isEmpty())
        return;
    store.secrets.clear();
    storeChanged(store);
}

void MaskLogSecrets(QString &Text)
{
    QList<LogSecretSpan> spans = LogSecretSpans(Text);
    if (spans.isEmpty())
        return;
    // Every place any secret stands is masked: secrets that overlap (one cut from another's
    // text) are one mask, so that no rest of either is left beside it.
    std::sort(spans.begin(), spans.end(),
              [](const LogSecretSpan &a, const LogSecretSpan &b) { return a.from < b.from; });
    const QString &mask = secretStore().mask;
    QString masked;
    qsizetype end = 0;
    for (const LogSecretSpan &span : std::as_const(spans)) {
        if (span.from < end) {
            end = qMax(end, span.from + span.size);
            continue;
        }
        masked += QStringView(Text).sliced(end, span.from - end);
        masked += mask;
        end = span.from + span.size;
    }
    masked += QStringView(Text).sliced(end);
    Text = masked;
}

bool detail::showsLogSecretOfLength(QStringView Text)
{
    return mayShowSecret(Text) && holdsSecret(secretStore(), Text);
}

bool IsLogSecret(QStringView Text)
{
    SecretStore &store = secretStore();
    if (store.count.load() == 0 || Text.isEmpty() ||
        !(store.lengths.load() & lengthBit(Text.size())))
        return false;
    std::shared_ptr<const SecretList> hold;
    const SecretList &secrets = readableSecrets(store, hold);
    return std::any_of(secrets.cbegin(), secrets.cend(),
                       [Text](const LogSecretEntry &Entry) { return Entry.text == Text; });
}

QList<LogSecretSpan> LogSecretSpans(QStringView Text)
{
    QList<LogSecretSpan> spans;
    if (!mayShowSecret(Text))
        return spans;
    std::shared_ptr<const SecretList> hold;
    for (const auto &entry : readableSecrets(secretStore(), hold)) {
        for (qsizetype at = entry.indexIn(Text); at >= 0; at = entry.indexIn(Text, at + 1))
            spans.append({at, entry.text.size()});
    }
    return spans;
}

QString MaskedCSVField(QStringView Text)
{
    QString text = Text.toString();
    MaskLogSecrets(text);
    QString field = CSVQuoteIfNeeded(text);
    // Quotes doubled by the field can spell a secret that the text did not hold.
    if (field.size() != text.size() && ShowsLogSecret(field))
        return secretStore().mask;
    return field;
}

QString MaskedOneLineCSVField(QStringView Text)
{
    QString text = Text.toString();
    MaskLogSecrets(text);
    text.remove(u'\r');
    text.remove(u'\n');
    // The join can spell a secret too: MaskedCSVField masks again.
    return MaskedCSVField(text);
}
