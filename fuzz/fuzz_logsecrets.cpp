// The log's secrets. Input: secrets (one a line) \0 label \0 text. Properties: a masked text
// shows no secret, neither as given nor with its inner quotes doubled nor with "," as "#"; a
// Commands.log-like line of masked fields reads back as its four fields, and neither a written
// field nor a field read back spells a secret. A secret that holds the mask's "*" is left out
// of these checks, as the mask itself may spell it.
#include "fuzzsupport.h"

#include "framework/base/logsecrets.h"
#include "framework/text/csvprocessor.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxSecrets = 4;

// As given, with inner quotes doubled, and each with "," written as "#".
QStringList spellingsOf(const QString &Secret)
{
    QStringList spellings{Secret, QString(Secret).replace(u"\""_s, u"\"\""_s)};
    for (qsizetype i = 0; i < 2; ++i)
        spellings.append(QString(spellings[i]).replace(u',', u'#'));
    return spellings;
}

// Holds no spelling of a secret that the mask cannot spell.
bool showsNoSecret(QStringView Text, const QStringList &Secrets)
{
    for (const QString &secret : Secrets) {
        if (secret.contains(u'*'))
            continue;
        for (const QString &spelling : spellingsOf(secret)) {
            if (Text.contains(spelling))
                return false;
        }
    }
    return true;
}

void checkLine(const QString &Label, const QString &Text, const QStringList &Secrets)
{
    // Commands.log fields lose their line breaks after they are masked.
    const QString written[] = {MaskedOneLineCSVField(Label), MaskedOneLineCSVField(Text)};
    const QString line = u"CMD;00000;"_s + written[0] + u';' + written[1];
    QStringList cells;
    CSVSplitLine(line, cells);
    fuzz::require(cells.size() == 4, "a line of masked fields reads back as four fields");
    if (cells.size() != 4)
        return;
    for (int i = 0; i < 2; ++i) {
        fuzz::require(showsNoSecret(written[i], Secrets), "a written field spells no secret");
        fuzz::require(showsNoSecret(cells[i + 2], Secrets), "a field read back holds no secret");
    }
    QString masked = Label;
    MaskLogSecrets(masked);
    masked.remove(u'\r');
    masked.remove(u'\n');
    MaskLogSecrets(masked);
    fuzz::require(cells[2] == masked || cells[2] == cLogSecretMask,
                  "a field reads back as its masked text, or as the mask alone");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 3);
    QStringList secrets;
    for (const QString &secret : parts[0].split(u'\n', Qt::SkipEmptyParts)) {
        if (secrets.size() < kMaxSecrets)
            secrets << secret;
    }
    ClearLogSecrets();
    for (const QString &secret : secrets)
        AddLogSecret(secret);
    for (const QString &text : {parts[1], parts[2]}) {
        QString masked = text;
        MaskLogSecrets(masked);
        fuzz::require(showsNoSecret(masked, secrets), "a masked text shows no secret");
    }
    checkLine(parts[1], parts[2], secrets);
    for (const QString &secret : secrets)
        RemoveLogSecret(secret);
    fuzz::require(!HasLogSecrets(), "every secret removed as often as it was added");
    return 0;
}
