// The transform engine: loads and checks a template, reads the source (XML, CSV, text, a
// workbook or a whole file) item by item, fills each item's fields and hands the rows to the
// destination stage, which builds the result and writes the output file.
#pragma once

#include "framework/base/outcome.h"
#include "framework/base/stopsignal.h"
#include "framework/formats/transformfields.h"
#include "framework/formats/transformroads.h"
#include "framework/formats/transformtemplate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>

class TErr;
class TStringList;

// The results the transform's callers are given: the outcome's error reported to Err, then 1
// done, 0 failed, -1 stopped by the user.
int TransformResultOf(const Outcome &Result, TErr *Err);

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
    // The run as an outcome: its errors are reported, a failed outcome carries none of its own.
    Outcome ExportDataOutcome();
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
    // The user stopped the run.
    bool fStopPressed() const { return m_stop.cause() != StopCause::None; }

    // The roads the runs may take (all unless set; none: the plain road alone), and those the
    // last run took.
    void SetRoadsAllowed(TransformRoads Allowed) { m_roadsAllowed = Allowed; }
    TransformRoads Roads() const { return m_roads; }

    TXMLFieldSettings fSourceFieldSettings;
    std::unique_ptr<TALXMLDocumentQZ> fSourceXMLDoc;
    QString fDataResult;
    QStringList fDestOutputItemNames;
    QStringList fDestOutputItems;
    std::unique_ptr<TALXMLDocumentQZ> fDestXMLRawDoc;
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
    bool StopTest() const { return fStopPressed() || MaxItemsReached(); }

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
    // The source could not be read to its end: the outcome's error is reported and the run
    // fails.
    void sourceFailed(const Outcome &outcome = Outcome::failed(0));
    // Shows the progress; false, with the stop latched, when the user stopped.
    bool progressGoesOn(int position, int maximum);
    void progressText(QStringView subText);
    // The whole-run frame of TransformEasyFile and TransformEasyData around setTemplate (given
    // whether the source may be missing).
    Outcome runEasy(const std::function<bool(bool)> &setTemplate,
                    const QString &aDataFileNameOrEmpty, const QString &aOutputDataFileOrEmpty,
                    const TStringList *aOptionalVariablesLink, int aMaxOutputItemsCount,
                    const QString &aTranformProgressPrefix);
    // The data file given to a run replaces the template's source unless that is forced.
    void takeSourceFile(const QString &aExternalSourceDataFile);
    // The run's XML document of the output, in the settings of the template.
    void newOutputDocument();

    // The item values of a row straight from its fields (see m_rowValuesAreFields).
    bool rowValuesOfFields(TStringListQZ &itemValues) const;
    // Every value of the row's fields reads back from its XML as it is.
    bool fieldValuesReadBack() const;
    // The source's values of the row with the item's values copied over them.
    void rowAllValues(const TStringListQZ &itemValues, TStringListQZ &allValues) const;
    // The row without an item template appended to the output document as nodes, with no text
    // made and parsed; false, with nothing done, when the row takes the text road.
    bool addRowNodesToDocument(const TStringListQZ &itemValues);

    TransformRoads m_roadsAllowed = AllTransformRoads;
    TransformRoads m_roads;
    StopSignal m_stop;
    Outcome m_sourceOutcome;
    bool m_srcXMLRootDone = false;
    // The current row's values are its fields' (its XML would give them back unchanged).
    bool m_rowValuesAreFields = false;
    // While a row is output: its item values as read, when its whole values are made on use.
    const TStringListQZ *m_itemValuesForAll = nullptr;
    // Scratch for the text of one output row.
    QString m_rowText;
    // The output document is built in the huge page arena (its source is large): where its
    // nodes live, not what they are.
    bool m_outputTreeInArena = false;
    // The node whose children are the source items.
    TALXMLNode m_srcHolder;
    // A written workbook, as bytes.
    QByteArray m_sheetBytes;
};
