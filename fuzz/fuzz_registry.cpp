// The .reg store, read then written. Input: the HKEY_CURRENT_USER file \0 key \0 value name
// \0 value text. Every key and value read before a write reads the same after it, and the
// written value reads back.
#include "fuzzsupport.h"

#include "platform/registrystore.h"

#include <QFile>
#include <QMap>

using namespace Qt::StringLiterals;

namespace {

// Keys visited per snapshot; enough to see the structure without walking huge inputs.
constexpr int kMaxKeys = 256;

QString describe(const RegValue &v)
{
    return QString::number(int(v.kind)) + u'|' + v.text + u'|' + QString::number(v.number) + u'|' +
           QString::fromLatin1(v.bytes.toHex()) + u'|' + v.raw;
}

// Every value under the root, by "key\0name" (key names as listed, lower case).
QMap<QString, QString> snapshot()
{
    QMap<QString, QString> values;
    QStringList pending{QString()};
    int visited = 0;
    while (!pending.isEmpty() && visited++ < kMaxKeys) {
        const QString key = pending.takeFirst();
        QStringList names;
        if (RegistryStore::valueNames(HKEY_CURRENT_USER, key, names)) {
            for (const QString &name : names) {
                const auto value = RegistryStore::readValue(HKEY_CURRENT_USER, key, name);
                fuzz::require(value.has_value(), "a listed value can be read");
                values.insert(key.toLower() + u'\0' + name.toLower(), describe(*value));
            }
        }
        QStringList subKeys;
        if (RegistryStore::subKeyNames(HKEY_CURRENT_USER, key, subKeys))
            for (const QString &sub : subKeys)
                pending << (key.isEmpty() ? sub : key + u'\\' + sub);
    }
    return values;
}

// A name the store can hold as one path part and find again under the same spelling.
bool plainKeyPart(const QString &part)
{
    return !part.isEmpty() && !part.contains(u'/') && !part.contains(u'\\') &&
           part.trimmed() == part;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input = fuzz::bytesOf(data, size);
    const qsizetype cut = input.indexOf('\0');
    const QByteArrayView file = cut < 0 ? input : input.first(cut);
    const QStringList rest = cut < 0 ? QStringList{QString(), QString(), QString()}
                                     : fuzz::partsOf(data + cut + 1, size - size_t(cut) - 1, 3);

    // A new file every run (written beside and renamed), so the store never takes it for the
    // one it read before.
    const QString fileName = RegistryStore::rootFileName(HKEY_CURRENT_USER);
    QFile::remove(fileName + u".new"_s);
    QFile out(fileName + u".new"_s);
    if (!out.open(QIODevice::WriteOnly))
        return 0;
    out.write(file.data(), file.size());
    out.close();
    if (!QFile::rename(fileName + u".new"_s, fileName)) {
        QFile::remove(fileName);
        if (!QFile::rename(fileName + u".new"_s, fileName))
            return 0;
    }

    const QMap<QString, QString> before = snapshot();
    const QString key = rest[0].isEmpty() ? u"Software\\Fuzz"_s : rest[0];
    RegValue value;
    value.text = rest[2];
    if (!RegistryStore::writeValue(HKEY_CURRENT_USER, key, rest[1], value))
        return 0;

    // A write that answers true reads back as written (a text that ends in NUL is refused).
    const auto back = RegistryStore::readValue(HKEY_CURRENT_USER, key, rest[1]);
    fuzz::require(back.has_value() && back->text == value.text, "a written value reads back");

    const QMap<QString, QString> after = snapshot();
    bool plainPath = true;
    for (const QString &part : key.split(u'\\'))
        plainPath = plainPath && plainKeyPart(part);
    if (before.size() >= kMaxKeys || !plainPath)
        return 0;
    const QString written = key.toLower() + u'\0' + rest[1].toLower();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() == written)
            continue;
        fuzz::require(after.value(it.key()) == it.value(), "a write keeps every other value");
    }
    return 0;
}
