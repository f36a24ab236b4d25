// The XML processor: walks the nodes of a document, text or file and hands each one, with the
// processing state, to a handler that may change it; the changed document can be written back.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/formats/xmldocument.h"

#include <QFlags>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>

class TErr;

// The state handed to the handler: the processing base's fields, the current node path and an
// optional namespace restriction.
class TProcessXMLNode : public TProcessBaseSub
{
public:
    explicit TProcessXMLNode(TErr *aErrLink);

    void Clear() override;
    // The node names from the walk's start to the current node, each followed by the node
    // separator.
    QString NodePathActual() const;
    QString ActNSPrefix() const { return fActNSPrefix; }

    QString SourceFileName;
    // When not empty, only the subtree of the node that declares this namespace is handed on.
    QString NameSpaceHref;
    TALXMLNode UserNode1;
    QString UserFieldID;

private:
    friend class TXMLProcessor;
    TALXMLNode fNameSpaceNode;
    QString fActNSPrefix;
};

using TOneNodeProc = std::function<void(const TALXMLNode &xNode, TProcessXMLNode *ProcessXMLNode)>;

enum TXMLProcessorMode { xpoAllNodes, xpoFirstLevelChildNodes, xpoSameLevelSibblings };

enum TXMLProcessorOpt { xpoWriteChanges = 0x1 };
Q_DECLARE_FLAGS(TXMLProcessorOpts, TXMLProcessorOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TXMLProcessorOpts)

class TXMLProcessor : public TObjectErrLink
{
public:
    explicit TXMLProcessor(TErr *aErrLink);
    virtual ~TXMLProcessor();

    // Not cleared by the processor: a caller that reuses it clears it itself.
    TProcessXMLNode *ProcessNodeData() const { return m_processNodeData.get(); }

    bool ProcessXMLNode(const TALXMLNode &xNode);
    // The document element walked; false when there is none.
    bool ProcessXMLDoc(TALXMLDocument *xDoc);
    // Load, walk and (with xpoWriteChanges, after a successful walk) write back. A load, walk
    // or save failure adds error 601 and gives false; nothing is written back then.
    bool ProcessXMLData(QString &XMLData);
    bool ProcessXMLFile(const QString &XMLFileName);

    TOneNodeProc OnNodeProc;
    TXMLProcessorMode XMLProcessorMode = xpoAllNodes;
    TXMLProcessorOpts XMLProcessorOpts;
    TXmlLoadOptions XmlLoadOptions;
    TXmlSaveOptions XmlSaveOptions;

protected:
    // Called for every processed node before the handler.
    virtual void DoProcessNode(const TALXMLNode &xNode);

private:
    // The node and, by the mode, its subtree.
    void processOne(const TALXMLNode &xNode);
    // The node handed on; true when the walk goes into its children.
    bool enterNode(const TALXMLNode &xNode, bool &Declares);
    void leaveNode(bool Declares);
    bool processLoaded(TALXMLDocument *Doc, bool Loaded, const std::function<bool()> &WriteBack);
    void reportError(QStringView Detail);

    std::unique_ptr<TProcessXMLNode> m_processNodeData;
};
