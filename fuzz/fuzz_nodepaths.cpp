// Node paths against a small document. Input: path \0 text \0 mode. Every search and edit ends,
// and an edited document still saves, loads again and saves the same.
#include "fuzzsupport.h"

#include "framework/formats/nodepathaccess.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/xmldocument.h"

using namespace Qt::StringLiterals;

namespace {

const QString kDocument =
    uR"(<doc><items><item id="1" kind="a">abc</item><item id="5" kind="b"><sub>x</sub></item>)"
    uR"(<item id="5" kind="c"><sub>y</sub><deep>z</deep></item><item id="7" kind="B">abc</item>)"
    uR"(<other code="Q"/></items><last>L</last></doc>)"_s;

void search(TALXMLDocument &doc, const QString &path, const QString &text)
{
    const TALXMLNode root = doc.DocumentElement();
    (void)FindNodePath(root, path);
    (void)FindNodePath(doc.Node(), path, true);
    (void)FindChildNode(root, path);
    QString out;
    NodePathTextDef(root, path, u"-"_s, out);
    NodePathAttrDef(root, path, text, u"-"_s, out);
    NodeChildTextDef(root, path, u"-"_s, true, out);
    (void)NodePathIntDef(root, path, 0);
    (void)StepMatchesNode(root, path);
    (void)NodeMatchesFilter(root, path, text);
}

// White space a setter wrote is kept when read again.
void loadsAgain(const QString &saved)
{
    TALXMLDocument again;
    fuzz::require(again.LoadFromXML(saved, xloPreserveWhiteSpace),
                  "a document edited through paths loads again");
    fuzz::require(again.SaveToXML() == saved, "a document edited through paths saves the same");
}

void edit(const QString &path, const QString &text, int mode)
{
    TALXMLDocument doc;
    fuzz::require(doc.LoadFromXML(kDocument), "the fixed document loads");
    search(doc, path, text);

    // The document element stays the caller's node; a path may not remove it from under us.
    const TALXMLNode root = doc.DocumentElement();
    bool changed = false;
    (void)SetNodeTextAtPath(root.FirstChild(), path, text, changed, mode);
    (void)SetNodeValueAtStep(root, path, text, changed, mode);
    loadsAgain(doc.SaveToXML());

    QString xml = kDocument;
    if (SetXMLTextField(xml, path, text, false, mode))
        loadsAgain(xml);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 3);
    edit(parts[0], parts[1], fuzz::pickOf(parts[2], 7));
    return 0;
}
