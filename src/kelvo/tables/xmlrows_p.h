// The rows of a server's query reply: the element children of the document element.
#pragma once

#include "framework/formats/xmlnodeaccess.h"

#include <QString>
#include <QStringView>

namespace detail {

// The text of the row's child named name (ignoring case).
inline QString rowFieldText(const TALXMLNode &row, QStringView name)
{
    return FindNodeInList(row.ChildNodes(), name).Text();
}

// Calls eachRow for each row of xml; False when xml has no document element.
template <typename EachRow> bool forEachXMLRow(QStringView xml, EachRow &&eachRow)
{
    auto doc = XMLDocCreate();
    const bool parsed = XMLDocLoadText(doc.get(), xml, {}) && !doc->DocumentElement().isNull();
    if (parsed) {
        for (TALXMLNode row = doc->DocumentElement().FirstChild(); !row.isNull();
             row = row.NextSibling()) {
            if (row.NodeType() == ntElement)
                eachRow(row);
        }
    }
    XMLDocFree(doc);
    return parsed;
}

} // namespace detail
