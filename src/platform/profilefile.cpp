/*
 * Parses ini text into lines, answers look-ups on them, edits them and turns them back into bytes.
 * ProfileDocument works on memory alone; the static ProfileFile calls wrap it with a shared cache
 * for reading and a locked read-modify-write for changes. In a change, the bytes are decoded, the
 * callback edits the document, and the new bytes are joined from the old bytes of untouched lines
 * and freshly encoded ones. That join relies on setText and splitProfileBytes cutting lines alike,
 * since a line's origin is its index in both, and on every edit of a line resetting its origin to
 * -1.
 */
#include "platform/profilefile.h"

#include "platform/codepage.h"
#include "platform/lockedfile.h"
#include "platform/parsedfilecache.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool sameName(QStringView a, QStringView b)
{
    return TrimView(a).compare(TrimView(b), Qt::CaseInsensitive) == 0;
}

// Takes off one matching pair only: "a" in double quotes gives a, while a lone quote character or
// a value that opens with " and closes with ' stays as it is. Blanks inside the quotes survive,
// because the trimming happened before.
QString unquoted(QStringView value)
{
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\''))
        return value.sliced(1, value.size() - 2).toString();
    return value.toString();
}

} // namespace

// ---- ProfileDocument

ProfileDocument::ProfileDocument(QStringView text)
{
    setText(text);
}

// The ends stay with their lines, so text() gives back exactly what came in. "a\r\nb" becomes a
// line "a" with end CR LF and a line "b" with an empty end; a line end at the very end of the text
// adds no further empty line.
void ProfileDocument::setText(QStringView text)
{
    m_lines.clear();
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype i = start;
        while (i < n && text[i] != u'\r' && text[i] != u'\n')
            ++i;
        Line line{text.sliced(start, i - start).toString(), {}, int(m_lines.size())};
        if (i < n) {
            // CR LF counts as one end of two characters; a lone CR or a lone LF is an end of its
            // own. splitProfileBytes must follow the same rule, or the origins would point at the
            // wrong bytes.
            const qsizetype endLen =
                (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
            line.end = text.sliced(i, endLen).toString();
            i += endLen;
        }
        m_lines.push_back(std::move(line));
        start = i;
    }
}

QString ProfileDocument::text() const
{
    QString out;
    for (const Line &line : m_lines)
        out += line.text + line.end;
    return out;
}

QByteArray ProfileDocument::bytes(const std::vector<QByteArray> &Read,
                                  ProfileEncoding Encoding) const
{
    // The byte order mark alone.
    QByteArray out = encodeProfileText({}, Encoding);
    // encodeProfileText puts the mark before whatever it encodes, so its length (3 bytes for
    // UTF-8, 2 for UTF-16) is cut from each encoded line below; otherwise a mark would land in the
    // middle of the file.
    const qsizetype mark = out.size();
    for (const Line &line : m_lines) {
        if (line.origin >= 0 && size_t(line.origin) < Read.size())
            out += Read[size_t(line.origin)];
        else
            out += encodeProfileText(line.text + line.end, Encoding).sliced(mark);
    }
    return out;
}

void ProfileDocument::clear()
{
    m_lines.clear();
}

QString ProfileDocument::lineEnd() const
{
    for (const Line &line : m_lines)
        if (!line.end.isEmpty())
            return line.end;
    return u"\r\n"_s;
}

// A header needs only the "[": "[abc" without a closing bracket names abc, and in "[a] b" what
// follows the first "]" is ignored. Pass a null name to test the line alone.
bool ProfileDocument::sectionHeader(QStringView line, QString *name)
{
    const QStringView t = TrimView(line);
    if (!t.startsWith(u'['))
        return false;
    QStringView inner = t.sliced(1);
    const qsizetype close = inner.indexOf(u']');
    if (close >= 0)
        inner = inner.first(close);
    if (name)
        *name = TrimView(inner).toString();
    return true;
}

// The first "=" divides, so "a=b=c" is key a with value b=c. The views returned point into the
// line's text and must not be used after that text changes or the line is erased.
bool ProfileDocument::keyLine(QStringView line, QStringView *key, QStringView *value)
{
    const QStringView t = TrimView(line);
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'['))
        return false;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    if (key)
        *key = TrimView(line.first(eq));
    if (value)
        *value = TrimView(line.sliced(eq + 1));
    return true;
}

// Each header closes the range before it; the last range runs to the end of the document. The
// indexes hold only until lines are inserted or erased.
std::vector<ProfileDocument::SectionRange> ProfileDocument::sections() const
{
    std::vector<SectionRange> out;
    for (int i = 0; i < int(m_lines.size()); ++i) {
        if (!sectionHeader(m_lines[size_t(i)].text, nullptr))
            continue;
        if (!out.empty())
            out.back().end = i;
        out.push_back({i, int(m_lines.size())});
    }
    return out;
}

std::optional<ProfileDocument::SectionRange> ProfileDocument::findSection(QStringView section) const
{
    QString name;
    for (int i = 0; i < int(m_lines.size()); ++i) {
        if (!sectionHeader(m_lines[size_t(i)].text, &name) || !sameName(name, section))
            continue;
        int end = i + 1;
        while (end < int(m_lines.size()) && !sectionHeader(m_lines[size_t(end)].text, nullptr))
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<QString> ProfileDocument::value(QStringView section, QStringView key,
                                              bool stripQuotes) const
{
    const auto range = findSection(section);
    if (!range)
        return std::nullopt;
    QStringView k, v;
    for (int i = range->header + 1; i < range->end; ++i) {
        if (keyLine(m_lines[size_t(i)].text, &k, &v) && sameName(k, key))
            return stripQuotes ? unquoted(v) : v.toString();
    }
    return std::nullopt;
}

bool ProfileDocument::hasSection(QStringView section) const
{
    return findSection(section).has_value();
}

bool ProfileDocument::hasKey(QStringView section, QStringView key) const
{
    return value(section, key, false).has_value();
}

namespace {

// Names met so far, without regard to case as QString::compare sees it.
class SeenNames
{
public:
    // True the first time a name is met.
    bool insert(QStringView name)
    {
        // The set ignores a name it already holds, so an unchanged size means the name was met
        // before.
        const qsizetype before = m_names.size();
        m_names.insert(name.toString().toCaseFolded());
        return m_names.size() != before;
    }

private:
    QSet<QString> m_names;
};

} // namespace

QStringList ProfileDocument::sectionNames() const
{
    QStringList out;
    SeenNames seen;
    QString name;
    for (const Line &line : m_lines) {
        // The name is inserted only for real headers, and the spelling of its first header is the
        // one listed.
        if (sectionHeader(line.text, &name) && seen.insert(name))
            out.append(name);
    }
    return out;
}

QStringList ProfileDocument::keyNames(QStringView section) const
{
    return sectionPairs(section, false, false);
}

QStringList ProfileDocument::sectionPairs(QStringView section, bool stripQuotes) const
{
    return sectionPairs(section, true, stripQuotes);
}

// The first line of each key wins, as value() reads it.
QStringList ProfileDocument::sectionPairs(QStringView section, bool withValues,
                                          bool stripQuotes) const
{
    QStringList out;
    const auto range = findSection(section);
    if (!range)
        return out;
    SeenNames seen;
    QStringView k, v;
    for (int i = range->header + 1; i < range->end; ++i) {
        if (!keyLine(m_lines[size_t(i)].text, &k, &v) || !seen.insert(k))
            continue;
        if (!withValues)
            out.append(k.toString());
        else
            out.append(k.toString() + u'=' + (stripQuotes ? unquoted(v) : v.toString()));
    }
    return out;
}

// Each refusal guards the reading back: a "]" would end the section name early, a "=" would move
// the split between key and value, and a line break would make a second line. The key is trimmed
// before its first character is checked because keyLine trims the line too.
bool ProfileDocument::canStore(QStringView section, QStringView key, QStringView value)
{
    if (hasLineBreakOrNul(section) || hasLineBreakOrNul(key) || hasLineBreakOrNul(value))
        return false;
    if (section.contains(u']') || key.contains(u'='))
        return false;
    const QStringView k = TrimView(key);
    return !k.startsWith(u';') && !k.startsWith(u'[');
}

bool ProfileDocument::setValue(QStringView section, QStringView key, QStringView value)
{
    if (!canStore(section, key, value))
        return false;
    // Taken before any edit, so that added lines end the way the document's first ended line does.
    const QString end = lineEnd();
    const auto range = findSection(section);
    if (!range) {
        if (!m_lines.empty()) {
            // A last line without an end would run together with the new header. Once it gets one
            // it differs from the bytes read, so its origin goes and bytes() encodes it anew.
            if (m_lines.back().end.isEmpty()) {
                m_lines.back().end = end;
                m_lines.back().origin = -1;
            }
            if (!TrimView(m_lines.back().text).isEmpty())
                m_lines.push_back({QString(), end});
        }
        m_lines.push_back({u'[' + section.toString() + u']', end});
        m_lines.push_back({key.toString() + u'=' + value.toString(), end});
        return true;
    }
    QStringView k;
    int lastKey = range->header;
    for (int i = range->header + 1; i < range->end; ++i) {
        Line &line = m_lines[size_t(i)];
        if (!keyLine(line.text, &k, nullptr))
            continue;
        lastKey = i;
        if (!sameName(k, key))
            continue;
        // Keep the key as written, its "=" and the blanks after it.
        qsizetype cut = line.text.indexOf(u'=') + 1;
        while (cut < line.text.size() && (line.text[cut] == u' ' || line.text[cut] == u'\t'))
            ++cut;
        // Everything after the kept part is replaced, including quotes and trailing blanks of the
        // old value.
        line.text = line.text.first(cut) + value.toString();
        line.origin = -1;
        return true;
    }
    // This reference must be finished with before the insert below, which may move the lines in
    // memory.
    Line &before = m_lines[size_t(lastKey)];
    if (before.end.isEmpty()) {
        before.end = end;
        before.origin = -1;
    }
    m_lines.insert(m_lines.begin() + lastKey + 1, {key.toString() + u'=' + value.toString(), end});
    return true;
}

bool ProfileDocument::removeKey(QStringView section, QStringView key)
{
    const auto range = findSection(section);
    if (!range)
        return false;
    bool found = false;
    QStringView k;
    // Going backwards, an erase shifts only lines that were already looked at.
    for (int i = range->end - 1; i > range->header; --i) {
        if (keyLine(m_lines[size_t(i)].text, &k, nullptr) && sameName(k, key)) {
            m_lines.erase(m_lines.begin() + i);
            found = true;
        }
    }
    return found;
}

bool ProfileDocument::removeSection(QStringView section)
{
    bool found = false;
    QString name;
    // The ranges are computed once; working from the last to the first keeps the header indexes of
    // the sections still to come valid after an erase.
    std::vector<SectionRange> all = sections();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (!sectionHeader(m_lines[size_t(it->header)].text, &name) || !sameName(name, section))
            continue;
        found = true;
        int first = it->header;
        // A later section of the same name may have taken this one's trailing blank lines.
        int end = std::min(it->end, int(m_lines.size()));
        if (end < int(m_lines.size())) {
            // Blank and comment lines just before the next section stay with it.
            while (end - 1 > first) {
                // For "[a]", "x=1", a blank line, ";note", "[b]", removing a moves end from 4 to
                // 2: the header and x=1 go, the blank line and the note stay before "[b]".
                const QStringView t = TrimView(m_lines[size_t(end - 1)].text);
                if (!t.isEmpty() && !t.startsWith(u';'))
                    break;
                --end;
            }
        } else {
            // The last section takes the blank lines that separated it along.
            while (first > 0 && TrimView(m_lines[size_t(first - 1)].text).isEmpty())
                --first;
        }
        m_lines.erase(m_lines.begin() + first, m_lines.begin() + end);
    }
    return found;
}

// ---- Encoding

QString decodeProfileBytes(const QByteArray &bytes, ProfileEncoding &encoding)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = ProfileEncoding::Utf8Bom;
        // The mark is taken off here; a second U+FEFF is text and stays.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(bytes.sliced(3));
    }
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = ProfileEncoding::Utf16LeBom;
        QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(bytes.sliced(2));
    }
    encoding = ProfileEncoding::Ansi;
    return ansiCodePage().decode(bytes);
}

// The mark is written even for an empty text; bytes() and splitProfileBytes use that to learn its
// length.
QByteArray encodeProfileText(QStringView text, ProfileEncoding encoding)
{
    switch (encoding) {
    case ProfileEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case ProfileEncoding::Utf16LeBom: {
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        return QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text));
    }
    case ProfileEncoding::Ansi:
        break;
    }
    return ansiCodePage().encode(text);
}

std::vector<QByteArray> splitProfileBytes(const QByteArray &bytes, ProfileEncoding encoding)
{
    const qsizetype unit = encoding == ProfileEncoding::Utf16LeBom ? 2 : 1;
    const qsizetype size = bytes.size();
    // In UTF-16 both bytes of the unit must match, so the byte 0A in U+010A (stored as 0A 01) is
    // not taken for a line feed. The bounds check also lets callers ask about a position past the
    // end.
    const auto isChar = [&](qsizetype i, char c) {
        return i + unit <= size && bytes[i] == c && (unit == 1 || bytes[i + 1] == '\0');
    };
    std::vector<QByteArray> lines;
    qsizetype start = encodeProfileText({}, encoding).size();
    while (start < size) {
        qsizetype i = start;
        while (i < size && !isChar(i, '\r') && !isChar(i, '\n'))
            i += unit;
        // With an odd number of bytes in UTF-16 the steps overshoot the end by one; the stray byte
        // then belongs to the last line.
        i = std::min(i, size);
        if (i < size)
            i += isChar(i, '\r') && isChar(i + unit, '\n') ? 2 * unit : unit;
        lines.push_back(bytes.sliced(start, i - start));
        start = i;
    }
    return lines;
}

// ---- ProfileFile

namespace {

ParsedFileCache<ProfileDocument> &documentCache()
{
    static ParsedFileCache<ProfileDocument> cache;
    return cache;
}

} // namespace

ProfileDocument ProfileFile::load(const QString &fileName, bool *exists)
{
    // An installed copy's settings may still lie beside its executable.
    return documentCache().load(
        programFileForReading(fileName),
        [](const QByteArray &bytes) {
            // Reading needs the text only, so the encoding found is dropped here; update() decodes
            // for itself because it has to write the same encoding back.
            ProfileEncoding encoding;
            return ProfileDocument(decodeProfileBytes(bytes, encoding));
        },
        exists);
}

// The change works on the bytes handed over under the lock, not on the cached document, so it
// builds on the file's current state. An empty or missing source decodes as ANSI, which is then
// the encoding of a new file.
bool ProfileFile::update(const QString &fileName,
                         const std::function<bool(ProfileDocument &)> &change)
{
    return updateLockedFile(fileName, [&](const LockedFileState &current, QByteArray &next) {
        ProfileEncoding encoding = ProfileEncoding::Ansi;
        QByteArray read = current.exists ? current.bytes : QByteArray();
        // The user's copy of a file read beside an installed copy's executable starts as that
        // file, so that a change keeps everything else it says.
        if (!current.exists) {
            LockedFileState deployed;
            const QString source = programFileForReading(fileName);
            if (source != fileName && readLockedFile(source, deployed))
                read = deployed.bytes;
        }
        const QString before = decodeProfileBytes(read, encoding);
        ProfileDocument doc(before);
        if (!change(doc))
            return LockedFileChange::Fail;
        // Text is compared with text, so a change without effect writes nothing. That also holds
        // for a document taken from the source file: no copy is made until something differs.
        if (doc.text() == before)
            return LockedFileChange::Keep;
        // The lines the change left alone keep their bytes, also what could not be decoded.
        next = doc.bytes(splitProfileBytes(read, encoding), encoding);
        return LockedFileChange::Write;
    });
}

QString ProfileFile::readString(const QString &fileName, QStringView section, QStringView key,
                                QStringView defaultValue)
{
    const auto value = load(fileName).value(section, key, true);
    // The default stands in only for a missing section or key; a key with an empty value gives an
    // empty string.
    return value ? *value : defaultValue.toString();
}

bool ProfileFile::keyExists(const QString &fileName, QStringView section, QStringView key)
{
    return load(fileName).hasKey(section, key);
}

QStringList ProfileFile::sectionNames(const QString &fileName)
{
    return load(fileName).sectionNames();
}

QStringList ProfileFile::keyNames(const QString &fileName, QStringView section)
{
    return load(fileName).keyNames(section);
}

QStringList ProfileFile::sectionPairs(const QString &fileName, QStringView section)
{
    return load(fileName).sectionPairs(section, true);
}

// When setValue refuses the names or the value, its false makes the whole update fail with nothing
// written.
bool ProfileFile::writeString(const QString &fileName, QStringView section, QStringView key,
                              QStringView value)
{
    return update(fileName,
                  [&](ProfileDocument &doc) { return doc.setValue(section, key, value); });
}

bool ProfileFile::deleteKey(const QString &fileName, QStringView section, QStringView key)
{
    // The answer of removeKey is dropped on purpose: with no such key the text stays equal, and
    // update() keeps the file and does not fail.
    return update(fileName, [&](ProfileDocument &doc) {
        doc.removeKey(section, key);
        return true;
    });
}

bool ProfileFile::eraseSection(const QString &fileName, QStringView section)
{
    // Unlike deleteKey, which touches the first section of the name only, this clears every
    // section of that name in one write.
    return update(fileName, [&](ProfileDocument &doc) {
        doc.removeSection(section);
        return true;
    });
}
