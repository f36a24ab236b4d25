/*
 * Converts between XML text, fields in it and name/value string lists. The text readers load a
 * short-lived document through loadRoot, find a node by child name or path and copy its content
 * out, so no node outlives the call. addChildLine turns one element into a list line for
 * XMLChildValuesToList, and StringsToXMLRecords goes the other way by string building alone.
 * LoadDocRecords differs in that it fills a document of the caller and hands back its root.
 */
#include "framework/formats/xmltextroutines.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/numberchecks.h"
#include "framework/formats/xmlentities.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/affixes.h"
#include "framework/text/stringlists.h"
#include "framework/text/textconcat.h"
#include "framework/text/textlines.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

void logParseError(const TALXMLDocument &Doc, QStringView Text)
{
    LogException(EALXMLDocError(Doc.LastError().toStdString()), Text, cErrCodeException);
}

// A fresh document loaded from the text; its root, or none when it does not parse (logged
// with the tag when one is given) or has no element.
TALXMLNode loadRoot(std::unique_ptr<TALXMLDocument> &Doc, QStringView Xml, QStringView LogTag,
                    bool &ParseError)
{
    Doc = XMLDocCreate();
    // ParseError keeps a text that does not parse apart from one that parses without an element,
    // as both give an empty node. InnerXMLOrText depends on the difference.
    ParseError = !XMLDocLoadText(Doc.get(), Xml);
    if (ParseError) {
        if (!LogTag.isEmpty())
            logParseError(*Doc, LogTag);
        return {};
    }
    TALXMLNode root;
    GetDocRootNode(Doc.get(), root);
    return root;
}

void addChildLine(TStringList *Strings, const TALXMLNode &Node, int Options, QStringView Filter,
                  QStringView NameAttr)
{
    QString name;
    // The filter tests the element name in both branches, but without xcvNameFromAttr it counts
    // only together with xcvValuesOnly. A missing name attribute falls back to the element name;
    // one that is present but empty gives no line, by the check below.
    if (Options & xcvNameFromAttr) {
        if (!Filter.isEmpty() && !NodeNameIs(Node, Filter))
            return;
        const TALXMLNode attr = Node.FindAttributeNode(NameAttr);
        name = attr ? attr.Text() : Node.NodeName();
    } else {
        if ((Options & xcvValuesOnly) && !Filter.isEmpty() && !NodeNameIs(Node, Filter))
            return;
        name = Node.NodeName();
    }
    if (name.isEmpty())
        return;
    if (Options & xcvLowerNames)
        name = LowerCase(name);

    QString value;
    const TALXMLNode valueAttr =
        (Options & xcvValueFromAttr) ? Node.FindAttributeNode(u"value") : TALXMLNode();
    if (valueAttr)
        value = valueAttr.Text();
    else
        NodeValueDef(Node, {}, !(Options & xcvInnerXML), value);
    if (Options & xcvDecodeHTML)
        DecodeHTMLTextVar(value);
    if ((Options & xcvNumbersOnly) && !CheckFloatText(value, {}, {}, false, {}))
        return;

    const QString line = Strings->JoinNameValue(name, value);
    if (Options & xcvIndexAttr) {
        const int index = NodeAttrIntDef(Node, u"index", -1);
        if (index >= 0) {
            while (Strings->Count() <= index)
                Strings->Add(QString());
            Strings->Put(index, (Options & xcvValuesOnly) ? value : line);
            return;
        }
    }
    // xcvValuesOnly takes precedence over xcvAddLines. Adding keeps repeated names as separate
    // lines, while the other two ways set the value by name.
    if (Options & xcvValuesOnly) {
        Strings->Add(value);
    } else if (Options & xcvAddLines) {
        Strings->Add(line);
    } else if (auto *qz = dynamic_cast<TStringListQZ *>(Strings)) {
        qz->SetValue(name, value);
    } else {
        Strings->SetValue(name, value);
        if (value.isEmpty() && (Options & xcvKeepEmptyValues))
            Strings->Add(line);
    }
}

} // namespace

bool IsParsableXML(QStringView Text, bool WrapInRec)
{
    if (!WrapInRec && !Text.startsWith(u'<'))
        return false;
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    if (!WrapInRec)
        return XMLDocLoadText(doc.get(), Text);
    // The wrapper lets plain text or several elements side by side pass, which have no single root
    // of their own.
    return XMLDocLoadText(doc.get(), detail::concat({u"<rec>", Text, u"</rec>"}));
}

bool MakeXMLContentSafe(QString &Text, bool WrapWhenNot)
{
    const bool parsable = IsParsableXML(Text, true);
    if (!parsable && WrapWhenNot)
        Text = WrapInCData(Text);
    // Tells about the text as it came in, so it is false even when the text has just been wrapped.
    return parsable;
}

bool XMLTextField(QStringView Xml, QStringView Step, QString &Out, QStringView Default, int Kind,
                  bool ByPath)
{
    Out = Default.toString();
    if (IsEmptyDocXML(Xml))
        return false;
    std::unique_ptr<TALXMLDocument> doc;
    bool parseError = false;
    const QString tag = detail::concat({u"GetField Error Field:", Step, u" XML:", Xml.left(100)});
    const TALXMLNode root = loadRoot(doc, Xml, tag, parseError);
    const TALXMLNode node = ByPath ? FindNodePath(root, Step) : FindChildNode(root, Step);
    if (node.isNull())
        return false;
    // A node was found, so the result is true from here on, whatever the chosen reader puts into
    // Out. Numbers other than 1 to 3 read the text.
    switch (Kind) {
    case 1:
        NodeXMLDef(node, Default, Out);
        break;
    case 2:
        NodeInnerXMLDef(node, Default, Out);
        break;
    case 3:
        NodeValueDef(node, Default, true, Out);
        break;
    default:
        NodeTextDef(node, Default, Out);
    }
    return true;
}

bool XMLTextFieldDef(QStringView Xml, QStringView Step, QStringView Default, QString &Out)
{
    return XMLTextField(Xml, Step, Out, Default, 0, false);
}

void XMLRootChildText(QStringView Xml, QStringView Step, bool AsXML, QString &Out)
{
    Out.clear();
    if (IsEmptyDocXML(Xml))
        return;
    std::unique_ptr<TALXMLDocument> doc;
    bool parseError = false;
    // No tag is passed, so a text that does not parse is not logged and Out stays empty.
    const TALXMLNode root = loadRoot(doc, Xml, {}, parseError);
    if (root.isNull())
        return;
    if (AsXML)
        NodeChildXMLDef(root, Step, {}, Out);
    else
        NodeChildTextDef(root, Step, {}, true, Out);
}

bool XMLChildValuesToList(QStringView Xml, TStringList *Strings, int Options, QStringView Filter,
                          QStringView NameAttr)
{
    if (!Strings || TrimView(Xml).isEmpty())
        return false;
    std::unique_ptr<TALXMLDocument> doc;
    bool parseError = false;
    const TALXMLNode root = loadRoot(doc, Xml, u"XCHValToSL", parseError);
    if (root.isNull())
        return false;
    // Cleared only once a root is there: a text that fails to load leaves the list as it was.
    if (!(Options & xcvAppend))
        Strings->Clear();
    const QString nameAttr = TrimView(NameAttr).isEmpty() ? u"name"_s : NameAttr.toString();
    QString rootText;
    NodeTextDef(root, {}, rootText);
    if (!rootText.isEmpty())
        addChildLine(Strings, root, Options, Filter, nameAttr);
    // Only elements give lines: text between them and comments have no name of their own.
    for (TALXMLNode child = root.FirstChild(); child; child = child.NextSibling()) {
        if (child.NodeType() == ntElement)
            addChildLine(Strings, child, Options, Filter, nameAttr);
    }
    return true;
}

void StringsToXMLRecords(const TStringList *Strings, QStringView RootName, QStringView RootAttrs,
                         int Options, QStringView ItemName, QString &Out)
{
    Out.clear();
    const QString itemName = ItemName.isEmpty() ? u"record"_s : ItemName.toString();
    const int count = Strings ? Strings->Count() : 0;
    for (int i = 0; i < count; ++i) {
        QString element;
        QString attrs;
        QString value;
        // With the default item name, the line a=1 at index 0 becomes element a with value 1; with
        // sxrNameAttr, element record with name a; with sxrWholeLines, element record with index 0
        // and the whole line as value.
        if (Options & sxrWholeLines) {
            element = itemName;
            AddXMLAttrAll(attrs, u"index", QString::number(i));
            value = Strings->Get(i);
        } else {
            value = Strings->GetValueFromIndex(i);
            const QString name = Strings->GetName(i);
            element = name.isEmpty() ? itemName : name;
            if (Options & sxrNameAttr) {
                element = itemName;
                AddXMLAttrAll(attrs, u"name", name);
            }
            if (Options & sxrIndexAttr)
                AddXMLAttrAll(attrs, u"index", QString::number(i));
        }
        // AddXMLAttrAll escapes the value itself, so EncodeXMLAll is left out here; sxrRawValues
        // has no effect on this branch.
        if (Options & sxrValueAttr) {
            AddXMLAttrAll(attrs, u"value", value);
            value.clear();
        } else if (!(Options & sxrRawValues)) {
            value = EncodeXMLAll(value);
        }
        // The tag is appended in place; only an empty one written in full takes the long way.
        if (value.isEmpty() && attrs.isEmpty() && (Options & sxrNoShortEmpty))
            Out += XMLTagCore(element, value, attrs, false, false, false, true);
        else
            appendXMLTagRawShort(Out, element, value, attrs);
    }
    if (!(Options & sxrNoRoot))
        Out =
            XMLTagRawShort(RootName.isEmpty() ? u"record"_s : RootName.toString(), Out, RootAttrs);
}

int LoadDocRecords(TALXMLDocument *Doc, QStringView RecordsXML, TALXMLNode &Root)
{
    Root = {};
    if (!Doc)
        return 0;
    // The wrapper gives the records a common root. A count of 0 can mean failure or no records;
    // Root is empty after a failed load.
    if (!XMLDocLoadText(Doc, XMLTagRawShort(u"doc", RecordsXML))) {
        logParseError(*Doc, detail::concat({u"DocXMLRec:", RecordsXML.left(100)}));
        return 0;
    }
    GetDocRootNode(Doc, Root);
    return XMLChildCount(Root);
}

bool ReadXMLFileField(const QString &FileName, QStringView Path, QString &Out)
{
    // The false returns leave Out untouched. A missing file goes unlogged, a file that does not
    // load is logged.
    if (!FileOrDirectoryExists(FileName))
        return false;
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    if (!XMLDocLoadFile(doc.get(), FileName)) {
        Log(cErrCodeXmlLoad, QString(FileName + u" - "_s + doc->LastError()));
        return false;
    }
    const TALXMLNode node = FindNodePath(doc->DocumentElement(), Path, true);
    if (node.isNull())
        return false;
    NodeValueDef(node, {}, true, Out);
    return true;
}

void InnerXMLOrText(QStringView Text, QString &Out)
{
    Out = Text.toString();
    if (TrimView(Text).isEmpty())
        return;
    std::unique_ptr<TALXMLDocument> doc;
    bool parseError = false;
    const TALXMLNode root = loadRoot(doc, Text, {}, parseError);
    if (!parseError) {
        XMLNodeInnerXML(root, Text, Out);
        return;
    }
    QString before;
    QString after;
    // The text does not parse: the part between the markers is kept, and what lies before and
    // after is dropped.
    SplitByMarkers(Text, before, Out, after, u">", u"<", false, false, false);
}
