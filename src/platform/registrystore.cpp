#include "platform/registrystore.h"

#include "platform/lockedfile.h"
#include "platform/parsedfilecache.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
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
};

struct Node
{
    QString name;
    std::vector<std::unique_ptr<Node>> children; // in listing order (alphabetical)
    std::vector<std::pair<QString, RegValue>> values;
    std::vector<RefusedSection> refused; // the root's only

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

    auto childPosition(QStringView childName) const
    {
        return std::lower_bound(children.begin(), children.end(), childName,
                                [](const std::unique_ptr<Node> &c, QStringView n) {
                                    return compareNames(c->name, n) < 0;
                                });
    }
    Node *child(QStringView childName) const
    {
        const auto it = childPosition(childName);
        return it != children.end() && compareNames((*it)->name, childName) == 0 ? it->get()
                                                                                 : nullptr;
    }
    Node *addChild(const QString &childName)
    {
        auto node = std::make_unique<Node>();
        node->name = childName;
        return children.insert(childPosition(childName), std::move(node))->get();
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

// The value of that name in node; N as for findNode.
template <typename N> auto *findValue(N &node, QStringView name)
{
    const auto it = std::find_if(node.values.begin(), node.values.end(),
                                 [&](const auto &v) { return compareNames(v.first, name) == 0; });
    return it == node.values.end() ? nullptr : &it->second;
}

Node *makeNode(Node &root, const QStringList &parts)
{
    Node *node = &root;
    for (const QString &part : parts) {
        Node *next = node->child(part);
        node = next ? next : node->addChild(part);
    }
    return node;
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
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == u'"') {
            ++pos;
            return true;
        }
        if (c == u'\\' && pos + 1 < line.size())
            ++pos;
        out += line[pos];
    }
    return false;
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

QString decodeRegBytes(const QByteArray &bytes, bool &utf16)
{
    utf16 = bytes.startsWith("\xFF\xFE");
    if (utf16) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder.decode(bytes.sliced(2));
    }
    return QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes);
}

// The lines of the text with the continuations of long hex values joined, in one pass.
QStringList logicalLines(const QString &text)
{
    QStringList out;
    QString pending;
    bool continued = false;
    for (QStringView raw : QStringView(text).split(u'\n')) {
        if (raw.endsWith(u'\r'))
            raw.chop(1);
        const QStringView right = raw.trimmed();
        if (continued) {
            if (right.isEmpty()) {
                // A blank line: the value goes on only when its text so far ends in "\".
                const qsizetype kept = QStringView(pending).trimmed().size();
                if (kept > 0 && pending[kept - 1] == u'\\') {
                    pending.truncate(kept - 1);
                    continue;
                }
            } else if (right.endsWith(u'\\')) {
                pending += right.chopped(1);
                continue;
            }
            pending += right;
            out.append(std::move(pending));
            pending.clear();
            continued = false;
            continue;
        }
        if (right.endsWith(u'\\') && !right.startsWith(u'[') && right.contains(u"=hex")) {
            pending = right.chopped(1).toString();
            continued = true;
            continue;
        }
        out.append(raw.toString());
    }
    if (continued && !pending.isEmpty())
        out.append(pending);
    return out;
}

std::unique_ptr<Node> parseTree(const QString &text)
{
    auto root = std::make_unique<Node>();
    Node *current = nullptr;
    RefusedSection *refused = nullptr;
    for (const QString &line : logicalLines(text)) {
        const QStringView t = QStringView(line).trimmed();
        if (t.isEmpty() || t.startsWith(u';'))
            continue;
        if (t.startsWith(u'[')) {
            current = nullptr;
            refused = nullptr;
            const qsizetype close = t.lastIndexOf(u']');
            if (close < 0 || t.startsWith(u"[-"))
                continue;
            QStringList parts = keyParts(t.sliced(1, close - 1));
            if (parts.isEmpty())
                continue;
            parts.removeFirst(); // the root's own name
            if (!keyLimitError(parts).isEmpty()) {
                refused = &root->refused.emplace_back();
                refused->parts = std::move(parts);
                refused->text = t.toString() + u"\r\n"_s;
                continue;
            }
            current = makeNode(*root, parts);
            continue;
        }
        if (!(t.startsWith(u'"') || t.startsWith(u'@')))
            continue;
        if (refused) {
            refused->text += t;
            refused->text += u"\r\n"_s;
            continue;
        }
        if (!current)
            continue;
        QString name;
        qsizetype pos = 0;
        if (t.startsWith(u'@'))
            pos = 1;
        else if (!parseQuoted(t, pos, name))
            continue;
        while (pos < t.size() && t[pos].unicode() <= 32)
            ++pos;
        if (pos >= t.size() || t[pos] != u'=')
            continue;
        RegValue value;
        if (!parseData(t.sliced(pos + 1).trimmed(), value))
            continue;
        if (RegValue *existing = findValue(*current, name))
            *existing = value;
        else
            current->values.emplace_back(name, value);
    }
    return root;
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

// ---- Files

// The root's tree as the file holds it now; an empty tree when the file is missing.
std::shared_ptr<const Node> loadTree(HKEY root)
{
    static ParsedFileCache<std::shared_ptr<const Node>> cache;
    const QString fileName = RegistryStore::rootFileName(root);
    if (fileName.isEmpty())
        return nullptr;
    return cache.load(fileName, [](const QByteArray &bytes) {
        bool utf16 = false;
        return std::shared_ptr<const Node>(parseTree(decodeRegBytes(bytes, utf16)));
    });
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
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    const QString rootName = QString::fromUtf16(info->name);
    return updateLockedFile(
        fileName,
        [&](const LockedFileState &current, QByteArray &next) {
            bool utf16 = false;
            const QString before =
                current.exists ? decodeRegBytes(current.bytes, utf16) : QString();
            std::unique_ptr<Node> tree = parseTree(before);
            if (!change(*tree))
                return LockedFileChange::Fail;
            const QString after = formatTree(*tree, rootName);
            if (current.exists && after == before)
                return LockedFileChange::Keep;
            if (utf16) {
                QStringEncoder encoder(QStringEncoder::Utf16LE);
                next = QByteArray("\xFF\xFE") + QByteArray(encoder.encode(after));
            } else {
                next = after.toUtf8();
            }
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

QString RegistryStore::rootFileName(HKEY root)
{
    const RootInfo *info = rootInfo(root);
    if (!info || !info->fileName)
        return {};
    const QString file = QString::fromUtf16(info->fileName);
    const QString single = qEnvironmentVariable("KELVO_REGISTRY_DIR");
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
    const RegValue *value = findValue(*node, name);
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
        if (RegValue *existing = findValue(*node, name))
            *existing = value;
        else
            node->values.emplace_back(name.toString(), value);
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
            if (RegValue *existing = findValue(*node, writes[i].name))
                *existing = writes[i].value;
            else
                node->values.emplace_back(writes[i].name, writes[i].value);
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
            std::erase_if(node->values,
                          [&](const auto &v) { return compareNames(v.first, name) == 0; });
        return true;
    });
}

bool RegistryStore::deleteKey(HKEY root, QStringView key)
{
    QStringList parts;
    if (!checkedKeyParts(key, parts) || parts.isEmpty() || !keyExists(root, key))
        return false;
    return updateTree(root, [&](Node &tree) {
        const QString last = parts.last();
        Node *parent = findNode(tree, parts.first(parts.size() - 1));
        if (!parent)
            return false;
        std::erase_if(parent->children,
                      [&](const auto &c) { return compareNames(c->name, last) == 0; });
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
