// The destination stage of the transform engine: formats each row, collects the output items
// in their slots (or in the output document), assembles the result and writes it.
#include "framework/formats/transformbase.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecontents.h"
#include "framework/base/fileutils.h"
#include "framework/formats/joindata.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/textkeywords.h"
#include "framework/formats/transformread_p.h"
#include "framework/formats/transformsheets_p.h"
#include "framework/formats/xmlfileops.h"
#include "framework/formats/xmlmerge.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/encodings.h"
#include "framework/text/seplists.h"
#include "framework/text/textpadding.h"
#include "platform/fileops.h"
#include "platform/ownfileio.h"

#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Marks the spot in the general data where output items go. BuildGeneralData writes it into the
// page, and FinishResult swaps it for the text collected in the unnamed slot, or removes it when
// that slot got nothing.
const QString trOutputPlaceholder = u"%ONEITEMTEMPLATE%"_s;
const QString trOutputCrLf = u"\r\n"_s;

// CSV separator and qualifier settings are strings, but the CSV routines take one character, so
// the rest is ignored: "||" gives "|". An empty setting gives the zero character.
QChar trOutputFirstChar(const QString &text)
{
    return text.isEmpty() ? QChar(0) : text.front();
}

// The placeholder of an output slot or item template.
QString trOutputSlotPlaceholder(const QString &name)
{
    // The slot name "A" gives "%ONEITEMTEMPLATE$A%", so named slots can stand in different places
    // of one page. The empty name gives the plain placeholder.
    return name.isEmpty() ? trOutputPlaceholder : u"%ONEITEMTEMPLATE$"_s + name + u'%';
}

// The charset name of the bytes a destination encoding writes (ANSI when absent).
QString trOutputCharsetName(const QString &encodingName)
{
    // Set by EncodingByName when the object belongs to the caller. The code page is read before
    // the object is deleted, as the pointer is of no use afterwards.
    bool owned = false;
    const TEncoding *encoding =
        IsTransformAbsent(encodingName) ? TEncoding::ANSI() : EncodingByName(encodingName, owned);
    const int cp = encoding->CodePage();
    if (owned)
        delete encoding;
    switch (cp) {
    case 65001:
        return u"utf-8"_s;
    case 65000:
        return u"utf-7"_s;
    // Both byte orders share one charset name.
    case 1200:
    case 1201:
        return u"utf-16"_s;
    case 20127:
        return u"us-ascii"_s;
    case 28591:
        return u"iso-8859-1"_s;
    case 28592:
        return u"iso-8859-2"_s;
    case 852:
        return u"ibm852"_s;
    // A code page not listed above is named by its number, so 1250 gives "windows-1250".
    default:
        return u"windows-"_s + QString::number(cp);
    }
}

// Builds a header row from the names or a data row from the values. The separator follows the
// opening tag and each cell but not the closing tag; OutputItem adds that last one for data rows.
// A null list gives a row without cells.
QString trOutputHtmlRow(const TStringList *list, QStringView cellTag, bool names,
                        const QString &separator)
{
    QString row = u"<tr>"_s + separator;
    for (int i = 0; list && i < list->Count(); ++i) {
        const QString text = names ? list->Names(i) : list->ValueFromIndex(i);
        row += XMLTagRawShort(cellTag, text) + separator;
    }
    return row + u"</tr>"_s;
}

} // namespace

// Tells whether the source fields could be written to XML and read back unchanged, which is what
// lets them stand in for the parsed row. One failing value is enough to refuse the whole row.
bool TTransformBase::fieldValuesReadBack() const
{
    const TStringListQZ &fields = fSourceFieldSettings.fFieldValues;
    for (int i = 0; i < fields.Count(); ++i) {
        const QString line = fields.Get(i);
        // The value starts after the first "=", so "a=b=c" is checked as "b=c". A line without "="
        // gives -1 + 1 = 0 and is checked whole.
        const QStringView value = QStringView(line).sliced(line.indexOf(u'=') + 1);
        if (!detail::transformValueReadsBack(value))
            return false;
    }
    return true;
}

// Gives false and leaves the list alone when the fields can't stand for the row; ProcessItemOutput
// then parses the row XML instead.
bool TTransformBase::rowValuesOfFields(TStringListQZ &itemValues) const
{
    if (!m_rowValuesAreFields)
        return false;
    itemValues.Assign(fSourceFieldSettings.fFieldValues);
    return true;
}

// Replaces whatever allValues held: first the complete source fields, then the item values copied
// in over that base.
void TTransformBase::rowAllValues(const TStringListQZ &itemValues, TStringListQZ &allValues) const
{
    allValues.Assign(fSourceFieldSettings.fFieldValuesAll);
    CopyValuesJoined(&itemValues, &allValues, false, true);
}

// The short way for a row into the output document, building nodes without making and parsing
// text. True means the row is dealt with; false sends the caller on to the text way, with neither
// counter moved yet.
bool TTransformBase::addRowNodesToDocument(const TStringListQZ &itemValues)
{
    if (!m_roads.testFlag(TransformRoad::RowNodesToDocument))
        return false;
    // A "%" in the row's text would have it joined.
    for (int i = 0; i < itemValues.Count(); ++i)
        if (itemValues.Get(i).contains(u'%'))
            return false;
    // The row counts as handled though nothing is added, because the text way would drop it at the
    // limit too.
    if (MaxItemsReached())
        return true;
    if (!fDestXMLRawDoc)
        newOutputDocument();
    // Must come after newOutputDocument, which decides the flag for this document. The guard holds
    // until the function returns, so the nodes appended below are made under it.
    const XMLTreeInArena inArena(m_outputTreeInArena);
    if (!AppendXMLRecordNodes(fDestXMLRawDoc->DocumentElement(), fDestXMLItemTagName, itemValues,
                              fDest_EncodeXML))
        return false;
    // Does by hand what the text way spreads over OutputItem, FormatOutputItem and AddOutputItem:
    // both counters and the general data. A change to the counting there has to be repeated here.
    ++OutputItemsCount;
    BuildGeneralData(&itemValues);
    ++fDestItemsCounter;
    return true;
}

// Takes one source row to its slot or document: values, destination actions, choice of template,
// text, storage. False is returned only when the actions refuse the row; a row dropped at the item
// limit still gives true.
bool TTransformBase::ProcessItemOutput(const QString &srcXML, const QString &rowXML)
{
    // The row's own fields are its values when its XML would give them back unchanged.
    TStringListQZ itemValues;
    if (!rowValuesOfFields(itemValues))
        (void)XMLChildValuesToList(rowXML, &itemValues, fSrc_DecodeHTML ? 0x008 : 0);
    // The whole row's values are read by destination actions and the output document's items
    // path; else only to join a row text holding a "%", so they are made then, from these item
    // values.
    TStringListQZ allValues;
    TStringListQZ itemValuesAsRead;
    const bool allValuesLater = m_roads.testFlag(TransformRoad::WholeValuesOnUse);
    // Item values that no encoding or output format changes stay as read.
    const bool keptAsRead = !fDest_EncodeHTML && !fDest_EncodeXML && fDestFormatOutput.Count() == 0;
    // FormatOutputItem encodes and formats itemValues in place, so the values as read are copied
    // first when something may change them. Otherwise the list itself serves and the copy is
    // saved.
    if (allValuesLater && !keptAsRead)
        itemValuesAsRead.Assign(itemValues);
    else if (!allValuesLater)
        rowAllValues(itemValues, allValues);
    // The member points at a list local to this call. The destructor clears it on every way out,
    // exceptions included, so it can't outlive that list.
    struct LaterValues
    {
        const TStringListQZ *&link;
        ~LaterValues() { link = nullptr; }
    } later{m_itemValuesForAll};
    // Null tells FormatOutputItem that allValues is already filled.
    m_itemValuesForAll = !allValuesLater ? nullptr : keptAsRead ? &itemValues : &itemValuesAsRead;

    fDestTransformActions.ProcessValues(&allValues);
    QString outputTo;
    QString itemXml;
    if (fDestTransformActions.Count() > 0) {
        if (!fDestTransformActions.CanGeneral(&allValues))
            return false;
        // The actions choose both the slot and the item template by name. Without actions both
        // names stay empty, so the row goes to the unnamed slot and the template is looked up
        // under the empty name.
        fDestTransformActions.GetSwitch(&allValues, outputTo, itemXml);
        fDestTransformActions.AddValuesToList(&itemValues);
    }
    const int templateIndex = fDestOneItemList.IndexOfName(itemXml);
    // A template found for the row rules out the short way, since its text has to be formatted. If
    // the short way declines, the row continues below without a template.
    if (templateIndex < 0 && addRowNodesToDocument(itemValues))
        return true;
    const QString itemTemplate =
        templateIndex >= 0 ? fDestOneItemList.ValueFromIndex(templateIndex) : QString();
    // The row's text is made in a buffer kept from row to row.
    QString &out = m_rowText;
    OutputItem(templateIndex >= 0 ? &itemTemplate : nullptr, srcXML, out, true, &allValues,
               &itemValues, rowXML);
    // The text is empty when the limit was reached or when the row formatted to nothing; neither
    // makes a slot nor raises fDestItemsCounter.
    if (!out.isEmpty())
        AddOutputItem(outputTo, out, &allValues, &itemValues, true, rowXML, srcXML);
    return true;
}

// Puts the item limit in front of FormatOutputItem. At the limit the text is cleared, which
// matters because the buffer still holds the previous row.
void TTransformBase::OutputItem(const QString *aTemplate, const QString &srcXML, QString &out,
                                bool addSeparator, TStringListQZ *allValues,
                                TStringListQZ *itemValues, const QString &rowXML)
{
    if (MaxItemsReached()) {
        out.clear();
        return;
    }
    ++OutputItemsCount;
    FormatOutputItem(aTemplate, srcXML, out, addSeparator, allValues, itemValues, rowXML);
}

// Changes itemValues in place and may fill allValues, so a caller that needs its lists again
// passes copies. It does not count the item, which lets AddItemToDocument format extra content
// outside the limit.
void TTransformBase::FormatOutputItem(const QString *aTemplate, const QString &srcXML, QString &out,
                                      bool addSeparator, TStringListQZ *allValues,
                                      TStringListQZ *itemValues, const QString &rowXML)
{
    if (fDest_EncodeHTML)
        NameValuesXMLEncodeEx(itemValues, false, true, fDest_EncodeXML);
    else if (fDest_EncodeXML)
        NameValuesXMLEncode(itemValues, false, true);
    TJoinDataOptions options = jdoReplaceNonExistingWithDefault | jdoMultiProcess;
    // The decode option is left out once the values have been encoded above.
    if (!fDest_EncodeHTML && !fDest_EncodeXML)
        options |= jdoDecodeHTML;
    fDestFormatOutput.PrepareAndFormatStringList(itemValues);
    // Comes after the formatting, so the header takes its names from the list as formatted. Only
    // the first row gets here with the general data absent; later rows with other fields do not
    // change the header.
    if (IsTransformAbsent(fDestGeneralData))
        BuildGeneralData(itemValues);

    if (aTemplate) {
        out = *aTemplate;
        // The replacement text is made only when the template holds the placeholder, which spares
        // building XML for nothing. The calls run in order on the same text, so a placeholder
        // inside inserted XML is seen by the later calls and by the join.
        const auto replaceWith = [&](QStringView placeholder, auto &&make) {
            if (out.contains(placeholder))
                out.replace(placeholder.toString(), make());
        };
        replaceWith(u"%XMLDATANOROOT%", [&] {
            QString x;
            StringsToXMLRecords(itemValues, {}, {}, sxrRawValues | sxrNoRoot, {}, x);
            return x;
        });
        replaceWith(u"%XMLDATA%", [&] {
            QString x;
            StringsToXMLRecords(itemValues, fDestXMLItemTagName, fDestXMLItemTagAttribs,
                                sxrRawValues, {}, x);
            return x;
        });
        replaceWith(u"%ROWXMLDATA%", [&] { return rowXML; });
        replaceWith(u"%ROWXMLDATANOROOT%", [&] {
            QString x;
            InnerXMLOrText(rowXML, x);
            return x;
        });
        replaceWith(u"%SRCXMLDATA%", [&] { return srcXML; });
        replaceWith(u"%SRCXMLDATANOROOT%", [&] {
            QString x;
            InnerXMLOrText(srcXML, x);
            return x;
        });
        // A template is joined with the item values alone, while a row without a template is
        // joined with the values of the whole row.
        out = JoinDataObj(out, nullptr, itemValues, options);
    } else {
        FormatRow(rowXML, itemValues, out);
        // Without a "%" a join gives the text back.
        if (out.contains(u'%')) {
            // Fills the whole row's values on first need, from the values before encoding.
            // Clearing the pointer records that they are made.
            if (m_itemValuesForAll) {
                rowAllValues(*m_itemValuesForAll, *allValues);
                m_itemValuesForAll = nullptr;
            }
            out = JoinDataObj(out, nullptr, allValues, options);
        }
    }
    // Added after the join, so a "%" in the separator is never taken for a value to join.
    if (addSeparator)
        out += fDestItemSeparator;
}

// Makes the row's text from the destination type alone, for rows without a template. A type not
// listed leaves the text empty.
void TTransformBase::FormatRow(const QString &rowXML, const TStringList *values, QString &out)
{
    // Emptied with its room kept.
    out.resize(0);
    switch (fDataDestType) {
    case tdtNone:
        out = rowXML;
        break;
    case tdtCSV:
    case tdtText:
    // Sheet rows are collected as CSV too, with default field styles in place of the line format;
    // finishSheetResult turns the finished text into a sheet.
    case tdtXLS:
        (void)CSVAppendLineFromNameValues(
            out, values->Count(),
            [&](qsizetype i) -> const QString & { return values->StoredText(int(i)); },
            trOutputFirstChar(fDestFieldSeparator), trOutputFirstChar(fDestTextQualifier),
            u"%VALUE%", fDataDestType == tdtXLS ? TCSVFieldStyles() : fDestLineFormat);
        break;
    // The fields are first made into elements without a root, then wrapped in the item tag with
    // its attributes.
    case tdtXML: {
        QString inner;
        StringsToXMLRecords(values, {}, {}, sxrRawValues | sxrNoRoot, {}, inner);
        out = XMLTagRawShort(fDestXMLItemTagName, inner, fDestXMLItemTagAttribs);
        break;
    }
    case tdtHTML:
        out = trOutputHtmlRow(values, u"td", false, fDestItemSeparator);
        break;
    default:
        break;
    }
}

// Makes the page around the items once. General data that is already present, set beforehand or
// built for an earlier row, is kept, so the first names passed in decide the header. Null names
// give a header without columns.
void TTransformBase::BuildGeneralData(const TStringList *names)
{
    if (!IsTransformAbsent(fDestGeneralData))
        return;
    const QStringList nameList = names ? names->ToStringList() : QStringList();
    // Ends with the item separator, so the first row starts on its own line when that separator is
    // a line break.
    const auto headerLine = [&](TCSVFieldStyles styles) {
        return CSVLineFromNameValues(nameList, trOutputFirstChar(fDestFieldSeparator),
                                     trOutputFirstChar(fDestTextQualifier), u"%NAME%", styles) +
               fDestItemSeparator;
    };
    switch (fDataDestType) {
    case tdtNone:
        fDestGeneralData = trOutputPlaceholder;
        break;
    case tdtCSV:
    case tdtText:
        fDestGeneralData =
            (fDestHasHeader ? headerLine(fDestHeadFormat) : QString()) + trOutputPlaceholder;
        break;
    case tdtXLS:
        fDestGeneralData =
            (fDestHasHeader ? headerLine(cfsTxtQualAlways) : QString()) + trOutputPlaceholder;
        break;
    // The root tag encloses the placeholder: a root named "rows" without attributes gives
    // <rows>%ONEITEMTEMPLATE%</rows>.
    case tdtXML:
        fDestGeneralData =
            XMLTagRawShort(fDestXMLRootTagName, trOutputPlaceholder, fDestXMLRootTagAttribs);
        break;
    case tdtHTML: {
        // The page declares the charset its bytes are written in.
        QString head = u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                       u"\"http://www.w3.org/TR/html4/strict.dtd\">\r\n"
                       u"<head>\r\n"
                       u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset="_s +
                       trOutputCharsetName(fDestEncoding) +
                       u"\">\r\n"
                       u"<meta http-equiv=\"Content-Language\" content=\"Czech\">\r\n"
                       u"<meta http-equiv=\"Content-Language\" content=\"cs\">\r\n"
                       u"<link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\">\r\n"
                       u"<title>Data HTML</title>\r\n"
                       u"</head>\r\n"
                       u"<body>\r\n"
                       u"<table>\r\n"_s;
        QString foot = u"</table>\r\n</body>\r\n</html>\r\n"_s;
        // The page text is written with CR LF; its line breaks become the item separator so that
        // page and rows break alike.
        if (fDestItemSeparator != trOutputCrLf) {
            head.replace(trOutputCrLf, fDestItemSeparator);
            foot.replace(trOutputCrLf, fDestItemSeparator);
        }
        fDestGeneralData = head + trOutputHtmlRow(names, u"th", true, fDestItemSeparator) +
                           trOutputPlaceholder + foot;
        break;
    }
    default:
        break;
    }
}

// Stores a finished text by output mode: straight into the output document, nowhere, or in a named
// slot. The counter goes up in all three cases.
void TTransformBase::AddOutputItem(const QString &name, const QString &text,
                                   TStringListQZ *allValues, TStringListQZ *itemValues, bool append,
                                   const QString &rowXML, const QString &srcXML)
{
    ++fDestItemsCounter;
    if (fDataDestType == tdtXML && fDestXMLMOde == dxmDoc) {
        AddItemToDocument(text, allValues, itemValues, rowXML, srcXML);
        return;
    }
    // In this mode FinishResult writes out the source document itself, so row texts are not
    // collected.
    if (fDataDestType == tdtXML && fDestXMLMOde == dxmSource)
        return;
    // Slot names match without regard to case, as the placeholders do in FinishResult: "Main" and
    // "MAIN" share a slot under the spelling that came first.
    qsizetype slot = -1;
    for (qsizetype i = 0; i < fDestOutputItemNames.size(); ++i)
        if (fDestOutputItemNames.at(i).compare(name, Qt::CaseInsensitive) == 0) {
            slot = i;
            break;
        }
    // The two lists run in parallel by index and must grow together.
    if (slot < 0) {
        fDestOutputItemNames << name;
        fDestOutputItems << QString();
        slot = fDestOutputItems.size() - 1;
    }
    if (append)
        fDestOutputItems[slot] += text;
    else
        fDestOutputItems[slot] = text;
}

// Replaces any output document with one that holds just the root element. Throws EALXMLDocError
// when the root tag settings do not give readable XML; FinishDocument catches this, the row
// methods let it through.
void TTransformBase::newOutputDocument()
{
    fDestXMLRawDoc = std::make_unique<TALXMLDocumentQZ>();
    // The output grows with the source; a large one is built where its pages fault in fewer.
    int64_t sourceSize = 0;
    // Stays false when there is no source file name or its size can't be read, so the arena is
    // used only for a source known to exceed the threshold.
    m_outputTreeInArena = !fSourceFileName.isEmpty() &&
                          fileSizeOfName(fSourceFileName, sourceSize) &&
                          sourceSize > XMLLargeSourceBytes;
    const QString text = u"<?xml version=\"1.0\" encoding=\""_s +
                         trOutputCharsetName(fDestEncoding) + u"\"?>"_s +
                         XMLTagRawShort(fDestXMLRootTagName, {}, fDestXMLRootTagAttribs);
    if (!fDestXMLRawDoc->LoadFromXML(text))
        throw EALXMLDocError(fDestXMLRawDoc->LastError().toStdString());
}

// Appends one item's text under the root or under the node its items path leads to. The document
// is made by the first item that needs it.
void TTransformBase::AddItemToDocument(const QString &text, TStringListQZ *allValues,
                                       TStringListQZ *itemValues, const QString &rowXML,
                                       const QString &srcXML)
{
    if (!fDestXMLRawDoc)
        newOutputDocument();
    const TALXMLNode root = fDestXMLRawDoc->DocumentElement();
    TALXMLNode target = root;
    if (!fDestXMLItemsPath.isEmpty()) {
        // The path is joined anew for each row, so rows can be spread over different parents by
        // their values. A path that joins to nothing keeps the root as target.
        const QString path =
            JoinDataObj(fDestXMLItemsPath, &rowXML, allValues,
                        jdoDecodeHTML | jdoReplaceNonExistingWithDefault | jdoReplaceProcOnEnd);
        if (!path.isEmpty()) {
            // Looking before creating gathers rows of the same path under one parent: the first
            // row creates it, the next ones find it. If creation fails too, the item goes under
            // the root.
            if (const TALXMLNode found = FindNodePath(root, path)) {
                target = found;
            } else if (const TALXMLNode created = CreateNodePath(root, path, 0)) {
                target = created;
                // Runs only for a parent just created, so its own content is added once and not
                // again with each row.
                const int i = fDestOneItemList.IndexOfName(fDestXMLItemsSetDataID);
                const QString setTemplate = fDestXMLItemsSetDataID.isEmpty() || i < 0
                                                ? QString()
                                                : fDestOneItemList.ValueFromIndex(i);
                if (!setTemplate.isEmpty()) {
                    // The caller's lists are still in use for the row, and FormatOutputItem would
                    // encode and format them a second time.
                    TStringListQZ allCopy;
                    allCopy.Assign(*allValues);
                    TStringListQZ itemCopy;
                    itemCopy.Assign(*itemValues);
                    QString setText;
                    FormatOutputItem(&setTemplate, srcXML, setText, false, &allCopy, &itemCopy,
                                     rowXML);
                    QString content;
                    InnerXMLOrText(setText, content);
                    // Content that comes out empty is appended only when the options list holds
                    // "1".
                    if (ItemInSepList(u"1", fDestXMLItemsSetOptions) || !content.isEmpty())
                        AppendXMLChildren(created, setText, fErrLink);
                }
            }
        }
    }
    // A broken item is reported by the append and left out; the other items still go in.
    AppendXMLChildren(target, text, fErrLink);
}

// Sets how the document will be written, then sorts the children of one node if asked. The flags
// are set before the early return because they apply without a sort too. Returns false only when
// the sort fails.
bool TTransformBase::SortAndFormatDocument(TALXMLDocumentQZ *document)
{
    TAlXMLNodeQZFlags flags;
    if (!fDest_EncodeHTML)
        flags |= fDest_EncodeXML ? alnfUseXMLReferencesOnly : alnfIgnoreXmlReferences;
    if (fDestXMLNiceDepth >= 0) {
        flags |= alnfNiceFormat;
        // The depth is held in one byte, so it is clamped first: 300 becomes 255, where a bare
        // cast would give 44. A negative depth never gets here and leaves nice format off.
        document->MaxNodeNicePos = uint8_t(qBound(0, fDestXMLNiceDepth, 255));
        document->SetNoNiceFromTags(fDestXMLNiceNoTags);
    }
    document->AlXMLNodeQZFlags = flags;
    if (fDestXMLSortParentPath.isEmpty() || fDestXMLSortChildID.isEmpty())
        return true;
    const TALXMLNode root = document->DocumentElement();
    // The path may start with the document element's name or below it: with the root "data", both
    // "data/items" and "items" find the same node.
    TALXMLNode parent = FindNodePath(root, fDestXMLSortParentPath, true);
    if (!parent)
        parent = FindNodePath(root, fDestXMLSortParentPath, false);
    bool changed = false;
    // The mode is a text: "9" is clamped to 4, and one that is not a number reads as 0.
    if (parent && SortXMLNodeChildren(nullptr, parent, fDestXMLSortChildID, changed,
                                      TXMLSortAs(qBound(0, fDestXMLSortMode.toInt(), 4)),
                                      ItemInSepList(u"1", fDestXMLSortOptions)))
        return true;
    // Reached both when the parent is not found and when the sort itself fails.
    addEngineError(cErrCodeXmlSort, fDestXMLSortParentPath);
    return false;
}

// Turns a document into the result text. The old result is cleared first, so a failure leaves it
// empty, and exceptions become engine errors with a false return.
bool TTransformBase::FinishDocument(TALXMLDocumentQZ *document)
{
    fDataResult.clear();
    try {
        // A run without items still gives a document with its root element. The pointer is taken
        // again because newOutputDocument replaces the object it may have pointed to.
        if (!document || document->DocumentElement().isNull()) {
            newOutputDocument();
            document = fDestXMLRawDoc.get();
        }
        if (!SortAndFormatDocument(document))
            return false;
        fDataResult = document->XML();
        return true;
    } catch (const std::exception &e) {
        addEngineError(cErrCodeXmlLoad, ExceptionText(u"TRout", e));
        return false;
    }
}

// Assembles the result after the last row: document text or page with slots, then the optional
// texts, a sort for XML made as text, and last the sheet or the text conversion.
bool TTransformBase::FinishResult()
{
    m_sheetBytes.clear();
    bool ok = true;
    if (fDataDestType == tdtXML && fDestXMLMOde == dxmDoc) {
        ok = FinishDocument(fDestXMLRawDoc.get());
    } else if (fDataDestType == tdtXML && fDestXMLMOde == dxmSource) {
        ok = FinishDocument(fSourceXMLDoc.get());
        // The source tree is let go as soon as its text has been taken, whether or not that
        // worked.
        fSourceXMLDoc.reset();
    } else {
        const QString pageValues = fDestTransformActions.GetValuesXML(u"record");
        const QString page = IsTransformAbsent(fDestGeneralData) ? QString() : fDestGeneralData;
        // The page is joined before the items go in, so a "%" in item text is not joined again
        // here.
        fDataResult =
            JoinDataObj(page, &pageValues, nullptr,
                        jdoDecodeHTML | jdoReplaceNonExistingWithDefault | jdoMultiProcess);
        // Slots are filled in the order they were first used. A slot's text may hold the
        // placeholder of a later slot, which is then filled in its turn.
        for (qsizetype i = 0; i < fDestOutputItemNames.size(); ++i)
            fDataResult.replace(trOutputSlotPlaceholder(fDestOutputItemNames.at(i)),
                                fDestOutputItems.at(i), Qt::CaseInsensitive);
        // Placeholders of item templates that no slot filled would otherwise remain in the result
        // as text.
        for (int i = 0; i < fDestOneItemList.Count(); ++i)
            fDataResult.remove(trOutputSlotPlaceholder(fDestOneItemList.Names(i)),
                               Qt::CaseInsensitive);
        fDataResult.remove(trOutputPlaceholder, Qt::CaseInsensitive);
    }
    if (!ok)
        return false;
    // In place: a large result is not copied for texts that are mostly empty.
    fDataResult.prepend(DestOptionalDataBefore);
    fDataResult.append(DestOptionalDataAfter);
    // XML collected as text is parsed again only when it has to be sorted or laid out. The
    // optional texts are already in it, so the whole must parse as one document; in the document
    // modes they are added after the XML is written.
    if (fDataDestType == tdtXML && fDestXMLMOde == dxmData &&
        ((!fDestXMLSortParentPath.isEmpty() && !fDestXMLSortChildID.isEmpty()) ||
         fDestXMLNiceDepth >= 0)) {
        fDestXMLRawDoc = std::make_unique<TALXMLDocumentQZ>();
        if (!fDestXMLRawDoc->LoadFromXML(fDataResult)) {
            addEngineError(cErrCodeXmlLoad, fDestXMLRawDoc->LastError());
            return false;
        }
        if (!FinishDocument(fDestXMLRawDoc.get()))
            return false;
    }
    // Leaves before the keyword conversion, which therefore applies to text results only.
    if (fDataDestType == tdtXLS)
        return finishSheetResult();
    if (!IsTransformAbsent(fDestTextConvert))
        ConvertTextByKeywords(fDataResult, fDestTextConvert);
    return true;
}

// Makes the sheet by way of two temporary files: the CSV text is saved, converted, and the sheet
// read back as bytes.
bool TTransformBase::finishSheetResult()
{
    const QString folder = NormalizeDirPath(TmpDatDir(), true);
    const QString csvName = getFreeFileNameEx(folder + u"transformxls.csv"_s, u".%.3d");
    const QString xlsName = getFreeFileNameEx(folder + u"transformxls.xls"_s, u".%.3d");
    // Deletes both files on every return, the failed ones included. It stands before the first
    // save for that reason, and a failed removal is ignored.
    struct Remover
    {
        QStringList names;
        ~Remover()
        {
            for (const QString &name : std::as_const(names))
                (void)removeOwnFileName(name);
        }
    } remover{{csvName, xlsName}};
    // The CSV is written in ANSI whatever the destination encoding says.
    if (!SaveAnsiToFileErr(fErrLink, TEncoding::ANSI()->GetBytes(fDataResult), csvName, false))
        return false;
    if (!TransformCSVToSheet(fErrLink, csvName, xlsName, fDestXLSSheetName,
                             fDestXLSExcelSaveOptions, fDestXLSOpenPassword, fDestXLSWritePassword))
        return false;
    // The bytes have to be in memory before the function returns, because the file is deleted
    // then.
    if (!readOwnFile(xlsName, m_sheetBytes)) {
        addEngineError(cErrCodeFileAccess, xlsName);
        return false;
    }
    // Latin-1 gives one character per byte, so 0xE1 becomes U+00E1 and the length stays the same.
    // The export uses m_sheetBytes, not this text.
    fDataResult = QString::fromLatin1(m_sheetBytes);
    return true;
}

// Gives the bytes to be written: a sheet as it was read, text without an encoding as ANSI with no
// preamble, other text with its encoding's preamble in front.
QByteArray TTransformBase::GetExportDataWithEncoding() const
{
    if (fDataDestType == tdtXLS)
        return m_sheetBytes;
    if (IsTransformAbsent(fDestEncoding))
        return TEncoding::ANSI()->GetBytes(fDataResult);
    bool owned = false;
    const TEncoding *encoding = EncodingByName(fDestEncoding, owned);
    const QByteArray result = encoding->GetPreamble() + encoding->GetBytes(fDataResult);
    if (owned)
        delete encoding;
    return result;
}

// Writes the result to the given name or the destination's own. With no name at all it is an error
// only when the file is required; otherwise nothing is written and true is returned.
bool TTransformBase::WriteOutputFile(const QString &fileName, bool required)
{
    // The destination's own name is used when none is given, or when it is set and forced. Forcing
    // an empty name has no effect, so the given name stays.
    const QString file = fileName.isEmpty() || (!fDestFileName.isEmpty() && fDestFileNameForce)
                             ? fDestFileName
                             : fileName;
    if (!file.isEmpty())
        return SaveAnsiToFileErr(fErrLink, GetExportDataWithEncoding(), file, false);
    if (!required)
        return true;
    addEngineError(cErrCodeGeneric, u"Není specifikován výstupní soubor");
    return false;
}
