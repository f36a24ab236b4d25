// The XML loader and the node setters. Input: the bytes of a document. What loads is saved and
// must load again to the same tree (kinds, names, attributes, texts, in order). A run of
// adjacent text and CDATA nodes counts as one text: in a code page the writer splits a CDATA
// section around a character the page lacks and writes it as a reference between the two
// sections, which is the same text. A save to a code page or another non-Unicode encoding
// may be refused (a name, comment or processing instruction holding such a character); it
// then writes nothing. The same bytes as a text given to every setter: what a setter accepts
// is written so that it loads again.
#include "fuzzsupport.h"

#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlencoding.h"

#include <QBuffer>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool sameAttributes(const TALXMLNode &a, const TALXMLNode &b)
{
    const TALXMLNodeList la = a.AttributeNodes();
    const TALXMLNodeList lb = b.AttributeNodes();
    if (la.Count() != lb.Count())
        return false;
    TALXMLNode x = la.First();
    TALXMLNode y = lb.First();
    for (; x && y; x = x.NextSibling(), y = y.NextSibling())
        if (x.NodeName() != y.NodeName() || x.Text() != y.Text())
            return false;
    return !x && !y;
}

bool isText(const TALXMLNode &n)
{
    return n.NodeType() == ntText || n.NodeType() == ntCData;
}

// The text of the run of text and CDATA nodes that starts at n; n moves past it. A split moves
// a U+FEFF to the start of a node, where it must read as the character it is.
QString textRun(TALXMLNode &n)
{
    QString text;
    for (; n && isText(n); n = n.NextSibling())
        text += n.Text();
    return text;
}

// Walks both trees side by side without recursion (documents may nest very deeply).
bool sameTree(const TALXMLNode &a, const TALXMLNode &b)
{
    std::vector<std::pair<TALXMLNode, TALXMLNode>> pending{{a, b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x.NodeType() != y.NodeType() || x.NodeName() != y.NodeName())
            return false;
        if (x.NodeType() == ntElement && !sameAttributes(x, y))
            return false;
        if (x.NodeType() != ntElement && x.NodeType() != ntDocument && x.Text() != y.Text())
            return false;
        TALXMLNode cx = x.FirstChild();
        TALXMLNode cy = y.FirstChild();
        while (cx && cy) {
            if (isText(cx) || isText(cy)) {
                if (textRun(cx) != textRun(cy))
                    return false;
                continue;
            }
            pending.emplace_back(cx, cy);
            cx = cx.NextSibling();
            cy = cy.NextSibling();
        }
        if (cx || cy)
            return false;
    }
    return true;
}

// A code page, or another 8-bit or multi-byte encoding Qt knows by name.
bool savesToLimitedEncoding(TALXMLDocument &doc)
{
    const detail::XmlCharset kind = detail::xmlEncodingByName(doc.DeclaredEncoding()).kind;
    return kind == detail::XmlCharset::CodePage || kind == detail::XmlCharset::Other;
}

void checkLoadsAgain(TALXMLDocument &first, const QByteArray &saved, TXmlLoadOptions options)
{
    TALXMLDocument again;
    fuzz::require(again.LoadFromBytes(saved, options), "a saved document loads again");
    fuzz::require(sameTree(first.Node(), again.Node()), "a saved document loads to the same tree");
}

void checkRoundTrip(TALXMLDocument &first, TXmlLoadOptions options)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!first.SaveToStream(&buffer)) {
        fuzz::require(savesToLimitedEncoding(first),
                      "only a save to a limited encoding is refused");
        fuzz::require(buffer.data().isEmpty(), "a refused save writes nothing");
    } else {
        checkLoadsAgain(first, buffer.data(), options);
    }

    const QString text = first.SaveToXML();
    TALXMLDocument fromText;
    fuzz::require(fromText.LoadFromXML(text, options), "a document saved as text loads again");
    fuzz::require(sameTree(first.Node(), fromText.Node()),
                  "a document saved as text loads to the same tree");
}

// Every kind of node named and filled with the text; the writer may split a CDATA section,
// so the check is that the saved text loads (keeping white space) and saves the same.
void checkSetters(const QString &text)
{
    TALXMLDocument doc;
    const TALXMLNode decl = doc.Node().AddChildNode(ntProcessingInstr, u"xml"_s, text);
    const TALXMLNode root = doc.Node().AddChild(u"r"_s);
    (void)root.AddChild(text);
    (void)root.SetAttribute(text, text);
    (void)root.AddChildNode(ntText, {}, text);
    (void)root.AddChildNode(ntCData, {}, text);
    (void)root.AddChildNode(ntComment, {}, text);
    (void)root.AddChildNode(ntProcessingInstr, text, text);
    (void)root.AddChildNode(ntProcessingInstr, u"p"_s, text);
    if (!decl)
        (void)doc.Node().FirstChild().SetNodeName(text);
    const QString saved = doc.SaveToXML();
    TALXMLDocument again;
    fuzz::require(again.LoadFromXML(saved, xloPreserveWhiteSpace),
                  "what the setters accept loads again");
    fuzz::require(again.SaveToXML() == saved, "what the setters accept saves the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes = fuzz::bytesOf(data, size);
    TALXMLDocument doc;
    if (doc.LoadFromBytes(bytes))
        checkRoundTrip(doc, {});
    else
        fuzz::require(!doc.LastError().isEmpty(), "a failed load tells why");

    TALXMLDocument preserved;
    if (preserved.LoadFromBytes(bytes, xloPreserveWhiteSpace))
        checkRoundTrip(preserved, xloPreserveWhiteSpace);

    TALXMLDocument fromText;
    if (fromText.LoadFromXML(fuzz::textOf(data, size)))
        checkRoundTrip(fromText, {});
    checkSetters(fuzz::textOf(data, size));
    return 0;
}
