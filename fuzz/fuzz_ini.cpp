// The ini engine. Input: file bytes \0 section \0 key \0 value. The text survives a parse
// unchanged, a stored value reads back, and the same holds through the file calls.
#include "fuzzsupport.h"

#include "framework/base/inifiles.h"
#include "platform/profilefile.h"
#include "platform/rtlstrings.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// Sections and keys whose trimmed form is themselves, so that a lookup finds the stored line.
bool plainName(const QString &name)
{
    return !name.isEmpty() && Trim(name) == name;
}

// Reads through the section and key lists, at most 64 of each, so a large file costs no more than
// 4096 checked lookups.
void readAll(const ProfileDocument &doc)
{
    const QStringList sections = doc.sectionNames();
    for (const QString &section : sections.mid(0, 64)) {
        const QStringList keys = doc.keyNames(section);
        for (const QString &key : keys.mid(0, 64))
            fuzz::require(doc.value(section, key, true).has_value(), "a listed key has a value");
    }
}

void checkDocument(const QString &text, const QString &section, const QString &key,
                   const QString &value)
{
    ProfileDocument doc(text);
    fuzz::require(doc.text() == text, "an ini text survives a parse unchanged");
    readAll(doc);
    (void)doc.value(section, key, true);

    // A refusal is accepted only when canStore also says no for the same three texts.
    if (!doc.setValue(section, key, value)) {
        fuzz::require(!ProfileDocument::canStore(section, key, value),
                      "a storable value is stored");
        return;
    }
    if (plainName(section) && plainName(key)) {
        // The check reads a second document parsed from the written text, so it tests what would
        // be saved and not the state doc keeps in memory.
        const ProfileDocument again(doc.text());
        fuzz::require(again.value(section, key, false) == Trim(value),
                      "a stored value reads back trimmed");
        fuzz::require(again.hasSection(section), "the section of a stored value is there");
    }
    readAll(doc);
    // The key goes before its section; the other way round, its absence would prove nothing about
    // removeKey.
    doc.removeKey(section, key);
    fuzz::require(!doc.hasKey(section, key), "a removed key is gone");
    doc.removeSection(section);
    fuzz::require(!doc.hasSection(section), "a removed section is gone");
}

// The first decode sets the encoding that the encoder then uses. Texts are compared, not bytes, so
// input that changes in its first decoding does not fail the check.
void checkBytes(const QByteArray &bytes)
{
    ProfileEncoding encoding = ProfileEncoding::Ansi;
    const QString text = decodeProfileBytes(bytes, encoding);
    ProfileEncoding again = ProfileEncoding::Ansi;
    const QString back = decodeProfileBytes(encodeProfileText(text, encoding), again);
    fuzz::require(again == encoding, "the byte order mark is kept");
    fuzz::require(back == text, "decode, encode and decode give the same text");
}

// No result is compared here; the calls only have to come back. The same list is handed to one
// read after another.
void checkMemIni(const QString &text, const QString &section, const QString &key,
                 const QString &value)
{
    TMemIniFile ini;
    ini.SetStrings(text.split(u'\n'));
    QStringList list;
    ini.ReadSections(list);
    ini.ReadSectionValues(section, list);
    ini.ReadSection(section, list);
    (void)ini.ReadString(section, key, u"-"_s);
    (void)ini.ReadInteger(section, key, 0);
    (void)ini.WriteString(section, key, value);
    (void)ini.DeleteKey(key, section);
    (void)ini.EraseSection(key);
    ini.GetStrings(list);
    (void)IniQuoteValue(value);
}

void checkFile(const QByteArray &bytes, const QString &section, const QString &key,
               const QString &value)
{
    const QString name = fuzz::scratchDir() + u"/fuzz.ini"_s;
    QFile file(name);
    // Truncating drops what an earlier input left in the file. If the file cannot be opened, the
    // input is skipped and not reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(bytes);
    // Closing flushes the buffered bytes, so the calls below, which open the file by name, see all
    // of them.
    file.close();
    (void)ProfileFile::sectionNames(name);
    (void)ProfileFile::sectionPairs(name, section);
    if (!ProfileFile::writeString(name, section, key, value))
        return;
    // An ANSI file holds only what its code page can.
    ProfileEncoding encoding = ProfileEncoding::Ansi;
    (void)decodeProfileBytes(bytes, encoding);
    // Section, key and value are tested as one text: if any character is lost in the file's
    // encoding, a read-back cannot be demanded.
    const QString all = section + key + value;
    ProfileEncoding same = encoding;
    if (decodeProfileBytes(encodeProfileText(all, encoding), same) != all)
        return;
    // Such values are not compared: "a" in quotes is left out, but a lone quote character, of size
    // 1, is still checked.
    const bool quoted =
        value.size() >= 2 && (Trim(value).startsWith(u'"') || Trim(value).startsWith(u'\''));
    // The default is U+0001 and not empty, so that a lost key cannot pass for a stored empty
    // value.
    if (plainName(section) && plainName(key) && !quoted)
        fuzz::require(ProfileFile::readString(name, section, key, u"\x01"_s) == Trim(value),
                      "a value written to a file reads back");
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input = fuzz::bytesOf(data, size);
    // The file part is cut off by hand because it must stay raw bytes, not text. For ab\0s\0k\0v,
    // 8 bytes, cut is 2 and the 5 bytes from offset 3 are split into the three names. Without a
    // NUL all input is file content and the names are empty.
    const qsizetype cut = input.indexOf('\0');
    const QByteArray bytes = (cut < 0 ? input : input.first(cut)).toByteArray();
    const QStringList rest = cut < 0 ? QStringList{QString(), QString(), QString()}
                                     : fuzz::partsOf(data + cut + 1, size - size_t(cut) - 1, 3);

    checkBytes(bytes);
    ProfileEncoding encoding = ProfileEncoding::Ansi;
    const QString text = decodeProfileBytes(bytes, encoding);
    checkDocument(text, rest[0], rest[1], rest[2]);
    checkMemIni(text, rest[0], rest[1], rest[2]);
    checkFile(bytes, rest[0], rest[1], rest[2]);
    return 0;
}
