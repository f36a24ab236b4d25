// Transform templates (root `transform`, version 2.1): the parsed settings of the source and
// destination sections, read from the template text after older forms are upgraded. The
// engine that runs a template builds on this class.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/formats/fieldformats.h"
#include "framework/formats/transformactions.h"
#include "framework/formats/transformjoins.h"
#include "framework/formats/xmldocument.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/stringlists.h"

#include <QString>
#include <QStringView>

class TErr;
class TStringList;

enum TTransformDataType {
    tdtBad = 0,
    tdtNone = 1,
    tdtCSV = 2,
    tdtXML = 3,
    tdtText = 4,
    tdtHTML = 5,
    tdtDB = 6,
    tdtXLS = 7
};

enum TDestXMLMode { dxmData = 0, dxmDoc = 1, dxmSource = 2 };

// Separator between a field part's node path and its attribute name (initially "*"); set by
// every `fields` element of a template, like the node-path separators.
extern QString NodePathAndAttribSepar;

// Sets NodePathAndAttribSepar and the three node-path separators from a `fields` element, each
// to its default ("*", "\", "|", ";") when the element does not give it.
void SetFieldsNodePathSeparators(const TALXMLNode &fieldsNode);

// Default cell separator and qualifier of a source or destination kind.
void TransformKindSeparators(TTransformDataType kind, QString &fieldSeparator,
                             QString &textQualifier);

class TransformTemplate : public TObjectErrLink
{
public:
    explicit TransformTemplate(TErr *aErrLink);
    // Gives back the node-path separators that the template's `fields` elements changed.
    ~TransformTemplate() override;
    TransformTemplate(const TransformTemplate &) = delete;
    TransformTemplate &operator=(const TransformTemplate &) = delete;

    // Resets the template settings; the destination actions stay until a template with an
    // `actions` element replaces them.
    virtual void Clear();
    // Parses a prepared template text (fTemplatePath set first). Errors 601 (no XML, or a
    // failure while reading), 610 (no active `transform` root) and 4 (a newer version) go to
    // the error object; false then.
    bool ParseTemplate(const QString &aTemplateText, QStringView aDescription);
    virtual void ReadDataSource(const TALXMLNode &xRootNode);
    virtual void ReadDestination(const TALXMLNode &xNode);
    // The `fields` elements of the source section, in order. Here only their separators are
    // taken; the engine reads the fields themselves.
    virtual void ReadSourceFields(const TALXMLNode &xDataSource);
    // Macros expanded and placeholders joined against the optional variables, unless the
    // template's `prepare` was false.
    virtual void PrepareTemplateText(QString &aText) const;

    QString TemplateName() const { return fTemplateName; }
    QString TemplateCaption() const { return fTemplateCaption; }

    QString fTemplatePath;
    TTransformDataType fDataSourceType = tdtBad;
    TTransformDataType fDataDestType = tdtBad;
    QString fVersion;
    TTransformJoinList fSourceJoinList;
    TTransformActions fSourceTransformActions;
    QString fSourceFileName;
    bool fSourceFileNameForce = false;
    bool fSrc_DecodeHTML = false;
    QString fSrcEncoding;
    bool fSrcHasHeader = true;
    int fSrcSkipLines = 0;
    QString fSrcItemSeparator;
    QString fSrcFieldSeparator;
    QString fSrcTextQualifier;
    QString fSrcXMLOneItemPath;
    QString fSrcXMLOneItemTag;
    QString fSrcXMLOneItemChildPath;
    QString fSrcXMLOneItemChildtag;
    QString fSrcXMLSortParentPath;
    QString fSrcXMLSortChildID;
    QString fSrcXMLSortMode;
    QString fSrcXMLSortOptions;
    TFieldFormatList fSrcFormatInput;
    QString fSrcXLSSheetName;
    int fSrcXLSSheetIndex = -1;
    QString fSrcXLSOpenPassword;

    QString fDestFileName;
    bool fDestFileNameForce = false;
    TTransformActions fDestTransformActions;
    // Item template name -> template text.
    TStringListObj fDestOneItemList;
    QString fDestGeneralData;
    TFieldFormatList fDestFormatOutput;
    QString fDestTextConvert;
    QString fDestEncoding;
    bool fDestHasHeader = true;
    QString fDestItemSeparator;
    QString fDestFieldSeparator;
    QString fDestTextQualifier;
    bool fDest_EncodeHTML = false;
    bool fDest_EncodeXML = false;
    TCSVFieldStyles fDestLineFormat;
    TCSVFieldStyles fDestHeadFormat;
    TDestXMLMode fDestXMLMOde = dxmData;
    QString fDestXMLRootTagName;
    QString fDestXMLRootTagAttribs;
    QString fDestXMLItemTagName;
    QString fDestXMLItemsPath;
    QString fDestXMLItemsSetDataID;
    QString fDestXMLItemsSetOptions;
    QString fDestXMLItemTagAttribs;
    QString fDestXMLSortParentPath;
    QString fDestXMLSortChildID;
    QString fDestXMLSortMode;
    QString fDestXMLSortOptions;
    int fDestXMLNiceDepth = -1;
    QString fDestXMLNiceNoTags;
    QString fDestXLSSheetName;
    QString fDestXLSExcelSaveOptions;
    QString fDestXLSOpenPassword;
    QString fDestXLSWritePassword;

    QString fTemplateName;
    QString fTemplateCaption;
    bool fDONTPrepareTemplate = false;
    // Variables joined into the template text (not owned).
    const TStringList *fOptionalVariablesLink = nullptr;

protected:
    void addTemplateError(int32_t code, QStringView text);
    // The text of a `generaldata` or `oneitemdata` element, or of the file its `loadfromfile`
    // names; absent when that file does not exist.
    QString loadableText(const TALXMLNode &node) const;
};
