// The transform engine: loads and checks a template, reads the source (XML, CSV, text, a
// workbook or a whole file) item by item, fills each item's fields and hands the rows to the
// destination stage, which builds the result and writes the output file.
#pragma once

#include "framework/formats/transformfields.h"
#include "framework/formats/transformtemplate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

class TErr;
class TStringList;

class TTransformBase : public TransformTemplate
{
public:
    explicit TTransformBase(TErr *aErrLink);
    ~TTransformBase() override;

    void Clear() override;
    void ReadSourceFields(const TALXMLNode &xDataSource) override;
    virtual bool ValidateTemplate(bool ignoreSourceNotExist);
    virtual void LoadSourceData();
    // One row through the destination; false when the destination actions dropped it.
    virtual bool ProcessItemOutput(const QString &srcXML, const QString &rowXML);
    virtual void OutputItem(const QString *aTemplate, const QString &srcXML, QString &out,
                            bool addSeparator, TStringListQZ *allValues, TStringListQZ *itemValues,
                            const QString &rowXML);
    virtual void BuildGeneralData(const TStringList *names);
    virtual void FormatRow(const QString &rowXML, const TStringList *values, QString &out);
    // Shows the position and asks whether the user stopped (stop set true then).
    virtual void ShowTransformProgress(int position, int maximum, bool &stop);
    virtual bool WriteOutputFile(const QString &fileName, bool required);

    // The prefix ("Transformace" when empty or absent), then " - " and the sub text.
    QString TranformProgressPrefixPrepared(QStringView fSubText) const;
    bool SetTemplateFile(const QString &fTemplateFile, bool fIgnoreSourceNotExist);
    bool SetTemplateData(const QString &fTemplateData, const QString &aTemplatePath,
                         bool fIgnoreSourceNotExist, const QString &fTemplateDescription);
    // 1 done, 0 failed, -1 stopped by the user.
    int GetExportDataTemplate();
    int GetExportDataFile(const QString &aExternalSourceDataFile);
    int GetExportDataData(const QString &aExternalSourceData);
    bool MaxItemsReached() const;
    // The result in the destination encoding (with its byte order mark), else ANSI bytes.
    QByteArray GetExportDataWithEncoding() const;

    // Whole runs: 1 done and written, 0 failed, -1 stopped by the user.
    int TransformEasyFile(const QString &fTemplateFile, const QString &aDataFileNameOrEmpty,
                          const QString &aOutputDataFileOrEmpty,
                          const TStringList *aOptionalVariablesLink, int aMaxOutputItemsCount,
                          const QString &aTranformProgressPrefix);
    int TransformEasyData(const QString &fTemplateData, const QString &aDataFileNameOrEmpty,
                          const QString &aOutputDataFileOrEmpty,
                          const TStringList *aOptionalVariablesLink, int aMaxOutputItemsCount,
                          const QString &aTranformProgressPrefix);

    TTransformDataType DataSourceType() const { return fDataSourceType; }
    TTransformDataType DataDestType() const { return fDataDestType; }
    QString SourceFileName() const { return fSourceFileName; }
    QString DestFileName() const { return fDestFileName; }
    const QString &DataResult() const { return fDataResult; }
    int SourceItemsCounter() const { return fSourceItemsCounter; }
    int DestItemsCounter() const { return fDestItemsCounter; }
    QString TranformProgressPrefix() const { return fTranformProgressPrefix; }
    void SetTranformProgressPrefix(const QString &value) { fTranformProgressPrefix = value; }

    TXMLFieldSettings fSourceFieldSettings;
    std::unique_ptr<TALXMLDocumentQZ> fSourceXMLDoc;
    QString fDataResult;
    QStringList fDestOutputItemNames;
    QStringList fDestOutputItems;
    std::unique_ptr<TALXMLDocumentQZ> fDestXMLRawDoc;
    bool fStopPressed = false;
    QString fTranformProgressPrefix;
    int fSourceItemsCounter = 0;
    int fDestItemsCounter = 0;

    QString DestOptionalDataBefore;
    QString DestOptionalDataAfter;
    int OutputItemsCount = 0;
    int MaxItemsCount = 1000000;

protected:
    void AddOutputItem(const QString &name, const QString &text, TStringListQZ *allValues,
                       TStringListQZ *itemValues, bool append, const QString &rowXML,
                       const QString &srcXML);
    void AddItemToDocument(const QString &text, TStringListQZ *allValues, TStringListQZ *itemValues,
                           const QString &rowXML, const QString &srcXML);
    bool FinishDocument(TALXMLDocumentQZ *document);
    bool SortAndFormatDocument(TALXMLDocumentQZ *document);
    void FormatOutputItem(const QString *aTemplate, const QString &srcXML, QString &out,
                          bool addSeparator, TStringListQZ *allValues, TStringListQZ *itemValues,
                          const QString &rowXML);
    // Steps of the run's end: false when the destination stage failed.
    bool FinishResult();
    void ExpandSrcXMLRoot(const TALXMLNode &itemNode);
    void addEngineError(int32_t code, QStringView text);
    bool StopTest() const { return fStopPressed || MaxItemsReached(); }

private:
    void ReadCSVSource(const QString &fileName, const QString &lineSeparator);
    void ReadXMLSource();
    // False when the item was rejected (source mode: the reader removes it).
    // itemLines: the item's name=value lines where the reader has them (see FillFieldAndValues).
    bool ProcessSourceItem(const TALXMLNode &itemNode, const QStringList *itemLines = nullptr);
    bool sortSourceDocument();
    void processXMLItem(const TALXMLNode &item, const QString &childTagName,
                        const QString &childPath, bool &rejected);
    void readNoneSource();
    void readSheetSource();
    bool finishSheetResult();
    // "col1", "col2"... up to count, as texts and in UTF-8.
    void csvColumnNames(qsizetype count);
    // The item of a CSV line as XML text, written into out (its room kept from line to line).
    void csvItemText(const QStringList &cells, QString &out);
    // The item's name=value lines of a CSV line as its XML would give them; false when no
    // fields read them or the XML could give others (a cell it would not read back, joins or
    // input formats changing it). lines holds the last row's lines and spare the ones before
    // them, whose storage the new lines take.
    bool csvItemLines(const QStringList &cells, QStringList &lines, QStringList &spare) const;
    // The item of a CSV line built straight into doc, as parsing its XML text would build it;
    // only for lines csvItemLines takes (their cells read back as they are). The nodes of the
    // previous line of as many cells are kept and given the new values.
    void csvItemNodes(const QStringList &cells, TALXMLDocument &doc);
    // doc holds the item csvItemNodes made last, as it made it.
    bool csvItemNodesKept(TALXMLDocument &doc) const;
    void progressText(QStringView subText);
    // The whole-run frame of TransformEasyFile and TransformEasyData around setTemplate (given
    // whether the source may be missing).
    int runEasy(const std::function<bool(bool)> &setTemplate, const QString &aDataFileNameOrEmpty,
                const QString &aOutputDataFileOrEmpty, const TStringList *aOptionalVariablesLink,
                int aMaxOutputItemsCount, const QString &aTranformProgressPrefix);
    // The run's XML document of the output, in the settings of the template.
    void newOutputDocument();

    // The item values of a row straight from its fields (see rowValuesOfFields).
    bool rowValuesOfFields(TStringListQZ &itemValues) const;
    // The row's fields are its values (its XML would give them back unchanged).
    bool rowFieldsAreValues() const;
    // The source's values of the row with the item's values copied over them.
    void rowAllValues(const TStringListQZ &itemValues, TStringListQZ &allValues) const;
    // Rows without an item template go into the output document as its own record text would
    // put them there (no items path, attributes, formats or separator text changing them).
    bool rowsAsNodesToDocument() const;
    // The row without an item template appended to the output document as nodes, with no text
    // made and parsed; false, with nothing done, when the row takes the text road.
    bool addRowNodesToDocument(const TStringListQZ &itemValues);

    bool m_srcXMLRootDone = false;
    // While a row is output: its item values as read, when its whole values are made on use.
    const TStringListQZ *m_itemValuesForAll = nullptr;
    // Scratch for the text of one output row.
    QString m_rowText;
    // The row XML of the current item was built from its output fields alone.
    bool m_rowFromFields = false;
    // The current row's fields are its values (rowFieldsAreValues, asked once a row).
    bool m_rowFieldsAreValues = false;
    // Every field name is an element name, so that the row XML names its values alike.
    bool m_fieldNamesAreElements = false;
    // Some template reads the source item's XML (or no fields make it the row).
    bool m_needsSrcXML = true;
    // No template or destination reads the row's XML, only its values.
    bool m_rowXMLUnused = false;
    // The output document is built in the huge page arena (its source is large).
    bool m_outputTreeInArena = false;
    // The source could not be read to its end: the run fails.
    bool m_sourceFailed = false;
    // The node whose children are the source items.
    TALXMLNode m_srcHolder;
    // A written workbook, as bytes.
    QByteArray m_sheetBytes;
    // The column names of the CSV source as element names ("" where not usable).
    QStringList m_csvElementNames;
    // "col1", "col2"...: the element names every CSV column gets.
    QStringList m_csvColumnNames;
    QString m_csvItemInner;
    // The item's and the columns' element names in UTF-8, for csvItemNodes; m_csvItemNodes: the
    // items are built by it (plain names, no attributes), else parsed from their text.
    bool m_csvItemNodes = false;
    QByteArray m_csvItemTagUtf8;
    QList<QByteArray> m_csvElementNamesUtf8;
    QList<QByteArray> m_csvColumnNamesUtf8;
    // The elements csvItemNodes made for the last line, with the cell each holds; empty when
    // the item document was made otherwise since.
    struct CsvCellElement
    {
        pugi::xml_node element;
        qsizetype cell;
    };
    std::vector<CsvCellElement> m_csvCellElements;
    qsizetype m_csvCellCount = -1;
    QByteArray m_csvCellUtf8;
};
