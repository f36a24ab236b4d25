// Walks a text and hands its plain stretches and the stretches enclosed in one element to two
// events (or to overrides in subclasses), rebuilding the text from what they return.
#pragma once

#include "framework/formats/xmltagtext.h"

#include <QString>
#include <QStringView>

#include <functional>

using TProcessSimpleTagsProc = std::function<void(QString &data)>;
using TProcessSimpleTagsProc2 =
    std::function<void(QString &tagbeg, QString &data, QString &tagend)>;

class TProcessSimpleTags
{
public:
    TProcessSimpleTags() = default;
    virtual ~TProcessSimpleTags() = default;

    // The first element of tagName (case ignored) ends at the first closing tag after it; the
    // text between elements goes to DoProcRest, each element to DoProcTags.
    void ProcessTags(QString &data, QStringView tagName);

    QString fOridata;
    QString fTagName;
    TProcessSimpleTagsProc OnProcRest;
    TProcessSimpleTagsProc2 OnProcTags;

protected:
    virtual void DoProcRest(QString &data);
    virtual void DoProcTags(QString &tagbeg, QString &data, QString &tagend);
};
