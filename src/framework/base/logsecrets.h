// Secrets that no log line may show. Every line that any log writes (log, error log, user
// files, display, events, ring, communication log) passes through MaskLogSecrets: each
// registered secret shows as "***", and so does its quoted form (inner double quotes doubled,
// as the command line and CSV fields write them) and its form with "," written as "#" (as a
// command's rebuilt line writes the "," between the parameters of its call form).
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <atomic>
#include <limits>

inline constexpr QStringView cLogSecretMask = u"***";
// Secrets are counted: each AddLogSecret needs its RemoveLogSecret. Empty texts are ignored.
void AddLogSecret(const QString &Secret);
void RemoveLogSecret(const QString &Secret);
void ClearLogSecrets();
void MaskLogSecrets(QString &Text);
namespace detail {
// logSecretShortest while there is no secret.
inline constexpr qsizetype kNoLogSecretLength = std::numeric_limits<qsizetype>::max();
// The shortest secret's length; while there is none, a length that no text reaches.
extern constinit std::atomic<qsizetype> logSecretShortest;
// LogSecretsGeneration: every line asks, without a call.
extern constinit std::atomic<quint64> logSecretsGeneration;
// ShowsLogSecret of a text as long as the shortest secret at least.
bool showsLogSecretOfLength(QStringView Text);
} // namespace detail
// Whether Text still holds a registered secret in any of its forms. Most texts asked about are
// shorter than any secret: they are ruled out here, without a call.
inline bool ShowsLogSecret(QStringView Text)
{
    return Text.size() >= detail::logSecretShortest.load() && detail::showsLogSecretOfLength(Text);
}
// Whether Text is a registered secret, whole, in any of its forms.
bool IsLogSecret(QStringView Text);
// Text as one field of a ";"-separated log line (Commands.log): masked first, then put in double
// quotes (inner ones doubled) when it holds a double quote or ";". Masked after quoting, a secret
// whose quotes the field doubles again would stay, and a mask could take the field's own quotes
// and separators. A field whose written form still spells a secret is the mask alone.
QString MaskedCSVField(QStringView Text);
// MaskedCSVField of the text without its line breaks, taken out after the text was masked, so
// that a secret holding CR or LF is still found.
QString MaskedOneLineCSVField(QStringView Text);
// Where the registered secrets, in any of their forms, stand in Text (every place, in the order
// of the store: longest first).
struct LogSecretSpan
{
    qsizetype from;
    qsizetype size;
};
QList<LogSecretSpan> LogSecretSpans(QStringView Text);
// Any secret registered (a line without secrets needs no masking).
inline bool HasLogSecrets()
{
    return detail::logSecretShortest.load() != detail::kNoLogSecretLength;
}
// Moves on whenever a secret is added or removed: a text that ShowsLogSecret found free of
// secrets stays free while it stays the same.
inline quint64 LogSecretsGeneration()
{
    return detail::logSecretsGeneration.load();
}
