// Upgrade of older transform templates (the import and export templates of version 1.0 and the
// transform templates below 2.1) to the current 2.1 form, in memory or in place.
#pragma once

#include "framework/formats/xmldocument.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// The current template version.
inline constexpr QStringView TransformTemplateVersion = u"2.1";

// A template version of up to four dotted numbers, packed as four 16-bit parts; anything else
// (more parts, a part that is no number) counts as 0.
uint64_t TransformVersionOf(QStringView text);

class TTransformConvert
{
public:
    // True when the root is one of the three known forms and its conversion succeeded; a 2.1
    // template gives true without changes.
    bool ConvertTransfXMLNode(const TALXMLNode &xRootNode);
    // Loads, converts and writes the file back when it changed.
    bool ConvertTransfXMLFile(const QString &fFileName);
    // The same on a text, replaced by the converted document when it changed.
    bool ConvertTransfXMLData(QString &fXMLData);

    bool Changed() const { return fChanged; }

private:
    bool convertImport(const TALXMLNode &root);
    bool convertExport(const TALXMLNode &root);
    bool convertVersion20(const TALXMLNode &root);
    void convertSection(const TALXMLNode &section);
    void convertFields(const TALXMLNode &fields);
    void convertData(const TALXMLNode &data);
    void convertPart(const TALXMLNode &part);

    uint64_t fOldXmlVer = 0;
    bool fChanged = false;
};

// The upgrade the template reader runs on every template.
bool ConvertTransformTemplate(const TALXMLNode &xRootNode);
