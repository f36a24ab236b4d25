/*
 * Adds, replaces and deletes screens inside client XML files, and offers small helpers to stamp
 * such documents, set their fields and find a client. ProcessClientXML first turns the files under
 * its two source paths into one work list, then runs WorkOnFileClientXML on each client file. That
 * method hands every list entry to applyItem for each client's "screens" element and saves the
 * document only if something changed. A client file that fails makes the overall result False, but
 * the remaining files are still processed.
 */
#include "kelvo/server/clientscreenxml.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileutils.h"
#include "framework/base/log.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlfileops.h"
#include "framework/text/compatcodes.h"
#include "platform/fileops.h"
#include "platform/folderwalk.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Looks at direct children only and compares the name exactly; the first match wins, and a null
// node means there is none.
TALXMLNode clxChild(const TALXMLNode &Node, QStringView Name)
{
    const TALXMLNodeList children = Node.ChildNodes();
    for (int i = 0; i < children.Count(); ++i) {
        const TALXMLNode child = children.Item(i);
        if (child.NodeType() == ntElement && child.NodeName() == Name)
            return child;
    }
    return {};
}

// The plain files of Folder that match Mask (a link counts when it leads to one). A name that
// cannot be carried as a file name is named in an error and makes *Complete (when given) False.
QStringList clxFiles(const QString &Folder, const QString &Mask, TErr *Err,
                     bool *Complete = nullptr)
{
    QStringList files;
    const QString dir = IncludeTrailingPathDelimiter(Folder);
    QList<LeftOutName> leftOut;
    for (const FolderEntry &entry : listFolder(dir, Mask, 0, &leftOut)) {
        if (!(entry.attributes & faSymLink) || isLinkToRegularFile(dir + entry.name))
            files << dir + entry.name;
    }
    // Names left out do not stop the listing: the files already collected are still returned.
    for (const LeftOutName &name : std::as_const(leftOut)) {
        if (Complete)
            *Complete = false;
        LogForced(nullptr, 0, u"Název vynechán "_s + dir + name.shown());
        if (Err)
            Err->AddError(cErrCodeFileAccess, dir + name.shown(), false, true);
    }
    return files;
}

// The first "client" element of the document: the root itself, or below it.
TALXMLNode clxFirstClient(TALXMLDocument &Doc)
{
    const TALXMLNode root = Doc.DocumentElement();
    if (root.NodeName() == u"client")
        return root;
    // The empty name asks for the first client whatever its "node" attribute. An unknown root
    // gives a null node, and the caller then leaves the file unchanged and reports success.
    const TALXMLNode list = FindClientXMLNode(root, {});
    return list;
}

} // namespace

bool StampClientsXMLDoc(TALXMLDocument *doc, QStringView value, TDateTime dateTime)
{
    return StampXMLDoc(doc, value, stampDecl1250, dateTime);
}

bool SetClientsXMLField(QString &xmlText, QStringView path, QStringView value)
{
    // Only the path is lower-cased under the switch; the value goes in as given.
    const QString step = CompatSwitch(cc_1f) ? path.toString().toLower() : path.toString();
    return SetXMLTextField(xmlText, step, value, false, 1, u"doc");
}

TALXMLNode FindClientXMLNode(const TALXMLNode &node, QStringView nodeName)
{
    TALXMLNode clients;
    if (node.NodeName() == u"kelvo") {
        const TALXMLNode inner = clxChild(node, u"clients");
        // The "clients" level is optional: without it, the "client" elements are looked for
        // directly under "kelvo".
        clients = inner.isNull() ? node : inner;
    } else if (node.NodeName() == u"clients") {
        clients = node;
    } else if (node.NodeName() == u"client") {
        // Starting from a client, the search covers all its siblings from the first one on, so an
        // empty nodeName may return a client before the given one.
        clients = node.ParentNode();
    } else {
        return {};
    }
    const TALXMLNodeList children = clients.ChildNodes();
    for (int i = 0; i < children.Count(); ++i) {
        const TALXMLNode child = children.Item(i);
        if (child.NodeType() != ntElement || child.NodeName() != u"client")
            continue;
        if (nodeName.isEmpty() || child.Attribute(u"node") == nodeName)
            return child;
    }
    return {};
}

TWorkOnClientXMLFiles::TWorkOnClientXMLFiles(TErr *aErrLink) : TObjectErrLink(aErrLink)
{}

void TWorkOnClientXMLFiles::addItems(const QString &PathAndMask, bool Replace)
{
    QString folder;
    QString mask;
    if (!SplitPathAndMask(PathAndMask, folder, mask, u"*.xml"))
        return;
    for (const QString &file : clxFiles(folder, mask, ErrLink())) {
        QFile in;
        if (!openFileForReading(in, file))
            continue;
        TClWorkOnFile item;
        // Deletions carry this action too; what marks them is that ReplaceWith stays empty.
        item.Action = wcfaReplace;
        item.XMLName = QFileInfo(file).fileName();
        const QByteArray bytes = in.readAll();
        TALXMLDocument doc;
        // The type comes from the content of the file, so for a deletion too a file with the
        // matching name and xmltype must be present. If it does not load or has another root, the
        // item stays in the list with an empty type.
        if (doc.LoadFromBytes(bytes)) {
            const TALXMLNode root = doc.DocumentElement();
            if (root.NodeName() == u"kelvoscreen")
                item.XMLType = clxChild(clxChild(root, u"scrparams"), u"xmltype").Text();
        }
        if (Replace)
            item.ReplaceWith = bytes;
        ClWorkOnFileList.append(item);
    }
}

// Returns True only when the document was changed, which decides whether the caller saves it.
// Errors are thrown and end the work on the whole client file.
bool TWorkOnClientXMLFiles::applyItem(const TALXMLNode &Screens, const TClWorkOnFile &Item)
{
    if (Item.Action == wcfaNone)
        return false;
    if (Screens.isNull())
        throw std::runtime_error("client without screens");
    // The attributes are compared as they are: names may hold the node path's separators.
    TALXMLNode screen;
    const TALXMLNodeList children = Screens.ChildNodes();
    // Type and file name must both match, and the loop stops at the first screen that does.
    for (int i = 0; i < children.Count() && screen.isNull(); ++i) {
        const TALXMLNode child = children.Item(i);
        if (child.NodeType() == ntElement && child.NodeName() == u"screen" &&
            child.Attribute(u"type") == Item.XMLType &&
            child.Attribute(u"filename") == Item.XMLName)
            screen = child;
    }
    const QString what = Item.XMLType + u' ' + Item.XMLName;
    if (Item.ReplaceWith.isEmpty()) {
        // Deleting a screen that this client does not have is no error and no change.
        if (screen.isNull())
            return false;
        screen.Remove();
        Log(0, u"WorkOnFileClientXML Deleted  "_s + what);
        return true;
    }
    TALXMLDocument content;
    // Loaded before the tree is touched, so content that cannot be read leaves the existing screen
    // in place.
    if (!content.LoadFromBytes(Item.ReplaceWith))
        throw std::runtime_error(
            (u"screen file "_s + Item.XMLName + u" does not load"_s).toStdString());
    if (screen.isNull()) {
        Log(0, u"WorkOnFileClientXML Added    "_s + what);
        screen = Screens.AddChild(u"screen");
        screen.SetAttribute(u"type", Item.XMLType);
        screen.SetAttribute(u"filename", Item.XMLName);
    } else {
        Log(0, u"WorkOnFileClientXML Replaced "_s + what);
        // Only the children go: the element keeps its attributes and its place among the screens.
        screen.ClearChildNodes();
    }
    screen.AppendCopy(content.DocumentElement());
    return true;
}

bool TWorkOnClientXMLFiles::WorkOnFileClientXML(const QString &FileName)
{
    Log(0, u"WorkOnFileClientXML "_s + ShortenFilePath(FileName, {}, 20));
    // With nothing to do the file is not even loaded, so one that cannot be read goes unreported
    // here.
    if (ClWorkOnFileList.isEmpty())
        return true;
    TALXMLDocument doc;
    if (!LoadXMLDocumentFile(&doc, FileName, {})) {
        if (ErrLink())
            ErrLink()->AddError(cErrCodeXmlLoad, FileName + u' ' + doc.LastError(), false, true);
        return false;
    }
    try {
        bool changed = false;
        for (TALXMLNode client = clxFirstClient(doc); !client.isNull();
             client = client.NextSibling()) {
            // The walk goes over all siblings, so text, comments and other elements between the
            // clients have to be skipped.
            if (client.NodeType() != ntElement || client.NodeName() != u"client")
                continue;
            const TALXMLNode screens = clxChild(client, u"screens");
            for (const TClWorkOnFile &item : std::as_const(ClWorkOnFileList))
                changed = applyItem(screens, item) || changed;
        }
        if (changed && !SaveXMLDocumentFile(&doc, FileName))
            return false;
        // An exception from applyItem skips the save above, so the file on disk keeps its old
        // content even if earlier clients were already changed in memory.
        return true;
    } catch (const std::exception &e) {
        if (ErrLink())
            ErrLink()->AddError(cErrCodeXmlLoad,
                                u"RCC:"_s + u"exception "_s + QString::fromUtf8(e.what()), false,
                                true);
        return false;
    }
}

bool TWorkOnClientXMLFiles::ProcessClientXML(const QString &clixmlpath,
                                             const QString &addorreplaceXMLpath,
                                             const QString &deleteXMLpath)
{
    // Clears the list of an earlier call, so the object can be used again.
    ClWorkOnFileList.clear();
    if (!addorreplaceXMLpath.isEmpty())
        addItems(addorreplaceXMLpath, true);
    // Deletions are queued after the replacements and applied in that order: a screen with the
    // same type and file name under both paths is first put in and then removed.
    if (!deleteXMLpath.isEmpty())
        addItems(deleteXMLpath, false);
    bool ok = true;
    // The listing runs once, before the first pass, and may already set ok to False for a name it
    // had to leave out.
    for (const QString &file : clxFiles(clixmlpath, u"*.xml"_s, ErrLink(), &ok))
        ok = WorkOnFileClientXML(file) && ok;
    return ok;
}

bool ProcessClientXMLFiles(TErr *aErrLink, const QString &clixmlpath,
                           const QString &addorreplaceXMLpath, const QString &deleteXMLpath)
{
    TWorkOnClientXMLFiles work(aErrLink);
    return work.ProcessClientXML(clixmlpath, addorreplaceXMLpath, deleteXMLpath);
}
