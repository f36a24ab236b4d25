// Ini ("profile") files with the rules of the original platform's profile calls: sections and
// keys match without regard to case and the first match wins; keys and values are read
// trimmed, and one pair of surrounding quotes (" or ') is removed from a value read from a file;
// lines beginning with ";" are comments; comments, blank and foreign lines and the order of
// lines are kept when a value changes. Files are ANSI text (Windows-1250) unless they start
// with a UTF-8 or UTF-16 LE byte order mark, which is kept. A file is written only when its
// bytes change, under a lock and through a temporary file (platform/lockedfile.h).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

enum class ProfileEncoding { Ansi, Utf8Bom, Utf16LeBom };

// An ini text as lines, each kept with its own line end.
class ProfileDocument
{
public:
    ProfileDocument() = default;
    explicit ProfileDocument(QStringView text);

    void setText(QStringView text);
    // The lines with their ends; lines added here end with lineEnd().
    QString text() const;
    // The text as the bytes of a file: a line still as it was read is the bytes Read holds for
    // it (splitProfileBytes of the bytes the text was decoded from), so that what could not be
    // decoded stays as it was; the others are encoded.
    QByteArray bytes(const std::vector<QByteArray> &Read, ProfileEncoding Encoding) const;
    void clear();
    bool isEmpty() const { return m_lines.empty(); }
    // The end of the first line that has one (CR LF for a text without line ends).
    QString lineEnd() const;

    // The trimmed value of the key in the first section of that name; with stripQuotes one pair
    // of surrounding quotes is removed. nullopt when the section or key is missing.
    std::optional<QString> value(QStringView section, QStringView key, bool stripQuotes) const;
    // The section header is present (the section may be empty).
    bool hasSection(QStringView section) const;
    bool hasKey(QStringView section, QStringView key) const;
    // Section names in file order, each once; key names of the first section of that name.
    QStringList sectionNames() const;
    QStringList keyNames(QStringView section) const;
    // "key=value" for every key of keyNames, each value as value() gives it.
    QStringList sectionPairs(QStringView section, bool stripQuotes) const;

    // A section, key and value that a line can hold: no line breaks or NUL anywhere, no "]" in
    // the section, no "=" in the key and no key that would read as a comment or a section.
    static bool canStore(QStringView section, QStringView key, QStringView value);
    // Replaces the value of the first matching key (the text up to the "=" and the blanks after
    // it stay as they were), or adds "key=value" after the section's last key, or adds the
    // section at the end. False when canStore refuses.
    [[nodiscard]] bool setValue(QStringView section, QStringView key, QStringView value);
    // Removes every line of the key in the first section of that name; true when one was found.
    bool removeKey(QStringView section, QStringView key);
    // Removes every section of that name with its lines; true when one was found.
    bool removeSection(QStringView section);

private:
    struct Line
    {
        QString text;
        QString end;
        // The line of the text read (setText) that this one still is unchanged; -1 for one
        // made or changed since.
        int origin = -1;
    };
    // Line ranges [first, last) of sections; first is the header line.
    struct SectionRange
    {
        int header = -1;
        int end = -1;
    };
    std::optional<SectionRange> findSection(QStringView section) const;
    std::vector<SectionRange> sections() const;
    QStringList sectionPairs(QStringView section, bool withValues, bool stripQuotes) const;
    static bool sectionHeader(QStringView line, QString *name);
    static bool keyLine(QStringView line, QStringView *key, QStringView *value);

    std::vector<Line> m_lines;
};

// Bytes of an ini file to text (the byte order mark decides) and back.
QString decodeProfileBytes(const QByteArray &bytes, ProfileEncoding &encoding);
QByteArray encodeProfileText(QStringView text, ProfileEncoding encoding);
// The bytes of a file cut into its lines (each with its line end, the byte order mark left out)
// as ProfileDocument cuts the decoded text.
std::vector<QByteArray> splitProfileBytes(const QByteArray &bytes, ProfileEncoding encoding);

// The profile calls on files. Reads of a missing file give the defaults; a file that does not
// exist yet is created by the first write (its folder must exist). A file of the program folder
// is read where programFileForReading finds it (platform/paths.h); when that is an installed
// copy's file beside its executable, the first write makes the program folder's own file from
// it.
class ProfileFile
{
public:
    // The file's document (parsed once per change of the file); exists tells whether the file
    // is there.
    static ProfileDocument load(const QString &fileName, bool *exists = nullptr);
    // Read-modify-write under the lock: change edits the current document and answers false
    // to write nothing. The file is written only when its bytes change. False when the file
    // could not be read or written, or when change refused.
    [[nodiscard]] static bool update(const QString &fileName,
                                     const std::function<bool(ProfileDocument &)> &change);

    static QString readString(const QString &fileName, QStringView section, QStringView key,
                              QStringView defaultValue);
    static bool keyExists(const QString &fileName, QStringView section, QStringView key);
    static QStringList sectionNames(const QString &fileName);
    static QStringList keyNames(const QString &fileName, QStringView section);
    // "key=value" for every key of the section, each value as readString gives it.
    static QStringList sectionPairs(const QString &fileName, QStringView section);

    [[nodiscard]] static bool writeString(const QString &fileName, QStringView section,
                                          QStringView key, QStringView value);
    // True also when there was nothing to delete.
    [[nodiscard]] static bool deleteKey(const QString &fileName, QStringView section,
                                        QStringView key);
    [[nodiscard]] static bool eraseSection(const QString &fileName, QStringView section);
};
