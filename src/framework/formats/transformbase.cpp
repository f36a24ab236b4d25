/*
 * Runs a transform template: it loads and checks the template, reads the source item by item and
 * passes each item's row on to the output. The template has to be set before one of the
 * GetExportData methods runs; these check it again, empty the earlier results and let
 * LoadSourceData choose a reader by source type. Sheets become a temporary CSV file and share the
 * CSV reader, which like the XML reader sends its items through ProcessSourceItem. The readers
 * return nothing, so a failure is kept in m_sourceOutcome and a user's stop in m_stop until
 * ExportDataOutcome decides the result.
 */
#include "framework/formats/transformbase.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecontents.h"
#include "framework/base/fileutils.h"
#include "framework/base/log.h"
#include "framework/base/progress.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/transformcsvsource.h"
#include "framework/formats/transformread_p.h"
#include "framework/formats/transformsheets_p.h"
#include "framework/formats/xmlencoding.h"
#include "framework/formats/xmlmerge.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmlwriter.h"
#include "framework/text/encodings.h"
#include "framework/text/seplists.h"
#include "framework/text/streams.h"
#include "framework/text/textpadding.h"
#include "platform/fileops.h"
#include "platform/ownfileio.h"

#include <QFileInfo>

#include <climits>
#include <exception>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

// The text of a template or whole-file source in its own encoding: a byte order mark, else an
// XML declaration, else UTF-8 when the bytes are valid UTF-8, else ANSI.
QString trRunTextOfBytes(QByteArray bytes)
{
    const detail::XmlUtf8Source source = detail::xmlSourceAsUtf8(std::move(bytes));
    if (source.mayBeAnsi && !detail::isValidUtf8(QByteArrayView(source.utf8).sliced(source.offset)))
        return TEncoding::ANSI()->GetString(QByteArrayView(source.utf8).sliced(source.offset));
    return detail::utf8PieceText(QByteArrayView(source.utf8).sliced(source.offset));
}

// The name of a path's last step ("*" for any).
QString trRunLastStepName(QStringView path)
{
    QStringView step = path;
    // An empty separator would be found in any text and cut the step down to nothing, so both cuts
    // are skipped when theirs is empty.
    if (!NodePathSeparator.isEmpty()) {
        const qsizetype at = path.lastIndexOf(NodePathSeparator);
        if (at >= 0)
            step = path.sliced(at + NodePathSeparator.size());
    }
    if (!NodePathParamSepar.isEmpty()) {
        const qsizetype at = step.indexOf(NodePathParamSepar);
        if (at >= 0)
            step = step.first(at);
    }
    return step.trimmed().toString();
}

bool trRunNameFits(const TALXMLNode &node, QStringView name)
{
    // The element test comes first, so text and comment nodes do not fit even the name "*".
    return node.NodeType() == ntElement && (name == u"*" || node.NameIs(name));
}

} // namespace

TTransformBase::TTransformBase(TErr *aErrLink)
    : TransformTemplate(aErrLink), fSourceFieldSettings(this, this)
{
    fTranformProgressPrefix = TransformAbsentValue();
}

TTransformBase::~TTransformBase()
{
    // The field settings were given this object at construction; clearing them here drops their
    // fields while the other members still exist.
    fSourceFieldSettings.Clear();
}

void TTransformBase::Clear()
{
    TransformTemplate::Clear();
    fSourceFieldSettings.Clear();
    fSourceXMLDoc.reset();
    fDestXMLRawDoc.reset();
    fDestOutputItemNames.clear();
    fDestOutputItems.clear();
    fDataResult.clear();
    DestOptionalDataBefore.clear();
    DestOptionalDataAfter.clear();
    fSourceItemsCounter = 0;
    fDestItemsCounter = 0;
    m_srcXMLRootDone = false;
}

void TTransformBase::ReadSourceFields(const TALXMLNode &xDataSource)
{
    fSourceFieldSettings.SetXMLNodeMulti(xDataSource, fTemplatePath);
}

void TTransformBase::addEngineError(int32_t code, QStringView text)
{
    addTemplateError(code, text);
}

QString TTransformBase::TranformProgressPrefixPrepared(QStringView fSubText) const
{
    return TransformProgressPrefixPrepared(fTranformProgressPrefix, fSubText);
}

void TTransformBase::progressText(QStringView subText)
{
    qzPBText(TranformProgressPrefixPrepared(subText));
}

bool TTransformBase::MaxItemsReached() const
{
    // A negative MaxItemsCount means no limit, while 0 counts as reached before the first item.
    return MaxItemsCount >= 0 && OutputItemsCount >= MaxItemsCount;
}

// ---- template loading and check

bool TTransformBase::SetTemplateFile(const QString &fTemplateFile, bool fIgnoreSourceNotExist)
{
    const QString path = NormalizeDirPath(QFileInfo(fTemplateFile).path(), true);
    if (!FileExistsErr(fTemplateFile, true, fErrLink ? fErrLink : GlobalErr(), false))
        return false;
    QByteArray bytes;
    // A file that exists but cannot be read goes on as empty text, so SetTemplateData reports it
    // as an empty template.
    if (LoadFileToAnsiString(fTemplateFile, bytes) < 0)
        bytes.clear();
    return SetTemplateData(trRunTextOfBytes(std::move(bytes)), path, fIgnoreSourceNotExist,
                           ShortenFilePath(fTemplateFile));
}

bool TTransformBase::SetTemplateData(const QString &fTemplateData, const QString &aTemplatePath,
                                     bool fIgnoreSourceNotExist,
                                     const QString &fTemplateDescription)
{
    progressText(u"načtení nastavení");
    QString text = fTemplateData;
    PrepareTemplateText(text);
    // ReadSourceFields hands this path to the field settings, so it has to be set before the
    // template is parsed.
    fTemplatePath = aTemplatePath;
    fSourceJoinList.ProgressPrefix = fTranformProgressPrefix;
    if (text.trimmed().isEmpty()) {
        addEngineError(cErrCodeTransformEmpty, fTemplateDescription);
        return false;
    }
    // Validation looks at what the parse filled in, so it is skipped after a failed parse. Either
    // failure adds the general init error after the specific ones.
    const bool ok =
        ParseTemplate(text, fTemplateDescription) && ValidateTemplate(fIgnoreSourceNotExist);
    if (!ok)
        addEngineError(cErrCodeTransformInit, fTemplateDescription);
    return ok;
}

// Called when the template is loaded and again at each run. The run passes false, so a source file
// whose absence was ignored at loading must exist by then. Errors are collected where possible
// instead of ending at the first.
bool TTransformBase::ValidateTemplate(bool ignoreSourceNotExist)
{
    const bool joinsReady = fSourceJoinList.IsReady();
    TErr *err = fErrLink ? fErrLink : GlobalErr();
    // A lambda, so that the file is looked for only by the source types that read one.
    const auto sourceExists = [&] {
        return ignoreSourceNotExist || FileExistsErr(fSourceFileName, true, err, false);
    };
    bool result = false;
    switch (fDataSourceType) {
    case tdtBad:
        addEngineError(cErrCodeBadData, u"Typ zdrojových dat není definován");
        break;
    case tdtHTML:
        addEngineError(cErrCodeBadData, u"Typ zdrojových dat není podporován");
        break;
    case tdtNone:
    case tdtCSV:
    case tdtText:
    case tdtXLS:
        result = sourceExists();
        break;
    case tdtXML:
        result = sourceExists();
        // Path and tag are tested separately, so a template lacking both gets both errors in one
        // go.
        if (fSrcXMLOneItemPath.isEmpty()) {
            addEngineError(cErrCodeBadData, u"Není definována cesta ke zdrojovému tagu XML");
            result = false;
        }
        if (fSrcXMLOneItemTag.isEmpty()) {
            addEngineError(cErrCodeBadData, u"Není definován zdrojový tag XML");
            result = false;
        }
        break;
    case tdtDB:
        result = joinsReady;
        break;
    }
    if (fDataDestType == tdtBad) {
        addEngineError(cErrCodeBadData, u"Typ cílových dat není definován");
        return false;
    }
    // Source mode delivers the source document itself with the rejected items taken out, so there
    // must be an XML document to begin with.
    if (fDataDestType == tdtXML && fDestXMLMOde == dxmSource && fDataSourceType != tdtXML) {
        addEngineError(cErrCodeBadData,
                       u"Cíl mode=\"source\" lze použít pouze u zdrojových dat typu XML");
        return false;
    }
    return result;
}

// ---- the run

int TTransformBase::GetExportDataTemplate()
{
    return TransformResultOf(ExportDataOutcome(), fErrLink ? fErrLink : GlobalErr());
}

Outcome TTransformBase::ExportDataOutcome()
{
    if (!ValidateTemplate(false))
        return Outcome::failed(0);
    // The results of an earlier run are dropped here, which lets one loaded template be run
    // repeatedly.
    OutputItemsCount = 0;
    m_stop.reset();
    m_sourceOutcome = Outcome::ok();
    m_srcXMLRootDone = false;
    fDestOutputItemNames.clear();
    fDestOutputItems.clear();
    fDestXMLRawDoc.reset();
    fDataResult.clear();
    // Worked out after validation and before loading, because ProcessSourceItem and the CSV source
    // read these flags for each item.
    m_roads = TransformRoadsOf(*this, fSourceFieldSettings, m_roadsAllowed);
    LoadSourceData();
    // A stop adds no error of its own.
    if (fStopPressed())
        return Outcome::stopped(0);
    // Asked after the stop, so a run that was both stopped and failed counts as stopped. The
    // source's error is already in the error list, hence no code here.
    if (!m_sourceOutcome.isOk())
        return m_sourceOutcome;
    return FinishResult() ? Outcome::ok() : Outcome::failed(0);
}

void TTransformBase::takeSourceFile(const QString &aExternalSourceDataFile)
{
    // The caller's file wins unless the template names a file and also sets fSourceFileNameForce.
    // An empty argument leaves the template's name in place.
    if (!aExternalSourceDataFile.isEmpty() && (fSourceFileName.isEmpty() || !fSourceFileNameForce))
        fSourceFileName = aExternalSourceDataFile;
}

int TTransformBase::GetExportDataFile(const QString &aExternalSourceDataFile)
{
    takeSourceFile(aExternalSourceDataFile);
    return GetExportDataTemplate();
}

int TTransformBase::GetExportDataData(const QString &aExternalSourceData)
{
    // The data takes the same way as a file: it is written to a temporary file and read from
    // there.
    const QString fileName = NewTempFileName();
    struct Remover
    {
        QString name;
        // Runs on every way out, so a file left by a failed write is removed too.
        ~Remover() { (void)removeOwnFileName(name); }
    } remover{fileName};
    if (!writeOwnFile(fileName, TEncoding::ANSI()->GetBytes(aExternalSourceData))) {
        addEngineError(cErrCodeFileIO, fileName);
        return 0;
    }
    const QString saved = fSourceFileName;
    // Set directly, not through takeSourceFile, so fSourceFileNameForce has no say here. The
    // template's own name is put back after the run.
    fSourceFileName = fileName;
    const int result = GetExportDataTemplate();
    fSourceFileName = saved;
    return result;
}

void TTransformBase::sourceFailed(const Outcome &outcome)
{
    // The error is added at once and the outcome kept with code 0, so it is not added a second
    // time when the run ends. Callers whose error has already been reported pass no outcome.
    if (outcome.code != 0)
        addEngineError(outcome.code, outcome.detail);
    m_sourceOutcome = Outcome::failed(0);
}

bool TTransformBase::progressGoesOn(int position, int maximum)
{
    bool stop = false;
    ShowTransformProgress(position, maximum, stop);
    // Besides ending the caller's loop, the stop is kept in m_stop, where it outlasts the reader.
    if (stop)
        m_stop.stopByUser();
    return !stop;
}

void TTransformBase::LoadSourceData()
{
    switch (fDataSourceType) {
    case tdtNone:
        readNoneSource();
        break;
    case tdtCSV:
    case tdtText:
        ReadCSVSource(fSourceFileName, fSrcItemSeparator);
        break;
    case tdtXML:
        ReadXMLSource();
        break;
    case tdtXLS:
        readSheetSource();
        break;
    default:
        break;
    }
}

// The whole file becomes a single output item; no fields, joins or actions are applied to it here.
void TTransformBase::readNoneSource()
{
    QByteArray bytes;
    if (LoadFileToAnsiString(fSourceFileName, bytes) < 0) {
        sourceFailed(Outcome::failed(cErrCodeFileIO, ShortenFilePath(fSourceFileName)));
        return;
    }
    QString text;
    if (IsTransformAbsent(fSrcEncoding)) {
        text = trRunTextOfBytes(std::move(bytes));
    } else {
        detail::TransformSourceEncoding enc(fSrcEncoding);
        // settle sees the bytes before encoding() is asked, and returns how many leading bytes the
        // decoding has to leave out.
        const int skip = enc.settle(bytes);
        text = enc.encoding()->GetString(QByteArrayView(bytes).sliced(skip));
    }
    AddOutputItem({}, text, nullptr, nullptr, false, {}, {});
    if (IsTransformAbsent(fDestGeneralData))
        BuildGeneralData(nullptr);
}

void TTransformBase::readSheetSource()
{
    // The CSV is put beside the sheet, "book.xls" giving "book.xls.csv", under a free name so that
    // an existing file is not overwritten.
    const QString csvName = getFreeFileNameEx(fSourceFileName + u".csv"_s, u".%.3d");
    struct Remover
    {
        QString name;
        // ReadCSVSource keeps its reader as a local object, so the reader is gone by the time this
        // removes the file.
        ~Remover() { (void)removeOwnFileName(name); }
    } remover{csvName};
    if (!TransformSheetToCSV(fErrLink, fSourceFileName, csvName, fSrcXLSSheetName,
                             fSrcXLSSheetIndex, fSrcXLSOpenPassword)) {
        sourceFailed();
        return;
    }
    // The sheet's CSV may end its lines with LF alone; its lines are read as it wrote them.
    QByteArray written;
    // One CRLF within the first 1,048,576 bytes settles the line end for the whole file. If there
    // is none, or the file cannot be read back, LF is used.
    const bool crlf = readOwnFile(csvName, written) && written.left(1 << 20).contains("\r\n");
    ReadCSVSource(csvName, crlf ? u"\r\n"_s : u"\n"_s);
}

void TTransformBase::ReadCSVSource(const QString &fileName, const QString &lineSeparator)
{
    fSourceItemsCounter = 0;
    fDestItemsCounter = 0;
    if (!FileExistsErr(fileName, true, fErrLink ? fErrLink : GlobalErr(), false)) {
        sourceFailed();
        return;
    }
    TransformCsvSource source(*this, m_roads);
    bool hasLines = false;
    if (const Outcome opened = source.open(fileName, lineSeparator, hasLines); !opened.isOk()) {
        sourceFailed(opened);
        return;
    }
    // A source without lines is not a failure: the run goes on to FinishResult with no items.
    if (!hasLines)
        return;
    // Without a general template the output begins with a heading item whose values are the names
    // themselves: a column Price gives the line "Price=Price". The names come from the source's
    // header, or from the field IDs when fields are defined.
    if (IsTransformAbsent(fDestGeneralData)) {
        TStringListQZ pageNames;
        if (fSourceFieldSettings.Count() == 0) {
            for (const QString &name : source.header())
                pageNames.Add(name + u'=' + name);
        } else {
            for (int i = 0; i < fSourceFieldSettings.Count(); ++i) {
                const QString name = fSourceFieldSettings.Field(i)->fFieldID;
                pageNames.Add(name + u'=' + name);
            }
        }
        QString dropped;
        OutputItem(nullptr, {}, dropped, false, &pageNames, &pageNames, {});
    }
    const qint64 size = source.size();
    while (!StopTest() && source.next()) {
        // Progress takes int, so larger values are capped: 3,000,000,000 is passed as
        // 2,147,483,647.
        if (!progressGoesOn(int(qMin<qint64>(source.position(), INT_MAX)),
                            int(qMin<qint64>(size, INT_MAX))))
            return;
        ProcessSourceItem(source.item(), source.itemLines());
    }
    // next() gives false at the end of the data as well as on an error; the outcome tells the two
    // apart.
    if (!source.outcome().isOk())
        sourceFailed(source.outcome());
}

bool TTransformBase::sortSourceDocument()
{
    const TALXMLNode root = fSourceXMLDoc->DocumentElement();
    const TALXMLNode parent = detail::transformPathFromRoot(root, fSrcXMLSortParentPath);
    bool changed = false;
    // The mode is forced into 0 to 4: "7" sorts as 4, and text that is no number as 0. A parent
    // path that leads nowhere counts as a failed sort.
    const bool ok = parent && SortXMLNodeChildren(nullptr, parent, fSrcXMLSortChildID, changed,
                                                  TXMLSortAs(qBound(0, fSrcXMLSortMode.toInt(), 4)),
                                                  ItemInSepList(u"1", fSrcXMLSortOptions));
    if (!ok)
        addEngineError(cErrCodeXmlSort, ShortenFilePath(fSourceFileName));
    return ok;
}

// Handles one node found by the item tag. Without a child path the node is the item, and rejected
// tells the caller to take it out. With one, the items are the fitting nodes below it; these are
// removed here, and rejected stays as it was.
void TTransformBase::processXMLItem(const TALXMLNode &item, const QString &childTagName,
                                    const QString &childPath, bool &rejected)
{
    if (IsTransformAbsent(childPath)) {
        rejected = !ProcessSourceItem(item);
        return;
    }
    const TALXMLNode holder = FindNodePath(item, childPath);
    TALXMLNode inner = holder ? FindNodePath(holder, fSrcXMLOneItemChildtag) : TALXMLNode();
    while (inner && !StopTest()) {
        // Fetched before the item is processed, because a removed node no longer leads to its
        // sibling.
        const TALXMLNode next = inner.NextSibling();
        // The order of the tests matters: ProcessSourceItem must run for each fitting node in
        // every output mode, so the mode is tested after it and decides just the removal.
        if (trRunNameFits(inner, childTagName) && !ProcessSourceItem(inner) &&
            fDestXMLMOde == dxmSource && fDataDestType == tdtXML)
            inner.Remove();
        inner = next;
    }
}

void TTransformBase::ReadXMLSource()
{
    fSourceItemsCounter = 0;
    fDestItemsCounter = 0;
    TErr *err = fErrLink ? fErrLink : GlobalErr();
    if (!FileExistsErr(fSourceFileName, true, err, false)) {
        sourceFailed();
        return;
    }
    const bool sourceMode = fDataDestType == tdtXML && fDestXMLMOde == dxmSource;
    fSourceXMLDoc = std::make_unique<TALXMLDocumentQZ>();
    try {
        if (!fSourceXMLDoc->LoadFromFile(fSourceFileName)) {
            sourceFailed(Outcome::failed(cErrCodeXmlLoad, ShortenFilePath(fSourceFileName) +
                                                              u" - "_s +
                                                              fSourceXMLDoc->LastError()));
            fSourceXMLDoc.reset();
            return;
        }
        const TALXMLNode root = fSourceXMLDoc->DocumentElement();
        // Sorting comes before the search for the first item, since it can change which node is
        // first. It needs both the parent path and the child ID.
        if (!fSrcXMLSortParentPath.isEmpty() && !fSrcXMLSortChildID.isEmpty() &&
            !sortSourceDocument()) {
            sourceFailed();
            fSourceXMLDoc.reset();
            return;
        }
        const TALXMLNode holder = detail::transformPathFromRoot(root, fSrcXMLOneItemPath);
        // Kept for ExpandSrcXMLRoot, which builds the frame of enclosing tags from this node
        // upwards.
        m_srcHolder = holder;
        // The path search finds the first item; the others are reached as its siblings, so equal
        // tags under a different parent are not read.
        TALXMLNode item = holder ? FindNodePath(holder, fSrcXMLOneItemTag) : TALXMLNode();
        const QString tagName = trRunLastStepName(fSrcXMLOneItemTag);
        const QString childTagName = trRunLastStepName(fSrcXMLOneItemChildtag);
        // The tag may be a path of several steps, so the children counted are those of the item's
        // real parent. If the first item is the third of 10 children, the position runs from 1 to
        // 8 and ends below the maximum.
        const int maximum = item ? item.ParentNode().ChildCount() : 0;
        int position = 0;
        while (item) {
            ++position;
            if (!progressGoesOn(position, maximum))
                break;
            const TALXMLNode next = item.NextSibling();
            bool rejected = false;
            if (trRunNameFits(item, tagName))
                processXMLItem(item, childTagName, fSrcXMLOneItemChildPath, rejected);
            // Removal waits until the next sibling is known. Outside source mode the document is
            // not the output, so rejected items may stay in it.
            if (rejected && sourceMode)
                item.Remove();
            item = next;
            if (StopTest())
                break;
        }
    } catch (const std::exception &e) {
        // Items already put out do not lead to a result: the failed outcome makes
        // ExportDataOutcome return before FinishResult.
        const QString text = ExceptionText(u"TRa8", e);
        Log(LogSender, cErrCodeXmlLoad, text);
        sourceFailed(Outcome::failed(cErrCodeXmlLoad, text));
    }
    // In source mode the document is what the run delivers, so it has to outlive the reading.
    if (!sourceMode)
        fSourceXMLDoc.reset();
}

// Turns one source item into a row and puts it out. False means the item gave no row, whether its
// fields refused it or an exception was logged; in source mode the callers then remove the node.
bool TTransformBase::ProcessSourceItem(const TALXMLNode &itemNode, const QStringList *itemLines)
{
    ++fSourceItemsCounter;
    // Joined data and formatting are applied to the node first, so the text and field values taken
    // from it below include them.
    fSourceJoinList.MatchedDataToXML(itemNode);
    fSrcFormatInput.PrepareAndFormatChildNodes(itemNode);
    const QString srcXML =
        m_roads.testFlag(TransformRoad::NoSourceItemText) ? QString() : XMLNodeToText(itemNode);
    QString rowXML;
    // The row's XML is not built when nothing reads it (the row is its field values).
    bool rowDeferred = false;
    // A member, so it must be cleared for each item, or a row made another way would pass for
    // field values.
    m_rowValuesAreFields = false;
    if (fSourceFieldSettings.Count() == 0) {
        // With no fields defined the source text is the row. If NoSourceItemText were set as well,
        // the row would be empty and the item rejected.
        rowXML = srcXML;
    } else {
        try {
            bool doRow = false;
            if (fSourceFieldSettings.FillFieldAndValues(itemNode, &fSourceTransformActions, doRow,
                                                        itemLines)) {
                // With fAddFields the item's own content is kept and the fields follow it:
                // children a and b with a field c give a, b, c inside the row's tag. Otherwise the
                // row consists of the fields alone.
                if (fSourceFieldSettings.fAddFields) {
                    QString inner;
                    NodeInnerXMLDef(itemNode, {}, inner);
                    rowXML = XMLTagRawShort(fDestXMLItemTagName,
                                            inner + fSourceFieldSettings.GetDataXML({}, false, {}),
                                            fDestXMLItemTagAttribs);
                } else {
                    m_rowValuesAreFields =
                        m_roads.testFlag(TransformRoad::RowValuesOfFields) && fieldValuesReadBack();
                    // Leaving the text out takes both conditions: the field values can stand for
                    // the row, and nothing downstream wants its text.
                    rowDeferred =
                        m_rowValuesAreFields && m_roads.testFlag(TransformRoad::NoRowText);
                    if (!rowDeferred)
                        rowXML = fSourceFieldSettings.GetDataXML(fDestXMLItemTagName, true,
                                                                 fDestXMLItemTagAttribs);
                }
            }
        } catch (const std::exception &e) {
            // The row is lost, as a failed field would lose it; the log tells which item.
            Log(LogSender, cErrCodeException,
                ExceptionText(u"Transformace položka "_s + QString::number(fSourceItemsCounter),
                              e));
        }
    }
    // Source mode puts nothing out per item; the result just tells the caller whether the node
    // stays in the document.
    if (fDataDestType == tdtXML && fDestXMLMOde == dxmSource)
        return !rowXML.isEmpty();
    // A deferred row has empty text as well, yet it is a valid row, so the flag keeps it from
    // being rejected.
    if (rowXML.isEmpty() && !rowDeferred)
        return false;
    ProcessItemOutput(srcXML, rowXML);
    if (!IsTransformAbsent(fDestGeneralData))
        ExpandSrcXMLRoot(itemNode);
    return true;
}

void TTransformBase::ExpandSrcXMLRoot(const TALXMLNode &itemNode)
{
    if (m_srcXMLRootDone || fDataSourceType != tdtXML || fDataDestType != tdtXML)
        return;
    // Set before the comparison, so the general template is examined once per run, at the first
    // item that gave a row, even when it holds something else.
    m_srcXMLRootDone = true;
    if (fDestGeneralData.trimmed().compare(u"%SRCXMLROOT%", Qt::CaseInsensitive) != 0)
        return;
    QString frame = u"%ONEITEMTEMPLATE%"_s;
    // The frame grows from the inside out: with rows inside data, the placeholder is first wrapped
    // in rows and then in data, each start tag keeping its attributes.
    TALXMLNode n = m_srcHolder ? m_srcHolder : itemNode.ParentNode();
    for (; n && n.NodeType() == ntElement; n = n.ParentNode()) {
        QString start = NodeStartTagText(n);
        // An element without content may be written as a self-closing tag. Its last two characters
        // are replaced by a plain closing bracket, since the frame adds an end tag of its own.
        if (start.endsWith(u"/>"))
            start = start.chopped(2) + u'>';
        frame = start + frame + u"</"_s + n.NodeName() + u'>';
    }
    // Whatever stands before the root element, such as comments, is copied in front of the frame,
    // each node on a line of its own.
    if (n && n.NodeType() == ntDocument) {
        QString prolog;
        for (TALXMLNode c = n.FirstChild(); c && c.NodeType() != ntElement; c = c.NextSibling())
            prolog += XMLNodeToText(c) + u"\r\n"_s;
        frame = prolog + frame;
    }
    fDestGeneralData = frame;
}

void TTransformBase::ShowTransformProgress(int position, int maximum, bool &stop)
{
    // Shows every hundredth position and the ends: with a maximum of 250 these are 100, 200 and
    // 250. A user's stop is noticed at these positions, not in between.
    if (position % 100 != 0 && position > 0 && position < maximum)
        return;
    const QString text = QString::number(position) + u" z "_s + QString::number(maximum) +
                         u"\r\nPrůběh: "_s +
                         ProgressBarText(position, maximum, {}, false, 30, u"[I-]");
    // stop is set to true but not to false, so the caller has to start it as false, as
    // progressGoesOn does.
    if (!qzShowPB(position, maximum, TranformProgressPrefixPrepared(text), paNoChange))
        stop = true;
}
