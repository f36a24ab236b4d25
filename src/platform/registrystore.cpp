#include "platform/registrystore.h"

#include "platform/fileops.h"
#include "platform/lockedfile.h"
#include "platform/parsedfilecache.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString header = u"Windows Registry Editor Version 5.00"_s;

struct RootInfo
{
    HKEY root;
    const char16_t *name;
    const char16_t *fileName; // nullptr: no store
    bool perUser;
};

constexpr RootInfo roots[] = {
    {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT", u"HKCR.reg", false},
    {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER", u"HKCU.reg", true},
    {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE", u"HKLM.reg", false},
    {HKEY_USERS, u"HKEY_USERS", u"HKU.reg", false},
    {HKEY_PERFORMANCE_DATA, u"HKEY_PERFORMANCE_DATA", nullptr, false},
    {HKEY_CURRENT_CONFIG, u"HKEY_CURRENT_CONFIG", u"HKCC.reg", false},
    {HKEY_DYN_DATA, u"HKEY_DYN_DATA", nullptr, false},
};

const RootInfo *rootInfo(HKEY root)
{
    for (const RootInfo &info : roots)
        if (info.root == root)
            return &info;
    return nullptr;
}

bool hasControl(QStringView s)
{
    for (const QChar c : s)
        if (c.unicode() < 32)
            return true;
    return false;
}

// The limits of the original registry: deeper keys and longer key names are refused.
constexpr qsizetype maxKeyDepth = 512;
constexpr qsizetype maxKeyNameLength = 255;

thread_local QString lastStoreError;

QStringList keyParts(QStringView key)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= key.size(); ++i) {
        if (i < key.size() && key[i] != u'\\' && key[i] != u'/')
            continue;
        if (i > start)
            parts.append(key.sliced(start, i - start).toString());
        start = i + 1;
    }
    return parts;
}

int compareNames(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

// Empty when the key is within the limits, else why it is refused.
QString keyLimitError(const QStringList &parts)
{
    if (parts.size() > maxKeyDepth)
        return u"Registry key deeper than %1 levels"_s.arg(maxKeyDepth);
    for (const QString &part : parts)
        if (part.size() > maxKeyNameLength)
            return u"Registry key name longer than %1 characters"_s.arg(maxKeyNameLength);
    return {};
}

// The parts of a key given by a caller; false, with the reason in lastStoreError, when the key
// is beyond the limits.
bool checkedKeyParts(QStringView key, QStringList &parts)
{
    parts = keyParts(key);
    lastStoreError = keyLimitError(parts);
    return lastStoreError.isEmpty();
}

// Does the key path start with the parts?
bool keyIsBelow(const QStringList &key, const QStringList &parts)
{
    if (key.size() < parts.size())
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i)
        if (compareNames(key[i], parts[i]) != 0)
            return false;
    return true;
}

// ---- The tree of one root

// A section of the file beyond the limits: not readable, but written back as it was.
struct RefusedSection
{
    QStringList parts; // below the root
    QString text;      // the header and the value lines
    qsizetype entry;   // the header's entry in the file (RegEntry)
};

// Names hashed and matched as compareNames matches them, without folded copies.
struct NameHash
{
    using is_transparent = void;
    size_t operator()(QStringView name) const noexcept
    {
        size_t h = 0;
        for (const QChar c : name) {
            const char16_t u = c.unicode();
            if (u < 128) // ASCII folds to lower case
                h = h * 31 + (u >= u'A' && u <= u'Z' ? u + 32 : u);
            else // a surrogate's case is left to NameEqual
                h = h * 31 + (c.isSurrogate() ? 0u : c.toCaseFolded().unicode());
        }
        return h;
    }
};
struct NameEqual
{
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const { return compareNames(a, b) == 0; }
};
template <typename T> using NameMap = std::unordered_map<QString, T, NameHash, NameEqual>;

struct Node
{
    QString name;
    std::vector<std::unique_ptr<Node>> children; // in listing order (alphabetical)
    std::vector<std::pair<QString, RegValue>> values;
    std::vector<RefusedSection> refused; // the root's only
    // The children and the values' positions by name.
    NameMap<Node *> childIndex;
    NameMap<size_t> valueIndex;

    Node() = default;
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;
    // Without recursion, whatever the depth.
    ~Node()
    {
        std::vector<std::unique_ptr<Node>> pending = std::move(children);
        while (!pending.empty()) {
            std::unique_ptr<Node> node = std::move(pending.back());
            pending.pop_back();
            for (auto &c : node->children)
                pending.push_back(std::move(c));
            node->children.clear();
        }
    }

    Node *child(QStringView childName) const
    {
        const auto it = childIndex.find(childName);
        return it == childIndex.end() ? nullptr : it->second;
    }
    // A reader adds its keys in the file's order and puts them in listing order once at the end
    // (sortChildren); a change inserts each at its place.
    enum class Order { Listing, Later };
    Node *addChild(const QString &childName, Order order = Order::Listing)
    {
        auto node = std::make_unique<Node>();
        node->name = childName;
        childIndex.emplace(childName, node.get());
        if (order == Order::Later)
            return children.emplace_back(std::move(node)).get();
        const auto at = std::lower_bound(children.begin(), children.end(), childName,
                                         [](const std::unique_ptr<Node> &c, QStringView n) {
                                             return compareNames(c->name, n) < 0;
                                         });
        return children.insert(at, std::move(node))->get();
    }
    void sortChildren()
    {
        std::sort(children.begin(), children.end(),
                  [](const auto &a, const auto &b) { return compareNames(a->name, b->name) < 0; });
    }
    void removeChild(QStringView childName)
    {
        const auto it = childIndex.find(childName);
        if (it == childIndex.end())
            return;
        const Node *gone = it->second;
        childIndex.erase(it);
        std::erase_if(children, [&](const auto &c) { return c.get() == gone; });
    }

    const RegValue *value(QStringView valueName) const
    {
        const auto it = valueIndex.find(valueName);
        return it == valueIndex.end() ? nullptr : &values[it->second].second;
    }
    // A new name goes after the values there are; a known one keeps its place and spelling.
    void setValue(const QString &valueName, const RegValue &value)
    {
        const auto [it, added] = valueIndex.try_emplace(valueName, values.size());
        if (added)
            values.emplace_back(valueName, value);
        else
            values[it->second].second = value;
    }
    void removeValue(QStringView valueName)
    {
        const auto it = valueIndex.find(valueName);
        if (it == valueIndex.end())
            return;
        const size_t at = it->second;
        valueIndex.erase(it);
        values.erase(values.begin() + qsizetype(at));
        for (size_t i = at; i < values.size(); ++i)
            valueIndex.find(values[i].first)->second = i;
    }
};

// N is Node, or const Node for the cached trees, which are only read.
template <typename N> N *findNode(N &root, const QStringList &parts)
{
    N *node = &root;
    for (const QString &part : parts) {
        node = node->child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

Node *makeNode(Node &root, const QStringList &parts, Node::Order order = Node::Order::Listing)
{
    Node *node = &root;
    for (const QString &part : parts) {
        Node *next = node->child(part);
        node = next ? next : node->addChild(part, order);
    }
    return node;
}

// Every node of the tree, parents before their children.
template <typename N, typename F> void forEachNode(N &root, F &&visit)
{
    std::vector<N *> pending{&root};
    while (!pending.empty()) {
        N *node = pending.back();
        pending.pop_back();
        visit(*node);
        for (const auto &c : node->children)
            pending.push_back(c.get());
    }
}

// ---- Reading the text form

QByteArray parseHexBytes(QStringView text, bool &ok)
{
    QByteArray bytes;
    ok = true;
    for (const QStringView item : text.split(u',')) {
        QString digits;
        for (const QChar c : item)
            if (c.unicode() > 32)
                digits += c;
        if (digits.isEmpty())
            continue;
        bool good = false;
        const uint v = digits.toUInt(&good, 16);
        if (!good || v > 255 || digits.size() > 2) {
            ok = false;
            return {};
        }
        bytes.append(char(v));
    }
    return bytes;
}

QString utf16Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    QString text = decoder.decode(bytes);
    while (text.endsWith(QChar()))
        text.chop(1);
    return text;
}

QByteArray utf16Bytes(QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    QByteArray bytes = encoder.encode(text);
    bytes.append('\0').append('\0');
    return bytes;
}

// A quoted text at pos (on the opening quote); pos ends after the closing quote.
bool parseQuoted(QStringView line, qsizetype &pos, QString &out)
{
    out.clear();
    if (pos >= line.size() || line[pos] != u'"')
        return false;
    // First where the text ends and how many escapes it holds, then the text in one piece.
    const qsizetype start = ++pos;
    qsizetype escapes = 0;
    bool closed = false;
    for (; pos < line.size() && !closed; ++pos) {
        if (line[pos] == u'"')
            closed = true;
        else if (line[pos] == u'\\' && pos + 1 < line.size())
            ++pos, ++escapes;
    }
    const qsizetype end = closed ? pos - 1 : pos;
    if (escapes == 0) {
        out = line.sliced(start, end - start).toString();
        return closed;
    }
    out.resize(end - start - escapes);
    QChar *to = out.data();
    for (qsizetype i = start; i < end; ++i) {
        if (line[i] == u'\\' && i + 1 < line.size())
            ++i;
        *to++ = line[i];
    }
    return closed;
}

bool parseData(QStringView data, RegValue &value)
{
    value = RegValue();
    if (data.startsWith(u'"')) {
        qsizetype pos = 0;
        value.kind = RegValueKind::String;
        return parseQuoted(data, pos, value.text);
    }
    if (data.startsWith(u"dword:", Qt::CaseInsensitive)) {
        bool ok = false;
        value.kind = RegValueKind::Integer;
        value.number = data.sliced(6).trimmed().toUInt(&ok, 16);
        return ok;
    }
    bool ok = false;
    if (data.startsWith(u"hex:", Qt::CaseInsensitive)) {
        value.kind = RegValueKind::Binary;
        value.bytes = parseHexBytes(data.sliced(4), ok);
        return ok;
    }
    if (data.startsWith(u"hex(2):", Qt::CaseInsensitive) ||
        data.startsWith(u"hex(1):", Qt::CaseInsensitive)) {
        value.kind = data[4] == u'2' ? RegValueKind::ExpandString : RegValueKind::String;
        value.text = utf16Text(parseHexBytes(data.sliced(7), ok));
        return ok;
    }
    if (data == u"-")
        return false; // a deletion mark of an import file: nothing to keep
    value.kind = RegValueKind::Other;
    value.raw = data.toString();
    return !data.isEmpty();
}

// One line of the file: where its bytes lie (line end included) and its text (without the line
// end).
struct RawLine
{
    qsizetype pos = 0;
    qsizetype size = 0;
    QString text;
};

// The file cut into lines; mark is its byte order mark.
struct RegFileLines
{
    QByteArray bytes;
    QByteArray mark;
    bool utf16 = false;
    std::vector<RawLine> lines;

    // The bytes of the lines from first on, line ends included.
    QByteArrayView lineBytes(qsizetype first, qsizetype count) const
    {
        const RawLine &a = lines[size_t(first)];
        const RawLine &b = lines[size_t(first + count - 1)];
        return QByteArrayView(bytes).sliced(a.pos, b.pos + b.size - a.pos);
    }
};

RegFileLines splitRegBytes(const QByteArray &bytes)
{
    RegFileLines file;
    file.bytes = bytes;
    file.utf16 = bytes.startsWith("\xFF\xFE");
    if (file.utf16)
        file.mark = bytes.first(2);
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        file.mark = bytes.first(3);
    const qsizetype size = bytes.size();
    const qsizetype step = file.utf16 ? 2 : 1;
    const auto lineEndAt = [&](qsizetype i) {
        return bytes[i] == '\n' && (!file.utf16 || (i + 1 < size && bytes[i + 1] == '\0'));
    };
    for (qsizetype pos = file.mark.size(); pos < size;) {
        qsizetype end = pos;
        if (!file.utf16) {
            end = bytes.indexOf('\n', pos);
            end = end < 0 ? size : end;
        }
        while (end < size && !lineEndAt(end))
            end += step;
        end = std::min(end, size);
        const qsizetype next = std::min(end + step, size);
        const QByteArrayView body = QByteArrayView(bytes).sliced(pos, end - pos);
        QString text;
        if (file.utf16) {
            QStringDecoder decoder(QStringDecoder::Utf16LE);
            text = decoder.decode(body);
        } else {
            text = QString::fromUtf8(body);
        }
        if (text.endsWith(u'\r'))
            text.chop(1);
        file.lines.push_back({pos, next - pos, std::move(text)});
        pos = next;
    }
    return file;
}

// A line as read, with the continuations of a long hex value joined: the lines from first on.
struct LogicalLine
{
    qsizetype first = 0;
    qsizetype count = 1;
    QString text;
    bool cut = false; // a value continued past the end of the file
};

std::vector<LogicalLine> logicalLines(const std::vector<RawLine> &lines)
{
    std::vector<LogicalLine> out;
    out.reserve(lines.size());
    LogicalLine pending;
    bool continued = false;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const QString &raw = lines[size_t(i)].text;
        const QStringView right = QStringView(raw).trimmed();
        if (continued) {
            ++pending.count;
            if (right.isEmpty()) {
                // A blank line: the value goes on only when its text so far ends in "\".
                const qsizetype kept = QStringView(pending.text).trimmed().size();
                if (kept > 0 && pending.text[kept - 1] == u'\\') {
                    pending.text.truncate(kept - 1);
                    continue;
                }
            } else if (right.endsWith(u'\\')) {
                pending.text += right.chopped(1);
                continue;
            }
            pending.text += right;
            out.push_back(std::move(pending));
            pending = {};
            continued = false;
            continue;
        }
        if (right.endsWith(u'\\') && !right.startsWith(u'[') && right.contains(u"=hex")) {
            pending = {i, 1, right.chopped(1).toString()};
            continued = true;
            continue;
        }
        out.push_back({i, 1, raw});
    }
    // A value cut off by the end of the file; its lines stay lines of the file all the same.
    if (continued) {
        pending.cut = true;
        out.push_back(std::move(pending));
    }
    return out;
}

// What a line of the file is to the store.
enum class RegEntryKind { Other, Section, Value };
// How a section is read: its values, beyond the limits (kept as text), or not at all.
enum class SectionUse { Read, Refused, Ignored };

struct RegEntry
{
    RegEntryKind kind = RegEntryKind::Other;
    qsizetype first = 0; // its lines in the file
    qsizetype count = 1;
    bool cut = false;       // LogicalLine::cut
    qsizetype section = -1; // the entry of the section it lies in
    QString text;           // the line as read, trimmed
    SectionUse use = SectionUse::Ignored;
    QStringList parts; // Section: the key below the root
    QString name;      // Value
    RegValue value;    // Value
};

// A value line ("name"=data or @=data); false for what is none.
bool parseValueLine(QStringView t, QString &name, RegValue &value)
{
    qsizetype pos = 0;
    if (t.startsWith(u'@'))
        pos = 1;
    else if (!parseQuoted(t, pos, name))
        return false;
    while (pos < t.size() && t[pos].unicode() <= 32)
        ++pos;
    if (pos >= t.size() || t[pos] != u'=')
        return false;
    return parseData(t.sliced(pos + 1).trimmed(), value);
}

std::vector<RegEntry> parseEntries(const std::vector<RawLine> &lines)
{
    std::vector<RegEntry> entries;
    entries.reserve(lines.size());
    qsizetype section = -1;
    for (LogicalLine &line : logicalLines(lines)) {
        RegEntry e;
        e.first = line.first;
        e.count = line.count;
        e.cut = line.cut;
        e.section = section;
        e.text = std::move(line.text).trimmed();
        const QStringView t = e.text;
        if (t.startsWith(u'[')) {
            e.kind = RegEntryKind::Section;
            const qsizetype close = t.lastIndexOf(u']');
            QStringList parts;
            if (close >= 0 && !t.startsWith(u"[-"))
                parts = keyParts(t.sliced(1, close - 1));
            if (!parts.isEmpty()) {
                parts.removeFirst(); // the root's own name
                e.use = keyLimitError(parts).isEmpty() ? SectionUse::Read : SectionUse::Refused;
                e.parts = std::move(parts);
            }
            section = qsizetype(entries.size());
            e.section = section;
        } else if (section >= 0 && entries[size_t(section)].use == SectionUse::Read &&
                   (t.startsWith(u'"') || t.startsWith(u'@')) &&
                   parseValueLine(t, e.name, e.value)) {
            e.kind = RegEntryKind::Value;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::unique_ptr<Node> buildTree(const std::vector<RegEntry> &entries)
{
    auto root = std::make_unique<Node>();
    Node *current = nullptr;
    RefusedSection *refused = nullptr;
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        const RegEntry &e = entries[size_t(i)];
        switch (e.kind) {
        case RegEntryKind::Section:
            current =
                e.use == SectionUse::Read ? makeNode(*root, e.parts, Node::Order::Later) : nullptr;
            refused = nullptr;
            if (e.use == SectionUse::Refused)
                refused =
                    &root->refused.emplace_back(RefusedSection{e.parts, e.text + u"\r\n"_s, i});
            break;
        case RegEntryKind::Value:
            current->setValue(e.name, e.value);
            break;
        case RegEntryKind::Other:
            if (refused && (e.text.startsWith(u'"') || e.text.startsWith(u'@')))
                refused->text += e.text + u"\r\n"_s;
            break;
        }
    }
    forEachNode(*root, [](Node &node) { node.sortChildren(); });
    return root;
}

std::unique_ptr<Node> parseTree(const QByteArray &bytes)
{
    return buildTree(parseEntries(splitRegBytes(bytes).lines));
}

// ---- Writing the text form

QString quoted(QStringView s)
{
    QString out = u"\""_s;
    for (const QChar c : s) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

QString hexList(const QByteArray &bytes)
{
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i)
            out += u',';
        out += u"%1"_s.arg(uchar(bytes[i]), 2, 16, QChar(u'0'));
    }
    return out;
}

QString dataText(const RegValue &value)
{
    switch (value.kind) {
    case RegValueKind::String:
        if (hasControl(value.text))
            return u"hex(1):"_s + hexList(utf16Bytes(value.text));
        return quoted(value.text);
    case RegValueKind::ExpandString:
        return u"hex(2):"_s + hexList(utf16Bytes(value.text));
    case RegValueKind::Integer:
        return u"dword:%1"_s.arg(value.number, 8, 16, QChar(u'0'));
    case RegValueKind::Binary:
        return u"hex:"_s + hexList(value.bytes);
    case RegValueKind::Other:
        break;
    }
    return value.raw;
}

// One value as a line of the file.
QString formatValueLine(QStringView name, const RegValue &value)
{
    return (name.isEmpty() ? u"@"_s : quoted(name)) + u'=' + dataText(value);
}

void writeSection(const Node &node, QStringView path, QString &out)
{
    out += u'[';
    out += path;
    out += u"]\r\n"_s;
    for (const auto &[name, value] : node.values)
        out += formatValueLine(name, value) + u"\r\n"_s;
    out += u"\r\n"_s;
}

// Depth first in listing order, without recursion: one path text grows and shrinks as the walk
// goes down and up.
QString formatTree(const Node &root, const QString &rootName)
{
    QString out = header + u"\r\n\r\n"_s;
    QString path = rootName;
    if (!root.values.empty())
        writeSection(root, path, out);
    struct Level
    {
        const Node *node;
        size_t next;
        qsizetype pathLength;
    };
    std::vector<Level> stack{{&root, 0, path.size()}};
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next == level.node->children.size()) {
            stack.pop_back();
            continue;
        }
        const Node &child = *level.node->children[level.next++];
        path.truncate(level.pathLength);
        path += u'\\' + child.name;
        writeSection(child, path, out);
        stack.push_back({&child, 0, path.size()});
    }
    for (const RefusedSection &section : root.refused)
        out += section.text + u"\r\n"_s;
    return out;
}

// ---- Rewriting a file in place

bool sameValue(const RegValue &a, const RegValue &b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case RegValueKind::String:
    case RegValueKind::ExpandString:
        return a.text == b.text;
    case RegValueKind::Integer:
        return a.number == b.number;
    case RegValueKind::Binary:
        return a.bytes == b.bytes;
    case RegValueKind::Other:
        break;
    }
    return a.raw == b.raw;
}

QByteArray encodedRegText(QStringView Text, bool Utf16)
{
    if (!Utf16)
        return Text.toUtf8();
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    return encoder.encode(Text);
}

// Do the trees hold the same keys, spelt alike, with the same values in the same order, and the
// same sections beyond the limits?
bool sameTree(const Node &A, const Node &B)
{
    const auto sameRefused = [](const RefusedSection &a, const RefusedSection &b) {
        return a.parts == b.parts && a.text == b.text;
    };
    if (!std::equal(A.refused.begin(), A.refused.end(), B.refused.begin(), B.refused.end(),
                    sameRefused))
        return false;
    const auto sameEntry = [](const auto &a, const auto &b) {
        return a.first == b.first && sameValue(a.second, b.second);
    };
    std::vector<std::pair<const Node *, const Node *>> pending{{&A, &B}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->name != b->name || a->children.size() != b->children.size() ||
            !std::equal(a->values.begin(), a->values.end(), b->values.begin(), b->values.end(),
                        sameEntry))
            return false;
        for (size_t i = 0; i < a->children.size(); ++i)
            pending.emplace_back(a->children[i].get(), b->children[i].get());
    }
    return true;
}

// A value name in one node; the node and the text outlive the key.
using NodeName = std::pair<const Node *, QStringView>;
struct NodeNameHash
{
    size_t operator()(const NodeName &key) const noexcept
    {
        return std::hash<const Node *>()(key.first) ^ NameHash()(key.second);
    }
};
struct NodeNameEqual
{
    bool operator()(const NodeName &a, const NodeName &b) const
    {
        return a.first == b.first && compareNames(a.second, b.second) == 0;
    }
};

// The file after a change: every line as it was, but for the values and keys the change
// touched. A changed value's line is written anew where its last line stood, a deleted value's
// lines and a deleted key's section go (its blank and comment lines stay), a new value follows
// the last line of its key's last section, and a new key's section comes at the end (before the
// section of a value that the end of the file cut off after a "\\", which nothing may follow).
class RegRewrite
{
public:
    RegRewrite(const RegFileLines &File, const std::vector<RegEntry> &Entries, const Node &After,
               const QString &RootName)
        : m_file(File), m_entries(Entries), m_after(After), m_rootName(RootName),
          m_lf(encoded(u"\n")), m_crlf(encoded(u"\r\n"))
    {}

    QByteArray text()
    {
        m_sectionNodes.resize(m_entries.size(), nullptr);
        for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i)
            noteEntry(i);
        for (const RefusedSection &section : m_after.refused)
            m_keptRefused.insert(section.entry);
        m_pieces.resize(m_entries.size());
        m_added.resize(m_entries.size());
        for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i)
            keepOrChange(i);
        addNewValuesAndKeys();
        return joined();
    }

private:
    // A read section's node after the change (none when its key is gone), the keys the file
    // held before, and where each value was set last.
    void noteEntry(qsizetype I)
    {
        const RegEntry &e = m_entries[size_t(I)];
        if (e.kind == RegEntryKind::Value) {
            if (const Node *node = sectionNode(e))
                m_lastOccurrence[{node, e.name}] = I;
            return;
        }
        if (e.kind != RegEntryKind::Section || e.use != SectionUse::Read)
            return;
        const Node *node = &m_after;
        for (const QString &part : e.parts) {
            node = node->child(part);
            if (!node)
                return;
            m_keysBefore.insert(node);
        }
        m_sectionNodes[size_t(I)] = node;
    }
    const Node *sectionNode(const RegEntry &E) const { return m_sectionNodes[size_t(E.section)]; }
    // The entry's bytes as the file holds them, not copied.
    QByteArray rawBytes(const RegEntry &E) const
    {
        const QByteArrayView bytes = m_file.lineBytes(E.first, E.count);
        return QByteArray::fromRawData(bytes.data(), bytes.size());
    }
    QByteArray encoded(QStringView Text) const { return encodedRegText(Text, m_file.utf16); }
    // The line end the entry's last line has (none at the end of a file without one).
    QString lineEndOf(const RegEntry &E) const
    {
        const QByteArrayView last = m_file.lineBytes(E.first + E.count - 1, 1);
        if (last.endsWith(m_crlf))
            return u"\r\n"_s;
        return last.endsWith(m_lf) ? u"\n"_s : QString();
    }
    void keep(qsizetype I)
    {
        const RegEntry &e = m_entries[size_t(I)];
        m_pieces[size_t(I)] = rawBytes(e);
        m_cutKept = e.cut;
    }

    void keepOrChange(qsizetype I)
    {
        const RegEntry &e = m_entries[size_t(I)];
        switch (e.kind) {
        case RegEntryKind::Section:
            if (e.use == SectionUse::Read)
                m_dropping = m_sectionNodes[size_t(I)] == nullptr;
            else if (e.use == SectionUse::Refused)
                m_dropping = !m_keptRefused.contains(I);
            else
                m_dropping = false;
            if (m_dropping)
                return;
            keep(I);
            if (e.use == SectionUse::Read)
                m_sectionEnd.insert(m_sectionNodes[size_t(I)], I);
            return;
        case RegEntryKind::Value: {
            if (m_dropping)
                return;
            const Node *node = sectionNode(e);
            const RegValue *now = node->value(e.name);
            if (!now)
                return;
            const bool effective = m_lastOccurrence.at({node, e.name}) == I;
            if (effective && !sameValue(*now, e.value))
                m_pieces[size_t(I)] = encoded(formatValueLine(e.name, *now) + lineEndOf(e));
            else
                keep(I);
            m_sectionEnd.insert(node, I);
            return;
        }
        case RegEntryKind::Other:
            // A deleted key's lines go, but for its blank and comment lines.
            if (m_dropping && !e.text.isEmpty() && !e.text.startsWith(u';'))
                return;
            keep(I);
            return;
        }
    }

    // Depth first in listing order, as formatTree writes the keys.
    void addNewValuesAndKeys()
    {
        struct Level
        {
            const Node *node;
            QStringList parts;
        };
        std::vector<Level> pending{{&m_after, {}}};
        while (!pending.empty()) {
            Level level = std::move(pending.back());
            pending.pop_back();
            addNew(*level.node, level.parts);
            for (auto it = level.node->children.rbegin(); it != level.node->children.rend(); ++it)
                pending.push_back({it->get(), level.parts + QStringList{(*it)->name}});
        }
    }
    void addNew(const Node &NodeAfter, const QStringList &Parts)
    {
        QString lines;
        for (const auto &[name, value] : NodeAfter.values) {
            if (!m_lastOccurrence.contains({&NodeAfter, name}))
                lines += formatValueLine(name, value) + u"\r\n"_s;
        }
        const auto section = m_sectionEnd.constFind(&NodeAfter);
        if (section != m_sectionEnd.cend()) {
            m_added[size_t(*section)] += lines;
            return;
        }
        // A key of its own that the file does not hold yet gets its section, values or none.
        const bool newKey = !Parts.isEmpty() && !m_keysBefore.contains(&NodeAfter);
        if (lines.isEmpty() && !newKey)
            return;
        QString path = m_rootName;
        for (const QString &part : Parts)
            path += u'\\' + part;
        m_newSections += u'[' + path + u"]\r\n"_s + lines + u"\r\n"_s;
    }

    // New sections come at the end, but for a file that ends in a value cut off after a "\\":
    // whatever followed would be read as part of it, so they come before its section.
    size_t newSectionsPlace() const
    {
        if (!m_cutKept || !m_entries.back().text.endsWith(u'\\'))
            return m_entries.size();
        const qsizetype section = m_entries.back().section;
        return size_t(section >= 0 ? section : qsizetype(m_entries.size()) - 1);
    }

    QByteArray joined() const
    {
        QByteArray out = m_file.mark;
        out.reserve(m_file.bytes.size() + 256);
        bool open = false;   // the text so far ends without a line end
        bool blank = true;   // the text so far ends with a blank line
        bool cutEnd = false; // the text so far ends in the value cut off by the end of the file
        const auto append = [&](const QByteArray &Bytes, bool Open, bool Blank) {
            if (Bytes.isEmpty())
                return;
            out += Bytes;
            open = Open;
            blank = Blank;
            cutEnd = false;
        };
        // A cut value's continuation ends at a blank line.
        const auto closeLine = [&] {
            if (open)
                out += encoded(cutEnd ? u"\r\n\r\n" : u"\r\n");
            blank = blank || cutEnd;
            open = cutEnd = false;
        };
        const size_t sectionsPlace = m_newSections.isEmpty() ? size_t(-1) : newSectionsPlace();
        const auto addSections = [&] {
            closeLine();
            if (!blank)
                out += encoded(u"\r\n");
            append(encoded(m_newSections), false, true);
        };
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const RegEntry &e = m_entries[i];
            if (i == sectionsPlace)
                addSections();
            if (!m_pieces[i].isEmpty()) {
                append(m_pieces[i], lineEndOf(e).isEmpty(), e.text.isEmpty());
                cutEnd = m_cutKept && i + 1 == m_entries.size();
            }
            if (m_added[i].isEmpty())
                continue;
            closeLine();
            append(encoded(m_added[i]), false, false);
        }
        if (sectionsPlace == m_entries.size())
            addSections();
        return out;
    }

    const RegFileLines &m_file;
    const std::vector<RegEntry> &m_entries;
    const Node &m_after;
    const QString &m_rootName;
    // The line ends in the file's encoding.
    const QByteArray m_lf;
    const QByteArray m_crlf;
    std::vector<const Node *> m_sectionNodes;
    std::unordered_map<NodeName, qsizetype, NodeNameHash, NodeNameEqual> m_lastOccurrence;
    // The keys the file held before the change, each with its parents.
    QSet<const Node *> m_keysBefore;
    QSet<qsizetype> m_keptRefused;
    QHash<const Node *, qsizetype> m_sectionEnd;
    std::vector<QByteArray> m_pieces;
    std::vector<QString> m_added;
    QString m_newSections;
    bool m_dropping = false;
    bool m_cutKept = false; // the last piece kept is a value cut off by the end of the file
};

// ---- Files

thread_local int lastReadFailure = 0;

// The root's tree as the file holds it now; an empty tree when the file is missing, and when it
// cannot be read, which lastReadFailure says.
std::shared_ptr<const Node> loadTree(HKEY root)
{
    static ParsedFileCache<std::shared_ptr<const Node>> cache;
    const QString fileName = RegistryStore::rootFileName(root);
    if (fileName.isEmpty())
        return nullptr;
    int failure = 0;
    auto tree = cache.load(
        fileName,
        [](const QByteArray &bytes) { return std::shared_ptr<const Node>(parseTree(bytes)); },
        nullptr, &failure);
    if (failure != 0)
        lastReadFailure = failure;
    return tree;
}

// The key's node in the root's tree as the file holds it now; tree keeps the node alive.
// Nothing for a key beyond the limits.
const Node *loadKey(HKEY root, QStringView key, std::shared_ptr<const Node> &tree)
{
    QStringList parts;
    if (!checkedKeyParts(key, parts))
        return nullptr;
    tree = loadTree(root);
    return tree ? findNode(*tree, parts) : nullptr;
}

// One locked read-modify-write of the root's file. change answers false to fail; a change that
// leaves the text as it was writes nothing.
bool updateTree(HKEY root, const std::function<bool(Node &)> &change)
{
    const RootInfo *info = rootInfo(root);
    const QString fileName = RegistryStore::rootFileName(root);
    if (!info || fileName.isEmpty())
        return false;
    if (!createFolderPath(QFileInfo(fileName).absolutePath())) {
        setSettingsWriteError(errno);
        return false;
    }
    const QString rootName = QString::fromUtf16(info->name);
    return updateLockedFile(
        fileName,
        [&](const LockedFileState &current, QByteArray &next) {
            const RegFileLines file =
                current.exists ? splitRegBytes(current.bytes) : RegFileLines();
            const std::vector<RegEntry> entries = parseEntries(file.lines);
            std::unique_ptr<Node> tree = buildTree(entries);
            if (!change(*tree))
                return LockedFileChange::Fail;
            // A new file is written whole; one that is there keeps what the change left alone,
            // unless the rewrite does not read back as the tree (a file that ends in the middle
            // of a value or of a UTF-16 character): then it is written whole too. A tree that
            // the file cannot hold (a text that ends in NUL) is not written.
            const auto whole = [&] {
                return file.mark + encodedRegText(formatTree(*tree, rootName), file.utf16);
            };
            next = file.lines.empty() ? whole() : RegRewrite(file, entries, *tree, rootName).text();
            if (!sameTree(*parseTree(next), *tree)) {
                next = whole();
                if (!sameTree(*parseTree(next), *tree))
                    return LockedFileChange::Fail;
            }
            if (current.exists && next == current.bytes)
                return LockedFileChange::Keep;
            return LockedFileChange::Write;
        },
        0666);
}

} // namespace

QString RegistryStore::rootName(HKEY root)
{
    const RootInfo *info = rootInfo(root);
    return info ? QString::fromUtf16(info->name) : QString();
}

namespace {

// KELVO_REGISTRY_DIR as a whole name: a relative one names the folder it named when the run
// first read it, whatever folder is current later.
QString singleRegistryFolder()
{
    static std::mutex lock;
    static QString named;
    static QString whole;
    const QString single = qEnvironmentVariable("KELVO_REGISTRY_DIR");
    if (single.isEmpty() || QDir::isAbsolutePath(single))
        return single;
    std::lock_guard guard(lock);
    if (single != named) {
        named = single;
        whole = QDir(single).absolutePath();
    }
    return whole;
}

} // namespace

QString RegistryStore::rootFileName(HKEY root)
{
    const RootInfo *info = rootInfo(root);
    if (!info || !info->fileName)
        return {};
    const QString file = QString::fromUtf16(info->fileName);
    const QString single = singleRegistryFolder();
    if (!single.isEmpty())
        return QDir(single).filePath(file);
    if (info->perUser)
        return userConfigFolder() + u"kelvo/registry/"_s + file;
    return u"/etc/kelvo/registry/"_s + file;
}

bool RegistryStore::keyExists(HKEY root, QStringView key)
{
    std::shared_ptr<const Node> tree;
    return loadKey(root, key, tree);
}

bool RegistryStore::subKeyNames(HKEY root, QStringView key, QStringList &names)
{
    names.clear();
    std::shared_ptr<const Node> tree;
    const Node *node = loadKey(root, key, tree);
    if (!node)
        return false;
    for (const auto &child : node->children)
        names.append(child->name);
    return true;
}

bool RegistryStore::valueNames(HKEY root, QStringView key, QStringList &names)
{
    names.clear();
    std::shared_ptr<const Node> tree;
    const Node *node = loadKey(root, key, tree);
    if (!node)
        return false;
    for (const auto &value : node->values)
        names.append(value.first);
    return true;
}

std::optional<RegValue> RegistryStore::readValue(HKEY root, QStringView key, QStringView name)
{
    std::shared_ptr<const Node> tree;
    const Node *node = loadKey(root, key, tree);
    if (!node)
        return std::nullopt;
    const RegValue *value = node->value(name);
    return value ? std::optional<RegValue>(*value) : std::nullopt;
}

bool RegistryStore::createKey(HKEY root, QStringView key)
{
    QStringList parts;
    if (hasLineBreakOrNul(key) || !checkedKeyParts(key, parts))
        return false;
    if (keyExists(root, key))
        return true;
    return updateTree(root, [&](Node &tree) {
        makeNode(tree, parts);
        return true;
    });
}

bool RegistryStore::writeValue(HKEY root, QStringView key, QStringView name, const RegValue &value,
                               bool createKey)
{
    QStringList parts;
    if (hasLineBreakOrNul(key) || hasLineBreakOrNul(name) || value.kind == RegValueKind::Other ||
        !checkedKeyParts(key, parts))
        return false;
    return updateTree(root, [&](Node &tree) {
        Node *node = createKey ? makeNode(tree, parts) : findNode(tree, parts);
        if (!node)
            return false;
        node->setValue(name.toString(), value);
        return true;
    });
}

bool RegistryStore::writeValues(HKEY root, const QList<ValueWrite> &writes)
{
    QList<QStringList> paths;
    for (const ValueWrite &w : writes) {
        QStringList parts;
        if (hasLineBreakOrNul(w.key) || hasLineBreakOrNul(w.name) ||
            w.value.kind == RegValueKind::Other || !checkedKeyParts(w.key, parts))
            return false;
        paths.append(parts);
    }
    if (writes.isEmpty())
        return true;
    return updateTree(root, [&](Node &tree) {
        for (qsizetype i = 0; i < writes.size(); ++i) {
            Node *node = makeNode(tree, paths[i]);
            if (!node)
                return false;
            node->setValue(writes[i].name, writes[i].value);
        }
        return true;
    });
}

bool RegistryStore::deleteValue(HKEY root, QStringView key, QStringView name)
{
    QStringList parts;
    if (!checkedKeyParts(key, parts))
        return false;
    if (!readValue(root, key, name))
        return true;
    return updateTree(root, [&](Node &tree) {
        if (Node *node = findNode(tree, parts))
            node->removeValue(name);
        return true;
    });
}

bool RegistryStore::deleteKey(HKEY root, QStringView key)
{
    QStringList parts;
    if (!checkedKeyParts(key, parts) || parts.isEmpty() || !keyExists(root, key))
        return false;
    return updateTree(root, [&](Node &tree) {
        Node *parent = findNode(tree, parts.first(parts.size() - 1));
        if (!parent)
            return false;
        parent->removeChild(parts.last());
        // Sections below the key that were beyond the limits go with it.
        std::erase_if(tree.refused,
                      [&](const RefusedSection &r) { return keyIsBelow(r.parts, parts); });
        return true;
    });
}

QString RegistryStore::lastError()
{
    return lastStoreError;
}

int RegistryStore::readError()
{
    return lastReadFailure;
}

void RegistryStore::clearReadError()
{
    lastReadFailure = 0;
}

bool RegistryStore::grantGroupAccess(HKEY root)
{
    const QByteArray path = QFile::encodeName(rootFileName(root));
    struct stat st
    {
    };
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return false;
    return ::chmod(path.constData(), (st.st_mode & 07777) | S_IRGRP | S_IWGRP) == 0;
}

bool RegistryStore::restrictToGroup(HKEY root, QStringView group)
{
    const QByteArray path = QFile::encodeName(rootFileName(root));
    struct stat st
    {
    };
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return false;
    bool ok = true;
    if (!group.isEmpty()) {
        const QByteArray name = group.toString().toLocal8Bit();
        const struct group *gr = ::getgrnam(name.constData());
        // Only the owner may hand the file to a group, and only to one of its own groups.
        ok = gr &&
             (gr->gr_gid == st.st_gid || ::chown(path.constData(), uid_t(-1), gr->gr_gid) == 0);
    }
    const mode_t mode = (st.st_mode & 07777 & ~mode_t(S_IWOTH)) | S_IRGRP | S_IWGRP;
    return (mode == (st.st_mode & 07777) || ::chmod(path.constData(), mode) == 0) && ok;
}
