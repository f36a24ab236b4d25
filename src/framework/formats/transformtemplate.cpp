/*
 * Turns the XML text of a transform template into the plain settings that a run works from.
 * ParseTemplate resets the object, loads the text, upgrades older forms in place, checks root and
 * version, and then reads the source section and the destination section. Within a section the
 * data kind is found first, because separators, encoding switches and the XML mode take their
 * defaults from it. A special absent value marks some settings as not given, which is different
 * from given but empty. The separators of node paths are not members but variables shared by the
 * whole program.
 */
#include "framework/formats/transformtemplate.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/textmacros.h"
#include "framework/formats/joindata.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/nodepathtext.h"
#include "framework/formats/transformread_p.h"
#include "framework/formats/transformupgrade.h"
#include "framework/formats/xmlfileops.h"
#include "framework/text/seplists.h"
#include "framework/text/textpadding.h"

#include <exception>

using namespace Qt::StringLiterals;

QString NodePathAndAttribSepar = u"*"_s;

namespace {

const QString templateCrLf = u"\r\n"_s;

// The first `data` child whose type is the first of kinds found, in that order.
TALXMLNode
templateDataOfKind(const TALXMLNode &section,
                   std::initializer_list<std::pair<QStringView, TTransformDataType>> kinds,
                   TTransformDataType &kind)
{
    // The order of kinds wins over the order in the document: for a source that lists a csv
    // element first and an xml element second, the xml one is taken, because xml heads the source
    // list.
    for (const auto &[name, value] : kinds) {
        for (TALXMLNode n = detail::transformFirstChild(section, u"data"); n;
             n = detail::transformNextSibling(n, u"data")) {
            if (n.Attribute(u"type").compare(name, Qt::CaseInsensitive) == 0) {
                kind = value;
                return n;
            }
        }
    }
    // A section without a data element of a listed type ends as tdtNone, which stays distinct from
    // the tdtBad that Clear sets and that remains when the whole section is missing. A type
    // outside the caller's list, such as db, ends here too.
    kind = tdtNone;
    return {};
}

// The `filename` of an element (child or attribute, resolved) and the `force` of its child.
void templateFileName(const TALXMLNode &node, QStringView templatePath, QStringView def,
                      QString &fileName, bool &force)
{
    // The absent value keeps a missing filename apart from an empty one; only a missing one takes
    // def. The force switch is read from the child element alone, so a filename written as an
    // attribute cannot carry it.
    const QString given = detail::transformChildOrAttr(node, u"filename", TransformAbsentValue());
    fileName = IsTransformAbsent(given) ? def.toString()
                                        : detail::transformFileName(given.trimmed(), templatePath);
    force = NodeAttrBoolDef(detail::transformFirstChild(node, u"filename"), u"force", false);
}

// The `attribs` attribute of the child named name, else the child or attribute fallbackName.
QString templateTagAttribs(const TALXMLNode &node, QStringView name, QStringView fallbackName)
{
    // An empty attribs attribute counts as not given and lets the fallback name decide.
    QString attribs = detail::transformAttr(detail::transformFirstChild(node, name), u"attribs");
    if (attribs.isEmpty())
        attribs = detail::transformChildOrAttr(node, fallbackName);
    return attribs;
}

// Without an active sort element the four outputs keep what they held, which after Clear is empty.
// With one, only the parent path has a default from the caller; the other three become whatever
// the element gives.
void templateReadSort(const TALXMLNode &node, QStringView defParentPath, QString &parentPath,
                      QString &childId, QString &mode, QString &options)
{
    const TALXMLNode sort = detail::transformFirstChild(node, u"sort");
    if (!IsNodeActive(sort, true) || sort.isNull())
        return;
    parentPath = detail::transformChildOrAttr(sort, u"parentpath", defParentPath);
    childId = detail::transformChildOrAttr(sort, u"childid");
    mode = detail::transformChildOrAttr(sort, u"mode");
    options = detail::transformChildOrAttr(sort, u"options");
}

} // namespace

// All four variables are written on each call, so a separator that one fields element sets does
// not carry over to the next: an element that leaves it out puts the default back. These are
// program-wide, so code that reads node paths sees the values of the last call.
void SetFieldsNodePathSeparators(const TALXMLNode &fieldsNode)
{
    NodePathAndAttribSepar =
        detail::transformChildOrAttr(fieldsNode, u"NodePathAndAttribSepar", u"*");
    NodePathSeparator = detail::transformChildOrAttr(fieldsNode, u"NodePathSeparator", u"\\");
    NodePathParamSepar = detail::transformChildOrAttr(fieldsNode, u"NodePathParamSepar", u"|");
    NodePathParamAttribSepar =
        detail::transformChildOrAttr(fieldsNode, u"NodePathParamAttribSepar", u";");
}

// The result is meant as a default: both section readers call this first and then pass the two
// values as the fallback when they look for FieldSeparator and TextQualifier. Text has a tab and
// no qualifier; kinds without cells, such as XML and HTML, get two empty strings.
void TransformKindSeparators(TTransformDataType kind, QString &fieldSeparator,
                             QString &textQualifier)
{
    switch (kind) {
    case tdtCSV:
    case tdtXLS:
        fieldSeparator = u";"_s;
        textQualifier = u"\""_s;
        break;
    case tdtText:
        fieldSeparator = u"\t"_s;
        textQualifier.clear();
        break;
    default:
        fieldSeparator.clear();
        textQualifier.clear();
    }
}

TransformTemplate::TransformTemplate(TErr *aErrLink)
    : TObjectErrLink(aErrLink), fSourceJoinList(aErrLink)
{
    // Clear is virtual, but during construction the version of this class runs, so a derived class
    // has to set up its own members itself.
    Clear();
}

TransformTemplate::~TransformTemplate() = default;

// The object can be parsed into again, so a new setting needs its reset here or it leaks from one
// template into the next. The template path, the link to the optional variables and the prepare
// switch are left alone: ParseTemplate calls this first and still needs the path and the variables
// its caller has set.
void TransformTemplate::Clear()
{
    fSourceJoinList.Clear();
    fSourceTransformActions.Clear();
    fDataSourceType = tdtBad;
    fDataDestType = tdtBad;
    fTemplateName.clear();
    fTemplateCaption.clear();
    fVersion.clear();
    fSourceFileName.clear();
    fSourceFileNameForce = false;
    fSrc_DecodeHTML = false;
    // These start as absent, not empty, so that later code can tell a setting left out from one
    // given as an empty text. The choice of the XML mode in ReadDestination depends on this for
    // fDestGeneralData.
    fSrcEncoding = TransformAbsentValue();
    fDestGeneralData = TransformAbsentValue();
    fDestTextConvert = TransformAbsentValue();
    fDestEncoding = TransformAbsentValue();
    fSrcHasHeader = true;
    fDestHasHeader = true;
    fSrcSkipLines = 0;
    for (QString *text : {&fSrcItemSeparator,
                          &fSrcFieldSeparator,
                          &fSrcTextQualifier,
                          &fDestItemSeparator,
                          &fDestFieldSeparator,
                          &fDestTextQualifier,
                          &fSrcXMLOneItemPath,
                          &fSrcXMLOneItemTag,
                          &fSrcXMLOneItemChildPath,
                          &fSrcXMLOneItemChildtag,
                          &fSrcXMLSortParentPath,
                          &fSrcXMLSortChildID,
                          &fSrcXMLSortMode,
                          &fSrcXMLSortOptions,
                          &fSrcXLSSheetName,
                          &fSrcXLSOpenPassword,
                          &fDestXMLRootTagAttribs,
                          &fDestXMLItemsPath,
                          &fDestXMLItemsSetDataID,
                          &fDestXMLItemsSetOptions,
                          &fDestXMLItemTagAttribs,
                          &fDestXMLSortParentPath,
                          &fDestXMLSortChildID,
                          &fDestXMLSortMode,
                          &fDestXMLSortOptions,
                          &fDestXMLNiceNoTags,
                          &fDestXLSSheetName,
                          &fDestXLSExcelSaveOptions,
                          &fDestXLSOpenPassword,
                          &fDestXLSWritePassword,
                          &fDestFileName})
        text->clear();
    fSrcXLSSheetIndex = -1;
    fSrcFormatInput.Clear();
    fDestFormatOutput.Clear();
    fDestOneItemList.Clear();
    fDestFileNameForce = false;
    fDest_EncodeHTML = false;
    fDest_EncodeXML = false;
    fDestLineFormat = {};
    fDestHeadFormat = {};
    fDestXMLMOde = dxmData;
    fDestXMLRootTagName = u"datapack"_s;
    fDestXMLItemTagName = u"dataitem"_s;
    // A depth of -1 remains when the template has no active nicexml element.
    fDestXMLNiceDepth = -1;
}

// The object's own error link comes first and the global error object second. With neither, the
// message is dropped and only the false result of ParseTemplate tells of the failure.
void TransformTemplate::addTemplateError(int32_t code, QStringView text)
{
    if (TErr *err = fErrLink ? fErrLink : GlobalErr())
        err->AddError(LogSender, code, text, false, true);
}

// After a false result the object may be partly filled: a version that is too new is found only
// when name, caption and version are already stored, and an exception can come in the middle of a
// section. Callers should use the settings only after true.
bool TransformTemplate::ParseTemplate(const QString &aTemplateText, QStringView aDescription)
{
    Clear();
    const QString description = aDescription.toString();
    try {
        std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
        if (!doc->LoadFromXML(aTemplateText)) {
            // A text without any element is no template, but not a broken one either.
            if (doc->LastError().startsWith(u"No document element"))
                return false;
            // Thrown to reach the handler below, so that a text that cannot be loaded and a
            // failure while reading the sections are reported in the same way.
            throw EALXMLDocError(doc->LastError().toStdString());
        }
        const TALXMLNode root = doc->DocumentElement();
        if (root.isNull())
            return false;
        // This has to run before the root is checked, since it renames the older import and export
        // roots to transform. Its result can be ignored: a root it could not convert fails the
        // check that follows.
        ConvertTransformTemplate(root);
        if (!IsNamedActiveNode(root, u"transform")) {
            addTemplateError(cErrCodeXmlDataLoad, u"Chybná šablona "_s + description);
            return false;
        }
        fTemplateName = detail::transformAttr(root, u"name");
        fTemplateCaption = detail::transformAttr(root, u"caption");
        // Has to be known before the sections are read, because loadableText prepares file texts
        // while they are being read.
        fDONTPrepareTemplate = !NodeAttrBoolDef(root, u"prepare", true);
        fVersion = detail::transformAttr(root, u"version");
        // The upgrade has already written the current version into older templates, so at this
        // point only a newer one can differ upwards. An equal version passes.
        if (TransformVersionOf(fVersion) > TransformVersionOf(TransformTemplateVersion)) {
            addTemplateError(cErrCodeGeneric, u"Novější transformace "_s + fVersion +
                                                  u" než podporovaná "_s +
                                                  TransformTemplateVersion.toString() + u"!"_s);
            return false;
        }
        ReadDataSource(root);
        ReadDestination(root);
        return true;
    } catch (const std::exception &e) {
        addTemplateError(cErrCodeXmlLoad, ExceptionText(u"Chybná šablona "_s + description, e));
        return false;
    }
}

// Macros are expanded before the variables are joined in, so a macro that stands inside a
// variable's value does not go through ExpandAllMacros here.
void TransformTemplate::PrepareTemplateText(QString &aText) const
{
    if (fDONTPrepareTemplate)
        return;
    ExpandAllMacros(aText);
    if (fOptionalVariablesLink)
        aText = JoinDataObj(aText, nullptr, fOptionalVariablesLink, {});
}

QString TransformTemplate::loadableText(const TALXMLNode &node) const
{
    bool fromFile = false;
    QString text;
    NodeValueOrFileText(node, fromFile, TransformAbsentValue(), fTemplatePath, u"loadfromfile",
                        text);
    // Only text from a file is prepared here. Inline text is part of the template text, which was
    // prepared before parsing, and would otherwise go through the expansion twice.
    if (fromFile && !IsTransformAbsent(text))
        PrepareTemplateText(text);
    return text;
}

// Inactive elements are passed over. When several are active, the last one decides the separators,
// since each call sets all of them anew.
void TransformTemplate::ReadSourceFields(const TALXMLNode &xDataSource)
{
    for (TALXMLNode n = detail::transformFirstChild(xDataSource, u"fields"); n;
         n = detail::transformNextSibling(n, u"fields"))
        if (IsNodeActive(n, true))
            SetFieldsNodePathSeparators(n);
}

// Settings of the section itself come first and those of its data element last. The order matters
// in two places: the kind has to be known before the separators, and the item path before the sort
// settings.
void TransformTemplate::ReadDataSource(const TALXMLNode &xRootNode)
{
    const TALXMLNode ds = detail::transformFirstChild(xRootNode, u"datasource");
    if (ds.isNull())
        return;
    templateFileName(ds, fTemplatePath, {}, fSourceFileName, fSourceFileNameForce);
    fSrc_DecodeHTML = NodeAttrBoolDef(ds, u"decodehtml", false);
    fSrcItemSeparator = detail::transformChildOrAttr(ds, u"ItemSeparator", templateCrLf);
    fSrcEncoding = detail::transformChildOrAttr(ds, u"encoding", TransformAbsentValue());

    const TALXMLNode data = templateDataOfKind(
        ds, {{u"xml", tdtXML}, {u"csv", tdtCSV}, {u"text", tdtText}, {u"xls", tdtXLS}},
        fDataSourceType);
    // The kind's defaults are filled in and then handed back as fallbacks: a csv source keeps the
    // semicolon unless the section gives, for example, a comma as FieldSeparator.
    TransformKindSeparators(fDataSourceType, fSrcFieldSeparator, fSrcTextQualifier);
    fSrcFieldSeparator = detail::transformChildOrAttr(ds, u"FieldSeparator", fSrcFieldSeparator);
    fSrcTextQualifier = detail::transformChildOrAttr(ds, u"TextQualifier", fSrcTextQualifier);

    ReadSourceFields(ds);
    fSrcFormatInput.LoadFromNode(detail::transformFirstChild(ds, u"inputformat"), {});
    fSourceJoinList.SetXMLNode(detail::transformFirstChild(ds, u"joins"), fTemplatePath);
    fSourceTransformActions.SetXMLNode(detail::transformFirstChild(ds, u"actions"));

    // From here on the settings belong to the data element. Without one they keep the values of
    // Clear, for example a header line expected and no lines skipped.
    if (data.isNull())
        return;
    templateFileName(data, fTemplatePath, {}, fSourceFileName, fSourceFileNameForce);
    fSrcHasHeader = NodeChildOrAttrBoolDef(data, u"HasHeader", true);
    fSrcSkipLines = NodeChildOrAttrIntDef(data, u"SkipLines", 0);
    fSrcXMLOneItemPath = detail::transformChildOrAttr(data, u"oneitempath", u"*");
    fSrcXMLOneItemTag = detail::transformChildOrAttr(data, u"oneitemtag", u"*");
    // Unlike its neighbours this path does not fall back to an asterisk but to the absent value,
    // so a missing child path can be told from any path that is written out.
    fSrcXMLOneItemChildPath =
        detail::transformChildOrAttr(data, u"oneitemchildpath", TransformAbsentValue());
    fSrcXMLOneItemChildtag = detail::transformChildOrAttr(data, u"oneitemchildtag", u"*");
    // The item path read above serves as the default parent path of the sort, so this call has to
    // stay below it.
    templateReadSort(data, fSrcXMLOneItemPath, fSrcXMLSortParentPath, fSrcXMLSortChildID,
                     fSrcXMLSortMode, fSrcXMLSortOptions);
    fSrcXLSSheetName = detail::transformChildOrAttr(data, u"SheetName");
    fSrcXLSSheetIndex = NodeChildOrAttrIntDef(data, u"SheetIndex", -1);
    NodeChildOrAttrScrambled(data, u"OpenPassword", {}, fSrcXLSOpenPassword);
}

// Takes either the destination element itself or a parent that contains one. Without a destination
// the kind stays tdtBad.
void TransformTemplate::ReadDestination(const TALXMLNode &xNode)
{
    const TALXMLNode dest =
        xNode.NameIs(u"destination") ? xNode : detail::transformFirstChild(xNode, u"destination");
    if (dest.isNull())
        return;
    if (const TALXMLNode actions = detail::transformFirstChild(dest, u"actions"))
        fDestTransformActions.SetXMLNode(actions);
    if (const TALXMLNode general = detail::transformFirstChild(dest, u"generaldata"))
        fDestGeneralData = loadableText(general);
    fDestTextConvert = detail::transformChildOrAttr(dest, u"textconvert", TransformAbsentValue());
    fDestEncoding = detail::transformChildOrAttr(dest, u"encoding", TransformAbsentValue());
    fDestItemSeparator = detail::transformChildOrAttr(dest, u"ItemSeparator", templateCrLf);

    for (TALXMLNode n = detail::transformFirstChild(dest, u"oneitemdata"); n;
         n = detail::transformNextSibling(n, u"oneitemdata")) {
        if (!IsNodeActive(n, true))
            continue;
        const QString type = detail::transformChildOrAttr(n, u"type");
        const QString text = loadableText(n);
        // An active element with no text, or whose file does not exist, removes an earlier
        // template of the same type: a filled one followed by an empty one leaves none. The list
        // therefore holds no empty templates, and TransformRoadsOf relies on its count to see
        // whether item templates exist.
        if (text.isEmpty() || IsTransformAbsent(text)) {
            if (const int i = fDestOneItemList.IndexOfName(type); i >= 0)
                fDestOneItemList.Delete(i);
            continue;
        }
        fDestOneItemList.SetValue(type, text);
    }
    fDestFormatOutput.LoadFromNode(detail::transformFirstChild(dest, u"outputformat"), {});

    const TALXMLNode data = templateDataOfKind(dest,
                                               {{u"html", tdtHTML},
                                                {u"text", tdtText},
                                                {u"csv", tdtCSV},
                                                {u"xml", tdtXML},
                                                {u"xls", tdtXLS}},
                                               fDataDestType);
    // The defaults follow the kind found just above: HTML encoding is on for html and XML encoding
    // for xml, and both are off for the rest unless the attributes say otherwise.
    fDest_EncodeHTML = NodeAttrBoolDef(dest, u"encodehtml", fDataDestType == tdtHTML);
    fDest_EncodeXML = NodeAttrBoolDef(dest, u"encodexml", fDataDestType == tdtXML);
    TransformKindSeparators(fDataDestType, fDestFieldSeparator, fDestTextQualifier);
    fDestFieldSeparator =
        detail::transformChildOrAttr(dest, u"FieldSeparator", fDestFieldSeparator);
    fDestTextQualifier = detail::transformChildOrAttr(dest, u"TextQualifier", fDestTextQualifier);

    if (data.isNull())
        return;
    templateFileName(data, fTemplatePath, {}, fDestFileName, fDestFileNameForce);
    fDestHasHeader = NodeChildOrAttrBoolDef(data, u"HasHeader", true);
    const QString lineFormat = detail::transformChildOrAttr(data, u"LineFormat");
    const QString headFormat =
        detail::transformChildOrAttr(data, u"HeadFormat", TransformAbsentValue());
    fDestLineFormat = CSVFieldStylesFromText(lineFormat);
    // A missing head format copies the line format, while one given as empty is parsed as it is,
    // so a template can leave the head unstyled under styled lines.
    fDestHeadFormat =
        IsTransformAbsent(headFormat) ? fDestLineFormat : CSVFieldStylesFromText(headFormat);

    fDestXMLRootTagName = detail::transformChildOrAttr(data, u"roottagname", u"datapack");
    fDestXMLRootTagAttribs = templateTagAttribs(data, u"roottagname", u"roottagattribs");
    fDestXMLItemTagName = detail::transformChildOrAttr(data, u"itemtagname", u"dataitem");
    fDestXMLItemTagAttribs = templateTagAttribs(data, u"itemtagname", u"itemtagattribs");
    fDestXMLItemsPath = detail::transformChildOrAttr(data, u"itemspath");
    fDestXMLItemsSetDataID = detail::transformChildOrAttr(data, u"itemssetdataid");
    fDestXMLItemsSetOptions = detail::transformChildOrAttr(data, u"itemssetoptions");
    // The mode belongs to the XML kind; the other kinds keep data mode.
    if (fDataDestType == tdtXML) {
        // Needs the general data and the items path read above. With general data and no items
        // path the default is data mode; leaving out the general data or adding an items path
        // makes it document mode. A mode word given in the template overrides either, and an
        // unknown word leaves the derived mode in place.
        fDestXMLMOde =
            IsTransformAbsent(fDestGeneralData) || !fDestXMLItemsPath.isEmpty() ? dxmDoc : dxmData;
        const QString mode = detail::transformChildOrAttr(data, u"mode").trimmed();
        if (mode.compare(u"data", Qt::CaseInsensitive) == 0)
            fDestXMLMOde = dxmData;
        else if (mode.compare(u"doc", Qt::CaseInsensitive) == 0)
            fDestXMLMOde = dxmDoc;
        else if (mode.compare(u"source", Qt::CaseInsensitive) == 0)
            fDestXMLMOde = dxmSource;
    }
    templateReadSort(data, u"datapack", fDestXMLSortParentPath, fDestXMLSortChildID,
                     fDestXMLSortMode, fDestXMLSortOptions);
    const TALXMLNode nice = detail::transformFirstChild(data, u"nicexml");
    if (nice && IsNodeActive(nice, true)) {
        // An active nicexml element without further settings already switches from -1 to a depth
        // of 10, with record as the tag to leave out.
        fDestXMLNiceDepth = NodeChildOrAttrIntDef(nice, u"depth", 10);
        fDestXMLNiceNoTags = detail::transformChildOrAttr(nice, u"nonicetags", u"record");
    }
    fDestXLSSheetName = detail::transformChildOrAttr(data, u"SheetName");
    fDestXLSExcelSaveOptions = detail::transformChildOrAttr(data, u"ExcelSaveOptions");
    NodeChildOrAttrScrambled(data, u"OpenPassword", {}, fDestXLSOpenPassword);
    NodeChildOrAttrScrambled(data, u"WritePassword", {}, fDestXLSWritePassword);
}
