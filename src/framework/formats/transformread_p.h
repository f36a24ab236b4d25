// Readers shared by the transform template classes: the ways a template value is read.
#pragma once

#include "framework/base/textmacros.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/xmlnodeaccess.h"

#include <QString>
#include <QStringView>

namespace detail {

// The first element child named name (node-name rules), and the next sibling of that name.
inline TALXMLNode transformFirstChild(const TALXMLNode &node, QStringView name)
{
    for (TALXMLNode n = node.FirstChild(); n; n = n.NextSibling())
        if (n.NodeType() == ntElement && n.NameIs(name))
            return n;
    return {};
}

inline TALXMLNode transformNextSibling(const TALXMLNode &node, QStringView name)
{
    for (TALXMLNode n = node.NextSibling(); n; n = n.NextSibling())
        if (n.NodeType() == ntElement && n.NameIs(name))
            return n;
    return {};
}

// The node at path from the document element, whose name may be the path's first step.
inline TALXMLNode transformPathFromRoot(const TALXMLNode &root, QStringView path)
{
    if (const TALXMLNode named = FindNodePath(root, path, true))
        return named;
    return FindNodePath(root, path, false);
}

// The element's text when it holds only text, else its inner XML.
inline QString transformElementText(const TALXMLNode &node, QStringView def = {})
{
    QString out;
    NodeValueDef(node, def, true, out);
    return out;
}

// The first child element of that name, else the attribute; text or inner XML.
inline QString transformChildOrAttr(const TALXMLNode &node, QStringView name, QStringView def = {})
{
    QString out;
    NodeValueDef(FindChildOrAttr(node, name), def, true, out);
    return out;
}

inline QString transformAttr(const TALXMLNode &node, QStringView name, QStringView def = {})
{
    QString out;
    AttrTextDef(node, name, def, out);
    return out;
}

// Macros expanded; a name without a folder, or a relative one, taken in the template folder.
// An empty name stays empty.
inline QString transformFileName(QStringView name, QStringView templatePath)
{
    if (name.trimmed().isEmpty())
        return {};
    QString out;
    ResolveFileName(name, templatePath, true, out);
    return out;
}

inline QString transformLineBreaksToBlanks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// A value written as element text (markup escaped) that the XML reading gives back as it was:
// no CR (read as LF), no character that XML does not allow, not only white space (dropped).
inline bool transformValueReadsBack(QStringView value)
{
    bool blank = true;
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        if (c > u' ' && c < 0xD800) {
            blank = false;
            continue;
        }
        if (c == u'\r' || (c < 0x20 && c != u'\t' && c != u'\n') || c >= 0xFFFE ||
            (c >= 0xD800 && c < 0xE000))
            return false;
        if (c != u' ' && c != u'\t' && c != u'\n')
            blank = false;
    }
    return value.isEmpty() || !blank;
}

} // namespace detail
