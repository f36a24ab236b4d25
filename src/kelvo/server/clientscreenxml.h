// The clients XML files: one "client" element per client, each with a "screens" element that
// holds one "screen" element per screen. Screen definitions are added, replaced and deleted in
// every clients XML file of a folder, taken from the screen files of other folders.
#pragma once

#include "framework/base/baseclasses.h"
#include "platform/datetime.h"

#include <QList>
#include <QString>

class TALXMLDocument;
class TALXMLNode;

enum TClWorkOnFileAction { wcfaNone, wcfaReplace };

struct TClWorkOnFile
{
    TClWorkOnFileAction Action = wcfaNone;
    QString XMLType;
    QString XMLName;
    // The screen file's whole text; empty for a deletion.
    QByteArray ReplaceWith;
    void Clear() { *this = {}; }
};
using TClWorkOnFileList = QList<TClWorkOnFile>;

class TWorkOnClientXMLFiles : public TObjectErrLink
{
public:
    explicit TWorkOnClientXMLFiles(TErr *aErrLink);
    virtual ~TWorkOnClientXMLFiles() = default;

    bool ProcessClientXML(const QString &clixmlpath, const QString &addorreplaceXMLpath,
                          const QString &deleteXMLpath);
    // One clients XML file with the current work list.
    bool WorkOnFileClientXML(const QString &FileName);

    TClWorkOnFileList ClWorkOnFileList;

private:
    void addItems(const QString &PathAndMask, bool Replace);
    bool applyItem(const TALXMLNode &Screens, const TClWorkOnFile &Item);
};

bool ProcessClientXMLFiles(TErr *aErrLink, const QString &clixmlpath,
                           const QString &addorreplaceXMLpath, const QString &deleteXMLpath);

// The stamp of a clients XML document: the value and "datetime" on its root, no checksum.
bool StampClientsXMLDoc(TALXMLDocument *doc, QStringView value, TDateTime dateTime);
// Sets the node at path in the XML text; an empty text becomes a document with root "doc".
// True when the node was set.
bool SetClientsXMLField(QString &xmlText, QStringView path, QStringView value);

// From a "kelvo" root (through its "clients" child when there is one), a "clients" node or a
// "client" node (then its parent): the "client" child whose "node" attribute is nodeName (the
// first "client" child when nodeName is empty); none for any other node.
TALXMLNode FindClientXMLNode(const TALXMLNode &node, QStringView nodeName);
