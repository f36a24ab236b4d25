/*
 * Takes node paths apart and puts them together as plain text, without a document. Reading and
 * building share the process-wide separators, so a path built before a separator changes is no
 * longer cut at the same places.
 */
#include "framework/formats/nodepathtext.h"

#include "framework/formats/xmltagtext.h"
#include "framework/text/pieces.h"

using namespace Qt::StringLiterals;

QString NodePathSeparator = u"\\"_s;
QString NodePathParamSepar = u"|"_s;

namespace {

// Without an attribute name the step is the bare name and the value is ignored.
void appendStep(QString &path, QStringView name, QStringView attr, QStringView value)
{
    path += name;
    if (!attr.isEmpty()) {
        path += NodePathParamSepar;
        path += XMLAttrText(attr, value);
    }
}

} // namespace

QString NodePathFilterPiece(QStringView path, int index)
{
    return PieceGet(path, NodePathParamSepar, index);
}

QString NodePathPiece1(QStringView path)
{
    return NodePathFilterPiece(path, 1);
}

QString NodePathPiece2(QStringView path)
{
    return NodePathFilterPiece(path, 2);
}

QString NodePathPiece3(QStringView path)
{
    return NodePathFilterPiece(path, 3);
}

QString NodePathPiece4(QStringView path)
{
    return NodePathFilterPiece(path, 4);
}

int32_t NodePathPiece5Int(QStringView path)
{
    return PieceInt(path, NodePathParamSepar, 5, 1);
}

QString LastNodeName(QStringView path)
{
    const qsizetype sep = NodePathSeparator.isEmpty() ? -1 : path.lastIndexOf(NodePathSeparator);
    // For "a\b|id=5" this is "b|id=5", of which the first piece, b, is returned.
    const QStringView last = sep < 0 ? path : path.mid(sep + NodePathSeparator.size());
    return NodePathFilterPiece(last, 1);
}

QString NormalizeRecordName(QStringView name)
{
    // Only a full match is replaced: "^id" and "-x" pass unchanged.
    for (QStringView nav : {u"*", u"*-", u"+", u"-", u"..", u"."})
        if (name == nav)
            return u"record"_s;
    return name.toString();
}

QString MakeNodePath(QStringView root, QStringView attr1, QStringView value1, QStringView child,
                     QStringView attr2, QStringView value2, QStringView grandchild,
                     QStringView attr3, QStringView value3)
{
    QString path;
    appendStep(path, root, attr1, value1);
    if (!child.isEmpty()) {
        path += NodePathSeparator;
        appendStep(path, child, attr2, value2);
    }
    // Tested apart from child, so a grandchild given without a child lands directly below the
    // root.
    if (!grandchild.isEmpty()) {
        path += NodePathSeparator;
        appendStep(path, grandchild, attr3, value3);
    }
    return path;
}
