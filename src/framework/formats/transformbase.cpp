#include "framework/formats/transformbase.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecontents.h"
#include "framework/base/fileutils.h"
#include "framework/base/log.h"
#include "framework/base/progress.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/transformread_p.h"
#include "framework/formats/transformsheets_p.h"
#include "framework/formats/xmlencoding.h"
#include "framework/formats/xmlentities.h"
#include "framework/formats/xmlmerge.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmlwriter.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/encodings.h"
#include "framework/text/seplists.h"
#include "framework/text/streams.h"
#include "framework/text/textconcat.h"
#include "framework/text/textpadding.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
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
    return QString::fromUtf8(QByteArrayView(source.utf8).sliced(source.offset));
}

// The name of a path's last step ("*" for any).
QString trRunLastStepName(QStringView path)
{
    QStringView step = path;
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

// As appendXMLTagRawShort without attributes: "<name>value</name>", "<name/>" when empty; the
// room is made once and written into.
void trRunAppendTag(QString &out, QStringView name, QStringView value)
{
    const qsizetype at = out.size();
    const qsizetype n = name.size();
    out.resize(at + (value.isEmpty() ? n + 3 : 2 * n + value.size() + 5));
    QChar *p = out.data() + at;
    const auto put = [&p](QStringView text) {
        std::copy(text.begin(), text.end(), p);
        p += text.size();
    };
    *p++ = u'<';
    put(name);
    if (value.isEmpty()) {
        put(u"/>");
        return;
    }
    *p++ = u'>';
    put(value);
    put(u"</");
    put(name);
    *p = u'>';
}

bool trRunNameFits(const TALXMLNode &node, QStringView name)
{
    return node.NodeType() == ntElement && (name == u"*" || node.NameIs(name));
}

// The encoding a source is read in: the named one, else the byte order mark's, else ANSI.
struct TransformRunSourceEncoding
{
    explicit TransformRunSourceEncoding(QStringView name)
    {
        if (!IsTransformAbsent(name))
            encoding = EncodingByName(name, owned);
    }
    ~TransformRunSourceEncoding()
    {
        if (owned)
            delete encoding;
    }
    TransformRunSourceEncoding(const TransformRunSourceEncoding &) = delete;
    TransformRunSourceEncoding &operator=(const TransformRunSourceEncoding &) = delete;

    // Settles the encoding from the file's first bytes; the length of its mark there.
    int settle(QByteArrayView head)
    {
        int preamble = 0;
        const TEncoding *detected = TEncoding::Detect(head, TEncoding::ANSI(), preamble);
        if (!encoding) {
            encoding = detected;
            return preamble;
        }
        const QByteArray own = encoding->GetPreamble();
        return !own.isEmpty() && head.startsWith(own) ? int(own.size()) : 0;
    }

    const TEncoding *encoding = nullptr;
    bool owned = false;
};

} // namespace

TTransformBase::TTransformBase(TErr *aErrLink)
    : TransformTemplate(aErrLink), fSourceFieldSettings(this, this)
{
    fTranformProgressPrefix = TransformAbsentValue();
}

TTransformBase::~TTransformBase()
{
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
    return MaxItemsCount >= 0 && OutputItemsCount >= MaxItemsCount;
}

// ---- template loading and check

bool TTransformBase::SetTemplateFile(const QString &fTemplateFile, bool fIgnoreSourceNotExist)
{
    const QString path = NormalizeDirPath(QFileInfo(fTemplateFile).path(), true);
    if (!FileExistsErr(fTemplateFile, true, fErrLink ? fErrLink : GlobalErr(), false))
        return false;
    QByteArray bytes;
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
    fTemplatePath = aTemplatePath;
    fSourceJoinList.ProgressPrefix = fTranformProgressPrefix;
    if (text.trimmed().isEmpty()) {
        addEngineError(cErrCodeTransformEmpty, fTemplateDescription);
        return false;
    }
    const bool ok =
        ParseTemplate(text, fTemplateDescription) && ValidateTemplate(fIgnoreSourceNotExist);
    if (!ok)
        addEngineError(cErrCodeTransformInit, fTemplateDescription);
    return ok;
}

bool TTransformBase::ValidateTemplate(bool ignoreSourceNotExist)
{
    const bool joinsReady = fSourceJoinList.IsReady();
    TErr *err = fErrLink ? fErrLink : GlobalErr();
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
    if (!ValidateTemplate(false))
        return 0;
    OutputItemsCount = 0;
    fStopPressed = false;
    m_sourceFailed = false;
    m_srcXMLRootDone = false;
    fDestOutputItemNames.clear();
    fDestOutputItems.clear();
    fDestXMLRawDoc.reset();
    fDataResult.clear();
    m_fieldNamesAreElements = true;
    for (int i = 0; i < fSourceFieldSettings.Count(); ++i)
        m_fieldNamesAreElements =
            m_fieldNamesAreElements && IsXMLName(fSourceFieldSettings.Field(i)->fFieldID);
    m_needsSrcXML = fSourceFieldSettings.Count() == 0;
    // Without item templates, a row becomes a line or element of its values alone (a document
    // reads the row's XML only for the path of its items).
    m_rowXMLUnused = fDestOneItemList.Count() == 0 && fDataDestType != tdtNone &&
                     (fDataDestType != tdtXML || fDestXMLMOde == dxmData ||
                      (fDestXMLMOde == dxmDoc && fDestXMLItemsPath.isEmpty()));
    for (int i = 0; i < fDestOneItemList.Count(); ++i)
        m_needsSrcXML = m_needsSrcXML || fDestOneItemList.ValueFromIndex(i).contains(u"SRCXMLDATA");
    LoadSourceData();
    if (fStopPressed)
        return -1;
    if (m_sourceFailed)
        return 0;
    return FinishResult() ? 1 : 0;
}

int TTransformBase::GetExportDataFile(const QString &aExternalSourceDataFile)
{
    if (!aExternalSourceDataFile.isEmpty() && (fSourceFileName.isEmpty() || !fSourceFileNameForce))
        fSourceFileName = aExternalSourceDataFile;
    return GetExportDataTemplate();
}

int TTransformBase::GetExportDataData(const QString &aExternalSourceData)
{
    const QString fileName = NewTempFileName();
    struct Remover
    {
        QString name;
        ~Remover() { QFile::remove(name); }
    } remover{fileName};
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        addEngineError(cErrCodeFileIO, fileName);
        return 0;
    }
    file.write(TEncoding::ANSI()->GetBytes(aExternalSourceData));
    file.close();
    const QString saved = fSourceFileName;
    fSourceFileName = fileName;
    const int result = GetExportDataTemplate();
    fSourceFileName = saved;
    return result;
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

void TTransformBase::readNoneSource()
{
    QByteArray bytes;
    if (LoadFileToAnsiString(fSourceFileName, bytes) < 0) {
        addEngineError(cErrCodeFileIO, ShortenFilePath(fSourceFileName));
        m_sourceFailed = true;
        return;
    }
    QString text;
    if (IsTransformAbsent(fSrcEncoding)) {
        text = trRunTextOfBytes(std::move(bytes));
    } else {
        TransformRunSourceEncoding enc(fSrcEncoding);
        const int skip = enc.settle(bytes);
        text = enc.encoding->GetString(QByteArrayView(bytes).sliced(skip));
    }
    AddOutputItem({}, text, nullptr, nullptr, false, {}, {});
    if (IsTransformAbsent(fDestGeneralData))
        BuildGeneralData(nullptr);
}

void TTransformBase::readSheetSource()
{
    const QString csvName = getFreeFileNameEx(fSourceFileName + u".csv"_s, u".%.3d");
    struct Remover
    {
        QString name;
        ~Remover() { QFile::remove(name); }
    } remover{csvName};
    if (!TransformSheetToCSV(fErrLink, fSourceFileName, csvName, fSrcXLSSheetName,
                             fSrcXLSSheetIndex, fSrcXLSOpenPassword)) {
        m_sourceFailed = true;
        return;
    }
    // The sheet's CSV may end its lines with LF alone; its lines are read as it wrote them.
    QFile written(csvName);
    const bool crlf = written.open(QIODevice::ReadOnly) && written.read(1 << 20).contains("\r\n");
    written.close();
    ReadCSVSource(csvName, crlf ? u"\r\n"_s : u"\n"_s);
}

void TTransformBase::csvColumnNames(qsizetype count)
{
    while (m_csvColumnNames.size() < count)
        m_csvColumnNames << u"col"_s + QString::number(m_csvColumnNames.size() + 1);
    while (m_csvColumnNamesUtf8.size() < m_csvColumnNames.size())
        m_csvColumnNamesUtf8 << m_csvColumnNames.at(m_csvColumnNamesUtf8.size()).toUtf8();
}

void TTransformBase::csvItemText(const QStringList &cells, QString &out)
{
    out.resize(0);
    if (fDestXMLItemTagName.isEmpty())
        return;
    csvColumnNames(cells.size());
    m_csvItemInner.resize(0);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        QString value = cells.at(i);
        EncodeXMLMarkupVar(value);
        if (i < m_csvElementNames.size() && !m_csvElementNames.at(i).isEmpty())
            trRunAppendTag(m_csvItemInner, m_csvElementNames.at(i), value);
        trRunAppendTag(m_csvItemInner, m_csvColumnNames.at(i), value);
    }
    appendXMLTagRawShort(out, fDestXMLItemTagName, m_csvItemInner, fDestXMLItemTagAttribs);
}

bool TTransformBase::csvItemLines(const QStringList &cells, QStringList &lines,
                                  QStringList &spare) const
{
    const auto plain = [&cells, this] {
        if (fSourceFieldSettings.Count() == 0 || fSourceJoinList.Count() > 0 ||
            fSrcFormatInput.Count() > 0 || fDestXMLItemTagName.isEmpty())
            return false;
        return std::all_of(cells.cbegin(), cells.cend(), detail::transformValueReadsBack);
    };
    if (!plain()) {
        lines.clear();
        return false;
    }
    // A line as the last row's is that row's text, shared; any other is written into the
    // storage of the row before it, which the row's values no longer hold.
    QStringList last = std::move(lines);
    lines = std::move(spare);
    qsizetype at = 0;
    const auto add = [&](const QString &name, const QString &value) {
        if (at == lines.size())
            lines.emplace_back();
        QString &line = lines[at];
        if (at < last.size() && detail::concatEquals(last.at(at), {name, u"=", value}))
            line.swap(last[at]);
        else
            detail::concatInto(line, {name, u"=", value});
        ++at;
    };
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i < m_csvElementNames.size() && !m_csvElementNames.at(i).isEmpty())
            add(m_csvElementNames.at(i), cells.at(i));
        add(m_csvColumnNames.at(i), cells.at(i));
    }
    lines.resize(at);
    spare = std::move(last);
    return true;
}

bool TTransformBase::csvItemNodesKept(TALXMLDocument &doc) const
{
    if (m_csvCellElements.empty())
        return false;
    const pugi::xml_node root = doc.Node().PugiNode();
    const pugi::xml_node item = root.first_child();
    if (!item || item.next_sibling() || item.first_attribute())
        return false;
    // The same elements in the same order (their texts are seen as they are set).
    pugi::xml_node child = item.first_child();
    for (const CsvCellElement &e : m_csvCellElements) {
        if (child != e.element || child.first_attribute())
            return false;
        child = child.next_sibling();
    }
    return !child;
}

void TTransformBase::csvItemNodes(const QStringList &cells, TALXMLDocument &doc)
{
    // The cells are no surrogates (csvItemLines took them): three bytes at most a character,
    // written in place.
    const auto cellUtf8 = [this](const QString &cell) {
        struct Writer
        {
            char *at;
            void push_back(char c) { *at++ = c; }
        };
        m_csvCellUtf8.resize(3 * cell.size());
        Writer out{m_csvCellUtf8.data()};
        for (const QChar ch : cell)
            detail::appendUtf8(out, ch.unicode());
        m_csvCellUtf8.truncate(out.at - m_csvCellUtf8.constData());
        return m_csvCellUtf8.constData();
    };
    bool kept = m_csvCellCount == cells.size() && csvItemNodesKept(doc);
    qsizetype done = -1;
    for (auto e = m_csvCellElements.begin(); kept && e != m_csvCellElements.end(); ++e) {
        pugi::xml_node text = e->element.first_child();
        // Anything but one text of the element's own makes the item anew.
        if (text && (text.type() != pugi::node_pcdata || text.next_sibling())) {
            kept = false;
            break;
        }
        if (e->cell != done) {
            cellUtf8(cells.at(e->cell));
            done = e->cell;
        }
        if (m_csvCellUtf8.isEmpty()) {
            if (text)
                e->element.remove_child(text);
            continue;
        }
        if (!text)
            text = e->element.append_child(pugi::node_pcdata);
        text.set_value(m_csvCellUtf8.constData());
    }
    if (kept)
        return;
    csvColumnNames(cells.size());
    m_csvCellElements.clear();
    m_csvCellCount = cells.size();
    doc.Clear();
    doc.SetActive(true);
    pugi::xml_node item = doc.Node().PugiNode().append_child(m_csvItemTagUtf8.constData());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const char *value = cellUtf8(cells.at(i));
        const auto add = [&](const QByteArray &name) {
            pugi::xml_node element = item.append_child(name.constData());
            if (!m_csvCellUtf8.isEmpty())
                element.append_child(pugi::node_pcdata).set_value(value);
            m_csvCellElements.push_back({element, i});
        };
        if (i < m_csvElementNamesUtf8.size() && !m_csvElementNamesUtf8.at(i).isEmpty())
            add(m_csvElementNamesUtf8.at(i));
        add(m_csvColumnNamesUtf8.at(i));
    }
}

void TTransformBase::ReadCSVSource(const QString &fileName, const QString &lineSeparator)
{
    fSourceItemsCounter = 0;
    fDestItemsCounter = 0;
    if (!FileExistsErr(fileName, true, fErrLink ? fErrLink : GlobalErr(), false)) {
        m_sourceFailed = true;
        return;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        addEngineError(cErrCodeFileAccess, ShortenFilePath(fileName));
        m_sourceFailed = true;
        return;
    }
    TransformRunSourceEncoding enc(fSrcEncoding);
    file.seek(enc.settle(file.peek(4)));
    CsvFileReader reader(&file, enc.encoding, enc.encoding->GetBytes(lineSeparator));
    reader.processor().ValuesSeparator =
        fSrcFieldSeparator.isEmpty() ? QChar(0) : fSrcFieldSeparator.front();
    reader.processor().TextQualifier =
        fSrcTextQualifier.isEmpty() ? QChar(0) : fSrcTextQualifier.front();
    // A line ending inside quotes at the end of the file is read as it stands.
    const auto readCells = [&reader](QStringList &cells) {
        return reader.readCells(cells) || !reader.text().isEmpty();
    };

    QStringList names;
    QStringList cells;
    m_csvElementNames.clear();
    if (fSrcHasHeader) {
        if (!readCells(names))
            return;
        // A column whose name is no element name is still read as "col" + its number.
        for (const QString &name : std::as_const(names))
            m_csvElementNames << (IsXMLName(name) ? name : QString());
    }
    // Names with a prefix are left to the parser, whose checks they may not pass.
    const auto plainName = [](const QString &name) {
        return name.isEmpty() || (IsXMLName(name) && !name.contains(u':'));
    };
    m_csvItemNodes = !fDestXMLItemTagName.isEmpty() && plainName(fDestXMLItemTagName) &&
                     fDestXMLItemTagAttribs.isEmpty() &&
                     std::all_of(m_csvElementNames.cbegin(), m_csvElementNames.cend(), plainName);
    m_csvItemTagUtf8 = fDestXMLItemTagName.toUtf8();
    m_csvElementNamesUtf8.clear();
    for (const QString &name : std::as_const(m_csvElementNames))
        m_csvElementNamesUtf8 << name.toUtf8();
    if (IsTransformAbsent(fDestGeneralData)) {
        TStringListQZ pageNames;
        if (fSourceFieldSettings.Count() == 0) {
            for (const QString &name : std::as_const(names))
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

    TALXMLDocument doc;
    m_csvCellElements.clear();
    QString itemText;
    QStringList itemLines;
    QStringList spareLines;
    int skip = fSrcSkipLines;
    const qint64 size = file.size();
    while (!StopTest() && readCells(cells)) {
        if (skip > 0) {
            --skip;
            continue;
        }
        if (reader.text().isEmpty())
            continue;
        csvColumnNames(cells.size());
        const bool plainCells = csvItemLines(cells, itemLines, spareLines);
        if (plainCells && m_csvItemNodes) {
            csvItemNodes(cells, doc);
        } else {
            m_csvCellElements.clear();
            csvItemText(cells, itemText);
            if (!doc.LoadFromXML(itemText)) {
                addEngineError(cErrCodeXmlLoad, doc.LastError());
                m_sourceFailed = true;
                return;
            }
        }
        bool stop = false;
        ShowTransformProgress(int(qMin<qint64>(reader.position(), INT_MAX)),
                              int(qMin<qint64>(size, INT_MAX)), stop);
        if (stop) {
            fStopPressed = true;
            return;
        }
        ProcessSourceItem(doc.DocumentElement(), plainCells ? &itemLines : nullptr);
    }
}

bool TTransformBase::sortSourceDocument()
{
    const TALXMLNode root = fSourceXMLDoc->DocumentElement();
    const TALXMLNode parent = detail::transformPathFromRoot(root, fSrcXMLSortParentPath);
    bool changed = false;
    const bool ok = parent && SortXMLNodeChildren(nullptr, parent, fSrcXMLSortChildID, changed,
                                                  TXMLSortAs(qBound(0, fSrcXMLSortMode.toInt(), 4)),
                                                  ItemInSepList(u"1", fSrcXMLSortOptions));
    if (!ok)
        addEngineError(cErrCodeXmlSort, ShortenFilePath(fSourceFileName));
    return ok;
}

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
        const TALXMLNode next = inner.NextSibling();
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
        m_sourceFailed = true;
        return;
    }
    const bool sourceMode = fDataDestType == tdtXML && fDestXMLMOde == dxmSource;
    fSourceXMLDoc = std::make_unique<TALXMLDocumentQZ>();
    try {
        if (!fSourceXMLDoc->LoadFromFile(fSourceFileName)) {
            addEngineError(cErrCodeXmlLoad, ShortenFilePath(fSourceFileName) + u" - "_s +
                                                fSourceXMLDoc->LastError());
            m_sourceFailed = true;
            fSourceXMLDoc.reset();
            return;
        }
        const TALXMLNode root = fSourceXMLDoc->DocumentElement();
        if (!fSrcXMLSortParentPath.isEmpty() && !fSrcXMLSortChildID.isEmpty() &&
            !sortSourceDocument()) {
            m_sourceFailed = true;
            fSourceXMLDoc.reset();
            return;
        }
        const TALXMLNode holder = detail::transformPathFromRoot(root, fSrcXMLOneItemPath);
        m_srcHolder = holder;
        TALXMLNode item = holder ? FindNodePath(holder, fSrcXMLOneItemTag) : TALXMLNode();
        const QString tagName = trRunLastStepName(fSrcXMLOneItemTag);
        const QString childTagName = trRunLastStepName(fSrcXMLOneItemChildtag);
        const int maximum = item ? item.ParentNode().ChildCount() : 0;
        int position = 0;
        while (item) {
            ++position;
            bool stop = false;
            ShowTransformProgress(position, maximum, stop);
            if (stop) {
                fStopPressed = true;
                break;
            }
            const TALXMLNode next = item.NextSibling();
            bool rejected = false;
            if (trRunNameFits(item, tagName))
                processXMLItem(item, childTagName, fSrcXMLOneItemChildPath, rejected);
            if (rejected && sourceMode)
                item.Remove();
            item = next;
            if (StopTest())
                break;
        }
    } catch (const std::exception &e) {
        const QString text = ExceptionText(u"TRa8", e);
        Log(LogSender, cErrCodeXmlLoad, text);
        addEngineError(cErrCodeXmlLoad, text);
        m_sourceFailed = true;
    }
    if (!sourceMode)
        fSourceXMLDoc.reset();
}

bool TTransformBase::ProcessSourceItem(const TALXMLNode &itemNode, const QStringList *itemLines)
{
    ++fSourceItemsCounter;
    fSourceJoinList.MatchedDataToXML(itemNode);
    fSrcFormatInput.PrepareAndFormatChildNodes(itemNode);
    const QString srcXML = m_needsSrcXML ? XMLNodeToText(itemNode) : QString();
    QString rowXML;
    // The row's XML is not built when nothing reads it (the row is its field values).
    bool rowDeferred = false;
    m_rowFromFields = false;
    m_rowFieldsAreValues = false;
    if (fSourceFieldSettings.Count() == 0) {
        rowXML = srcXML;
    } else {
        try {
            bool doRow = false;
            if (fSourceFieldSettings.FillFieldAndValues(itemNode, &fSourceTransformActions, doRow,
                                                        itemLines)) {
                if (fSourceFieldSettings.fAddFields) {
                    QString inner;
                    NodeInnerXMLDef(itemNode, {}, inner);
                    rowXML = XMLTagRawShort(fDestXMLItemTagName,
                                            inner + fSourceFieldSettings.GetDataXML({}, false, {}),
                                            fDestXMLItemTagAttribs);
                } else {
                    m_rowFromFields = true;
                    m_rowFieldsAreValues = rowFieldsAreValues();
                    rowDeferred = m_rowXMLUnused && m_rowFieldsAreValues;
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
    if (fDataDestType == tdtXML && fDestXMLMOde == dxmSource)
        return !rowXML.isEmpty();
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
    m_srcXMLRootDone = true;
    if (fDestGeneralData.trimmed().compare(u"%SRCXMLROOT%", Qt::CaseInsensitive) != 0)
        return;
    QString frame = u"%ONEITEMTEMPLATE%"_s;
    TALXMLNode n = m_srcHolder ? m_srcHolder : itemNode.ParentNode();
    for (; n && n.NodeType() == ntElement; n = n.ParentNode()) {
        QString start = NodeStartTagText(n);
        if (start.endsWith(u"/>"))
            start = start.chopped(2) + u'>';
        frame = start + frame + u"</"_s + n.NodeName() + u'>';
    }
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
    if (position % 100 != 0 && position > 0 && position < maximum)
        return;
    const QString text = QString::number(position) + u" z "_s + QString::number(maximum) +
                         u"\r\nPrůběh: "_s +
                         ProgressBarText(position, maximum, {}, false, 30, u"[I-]");
    if (!qzShowPB(position, maximum, TranformProgressPrefixPrepared(text), paNoChange))
        stop = true;
}
