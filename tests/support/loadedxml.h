// An XML text loaded into a document for a test, with its root element.
#pragma once

#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmlwriter.h"

#include <QString>

#include <memory>

struct Loaded
{
    explicit Loaded(const QString &xml) : doc(XMLDocCreate())
    {
        ok = LoadXMLTextRoot(doc.get(), xml, root);
    }
    QString save() const
    {
        QString text;
        XMLDocSaveText(doc.get(), text);
        return text;
    }
    std::unique_ptr<TALXMLDocument> doc;
    TALXMLNode root;
    bool ok = false;
};
