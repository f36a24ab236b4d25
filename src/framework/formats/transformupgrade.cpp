/*
 * Rewrites older transform templates, as an XML tree, a file or a text, into the form the template
 * reader expects. ConvertTransfXMLNode chooses the path by the root's name: import and export
 * roots are restructured and renamed, and a transform root below the current version has its
 * sections renamed piece by piece. The old version is stored before the conversion starts, because
 * the section step and the final version stamp both compare against it. The result says that the
 * root was recognised, while fChanged says whether the tree differs, and the file and text
 * variants write back only when both hold.
 */
#include "framework/formats/transformupgrade.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/formats/sqlbuilders.h"
#include "framework/formats/transformread_p.h"
#include "framework/formats/valueformat.h"
#include "framework/formats/xmlwriter.h"
#include "framework/text/pieces.h"
#include "framework/text/safeformat.h"
#include "framework/text/seplists.h"

#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Reuses the first child of that name, so settings already in it are kept and added to.
TALXMLNode upgradeFindOrAdd(const TALXMLNode &parent, QStringView name)
{
    if (const TALXMLNode found = detail::transformFirstChild(parent, name))
        return found;
    return parent.AddChild(name);
}

// "CSV" (any case) and a whole number above 0 become "col" and the number; else false.
bool upgradeCsvName(QStringView text, QString &out)
{
    // At least one digit has to follow the prefix. So csv007 becomes col7, while CSV, CSV0 and
    // CSV1a are refused, as is a number too large for 64 bits.
    if (text.size() < 4 || !text.first(3).startsWith(u"CSV", Qt::CaseInsensitive))
        return false;
    const QStringView digits = text.sliced(3);
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    bool ok = false;
    const qlonglong n = digits.toLongLong(&ok);
    if (!ok || n <= 0)
        return false;
    out = u"col"_s + QString::number(n);
    return true;
}

// Imported row values reach the SQL through these placeholders; only TODBVALUE quotes them.
void upgradeWarnUnquotedSql(QStringView sql)
{
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = sql.indexOf(u'%', pos);
        if (open < 0)
            return;
        const qsizetype close = sql.indexOf(u'%', open + 1);
        if (close < 0)
            return;
        // The search goes on behind the closing sign, so the text between two placeholders is not
        // taken for one: from %a%,%b% the pieces are a and b.
        pos = close + 1;
        const QStringView piece = sql.sliced(open + 1, close - open - 1);
        if (piece.isEmpty())
            continue;
        TFmtValueSet set;
        set.GetFmtFormat(piece);
        // Only standard placeholders with an identifier are reported. This writes to the log and
        // nothing more; the SQL stays as it is and the conversion goes on.
        if (set.FmtValueType != fvtStandard || set.xid.isEmpty())
            continue;
        if (PieceGet(set.xpar, u"$", 3) == u"TODBVALUE")
            continue;
        Log(nullptr, 0,
            u"Převod šablony importu: hodnota %"_s + piece.toString() +
                u"% vstupuje do SQL bez TODBVALUE"_s);
    }
}

QString upgradeChildText(const TALXMLNode &parent, QStringView name)
{
    return detail::transformFirstChild(parent, name).Text();
}

} // namespace

// Up to three dots, that is four parts, are accepted. More dots give 0, as does a text that cannot
// be read, and 0 ranks below every real version, so such a template is treated as old.
uint64_t TransformVersionOf(QStringView text)
{
    if (text.count(u'.') > 3)
        return 0;
    return TextToVersionDef(text, 0);
}

// True means the root was recognised and is now in a usable form, even if nothing had to change.
// The converter's state is set anew on each call, so one object can serve several trees.
bool TTransformConvert::ConvertTransfXMLNode(const TALXMLNode &xRootNode)
{
    fChanged = false;
    if (xRootNode.isNull() || xRootNode.NodeType() != ntElement)
        return false;
    // The 2.0 conversion and the version stamp do not set fChanged themselves; comparing the text
    // before and after catches their changes.
    const QString before = XMLNodeToText(xRootNode);
    bool result = false;
    if (xRootNode.NameIs(u"import")) {
        fOldXmlVer = TransformVersionOf(u"1.0");
        result = convertImport(xRootNode);
    } else if (xRootNode.NameIs(u"export")) {
        fOldXmlVer = TransformVersionOf(u"1.0");
        result = convertExport(xRootNode);
    } else if (xRootNode.NameIs(u"transform")) {
        // A transform root without a version counts as 2.0 and is therefore upgraded.
        fOldXmlVer = TransformVersionOf(detail::transformAttr(xRootNode, u"version", u"2.0"));
        result = convertVersion20(xRootNode);
    }
    if (!result)
        return false;
    // Compares the old version, so a template newer than the supported one keeps its number and
    // ParseTemplate can still refuse it.
    if (fOldXmlVer < TransformVersionOf(TransformTemplateVersion))
        SetUniqueAttr(xRootNode, u"version", TransformTemplateVersion);
    fChanged = fChanged || XMLNodeToText(xRootNode) != before;
    return true;
}

// The checks come before the first edit, so a root without a destination table is returned
// untouched. After that, pieces move to where the template reader looks for them: the item path
// and tag into the source's data, the SQL texts directly under the destination, and fields and
// actions under the datasource.
bool TTransformConvert::convertImport(const TALXMLNode &root)
{
    Log(nullptr, 0, u"Převod šablony XML ze starého import formátu XML na nový");
    const TALXMLNode table =
        detail::transformFirstChild(detail::transformFirstChild(root, u"destination"), u"table");
    if (!root.NameIs(u"import") || table.isNull())
        return false;
    root.SetNodeName(u"transform");
    const TALXMLNode source = upgradeFindOrAdd(root, u"datasource");
    const TALXMLNode dest = upgradeFindOrAdd(root, u"destination");
    const TALXMLNode sourceData = upgradeFindOrAdd(source, u"data");
    SetUniqueAttr(sourceData, u"type", u"xml");

    // The handle still points to the same element after the rename, so the SQL children are read
    // through it below.
    table.SetNodeName(u"data");
    SetUniqueAttr(table, u"type", u"db");
    for (const QStringView name : {u"oneitempath", u"oneitemtag"})
        if (const TALXMLNode n = detail::transformFirstChild(table, name))
            sourceData.InsertNode(n);

    // Both texts have to be taken before their elements are deleted.
    const QString sqlBefore = TerminateSQL(upgradeChildText(table, u"sqlbefore"));
    const QString sqlAfter = TerminateSQL(upgradeChildText(table, u"sqlafter"));
    DeleteNamedChildren(table, u"sqlbefore", 1);
    DeleteNamedChildren(table, u"sqlafter", 1);
    // The general data is written even when both SQL texts are missing, so the line with the item
    // placeholder is there in each converted import.
    upgradeFindOrAdd(dest, u"generaldata")
        .SetText(sqlBefore + u"\r\n%ONEITEMTEMPLATE%\r\n"_s + sqlAfter);
    upgradeWarnUnquotedSql(sqlBefore);
    upgradeWarnUnquotedSql(sqlAfter);

    if (const TALXMLNode sql = detail::transformFirstChild(table, u"sql")) {
        const QString text = TerminateSQL(sql.Text());
        // The element is renamed and moved out of the table because ReadDestination looks for
        // oneitemdata only directly under the destination.
        sql.SetText(text);
        sql.SetNodeName(u"oneitemdata");
        dest.InsertNode(sql);
        upgradeWarnUnquotedSql(text);
    }
    for (const QStringView name : {u"fields", u"actions"})
        if (const TALXMLNode n = detail::transformFirstChild(root, name))
            source.InsertNode(n);
    fChanged = true;
    return true;
}

// As with imports, nothing is edited unless the datasource has a table. The data element under the
// root becomes the destination, and the source table becomes the data element of the datasource.
bool TTransformConvert::convertExport(const TALXMLNode &root)
{
    Log(nullptr, 0, u"Převod šablony XML ze starého export formátu XML na nový");
    if (!root.NameIs(u"export") ||
        detail::transformFirstChild(detail::transformFirstChild(root, u"datasource"), u"table")
            .isNull())
        return false;
    root.SetNodeName(u"transform");
    const TALXMLNode table =
        detail::transformFirstChild(upgradeFindOrAdd(root, u"datasource"), u"table");
    const TALXMLNode dest = upgradeFindOrAdd(root, u"data");
    dest.SetNodeName(u"destination");
    table.SetNodeName(u"data");
    SetUniqueAttr(table, u"type", u"db");
    if (const TALXMLNode general = detail::transformFirstChild(dest, u"generalxml"))
        general.SetNodeName(u"generaldata");
    // The loop ends because each rename takes the element out of the search; a body that left the
    // name in place would find the same element again.
    while (const TALXMLNode item = detail::transformFirstChild(dest, u"oneitemxml"))
        item.SetNodeName(u"oneitemdata");
    fChanged = true;
    return true;
}

bool TTransformConvert::convertVersion20(const TALXMLNode &root)
{
    if (!root.NameIs(u"transform"))
        return false;
    // A current or newer template needs no work but still counts as recognised.
    if (fOldXmlVer >= TransformVersionOf(TransformTemplateVersion))
        return true;
    convertSection(detail::transformFirstChild(root, u"datasource"));
    convertSection(detail::transformFirstChild(root, u"destination"));
    return true;
}

void TTransformConvert::convertSection(const TALXMLNode &section)
{
    for (TALXMLNode child = section.FirstChild(); child; child = child.NextSibling()) {
        if (child.NodeType() != ntElement)
            continue;
        const QString name = child.NodeName();
        // The kind moves from the name into an attribute: dataCSV becomes data with type CSV. A
        // plain data element is too short to match, and a name such as database is left alone
        // because base is not a listed kind. The case is kept, as the reader compares types
        // without regard to it.
        if (name.size() > 4 && name.startsWith(u"data", Qt::CaseInsensitive)) {
            const QString kind = name.sliced(4);
            if (SameTextAny(kind, {u"csv", u"xml", u"text", u"html", u"db", u"xls"})) {
                child.SetNodeName(u"data");
                SetUniqueAttr(child, u"type", kind);
            }
        }
        // The name is asked for again and not taken from above, so that an element just renamed to
        // data also gets its settings converted.
        if (child.NameIs(u"fields"))
            convertFields(child);
        else if (child.NameIs(u"data"))
            convertData(child);
    }
}

// A field can hold paths and formulas itself or in its fieldparts, so convertPart runs on the
// field and on each part. Names such as CSV3 become col3; others stay.
void TTransformConvert::convertFields(const TALXMLNode &fields)
{
    for (TALXMLNode field = detail::transformFirstChild(fields, u"field"); field;
         field = detail::transformNextSibling(field, u"field")) {
        QString colName;
        if (upgradeCsvName(field.Attribute(u"name"), colName))
            SetUniqueAttr(field, u"name", colName);
        convertPart(field);
        for (TALXMLNode parts = detail::transformFirstChild(field, u"fieldparts"); parts;
             parts = detail::transformNextSibling(parts, u"fieldparts"))
            for (TALXMLNode part = detail::transformFirstChild(parts, u"fieldpart"); part;
                 part = detail::transformNextSibling(part, u"fieldpart"))
                convertPart(part);
    }
}

void TTransformConvert::convertData(const TALXMLNode &data)
{
    // The new names are those that ReadDataSource and ReadDestination read. Mostly the prefix
    // falls away, but CSVFieldFormat becomes LineFormat.
    static const QStringView renames[][2] = {{u"CSVHasHeader", u"HasHeader"},
                                             {u"CSVSkipLines", u"SkipLines"},
                                             {u"CSVFieldFormat", u"LineFormat"},
                                             {u"CSVHeadFormat", u"HeadFormat"}};
    for (const auto &pair : renames)
        MoveValueToAttr(data, pair[0], pair[1]);
}

void TTransformConvert::convertPart(const TALXMLNode &part)
{
    for (TALXMLNode child = part.FirstChild(); child; child = child.NextSibling()) {
        if (child.NodeType() != ntElement)
            continue;
        if (child.NameIs(u"conditionrow")) {
            child.SetNodeName(u"condition");
            SetUniqueAttr(child, u"type", u"row");
        } else if (child.NameIs(u"prepare") || child.NameIs(u"prepareout") ||
                   child.NameIs(u"formula")) {
            const QString text = child.Text();
            QString changed = text;
            // The sign after the name is part of the search so that longer names stay whole:
            // %field% becomes %_self% and %field*x% becomes %_self*x%, but %fieldname% is not
            // touched.
            for (const QStringView end : {u"%", u"*", u"#"})
                changed.replace(u"%field"_s + end.toString(), u"%_self"_s + end.toString(),
                                Qt::CaseInsensitive);
            if (changed != text)
                child.SetText(changed);
        } else if (child.NameIs(u"path")) {
            // Only a path that consists of the old column name alone is converted.
            QString colName;
            if (upgradeCsvName(child.Text(), colName))
                child.SetText(colName);
        }
    }
}

// The file is written back only when the conversion changed something, so a current template keeps
// its file untouched. Exceptions from loading, converting and saving end in the log and do not
// reach the caller.
bool TTransformConvert::ConvertTransfXMLFile(const QString &fFileName)
{
    bool result = false;
    try {
        std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
        if (!doc->LoadFromFile(fFileName, xloPreserveWhiteSpace))
            throw EALXMLDocError(doc->LastError().toStdString());
        result = ConvertTransfXMLNode(doc->DocumentElement());
        if (result && fChanged && !XMLDocSaveFileEx(doc.get(), fFileName, {}))
            throw EALXMLDocError("write failed");
    } catch (const std::exception &e) {
        LogP(nullptr, cErrCodeXmlLoad,
             u"Chyba při otevírání "_s + QFileInfo(fFileName).fileName() + u" "_s +
                 QString::fromStdString(e.what()));
    }
    return result;
}

// The text is replaced in place, and only if the upgrade changed the tree; a true result alone
// does not mean that it is different now.
bool TTransformConvert::ConvertTransfXMLData(QString &fXMLData)
{
    bool result = false;
    try {
        std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
        if (!doc->LoadFromXML(fXMLData, xloPreserveWhiteSpace))
            throw EALXMLDocError(doc->LastError().toStdString());
        result = ConvertTransfXMLNode(doc->DocumentElement());
        if (result && fChanged)
            XMLDocSaveText(doc.get(), fXMLData);
    } catch (const std::exception &e) {
        LogP(nullptr, cErrCodeXmlLoad,
             u"Chyba při otevírání XML "_s + QString::fromStdString(e.what()));
    }
    return result;
}

// Works on the caller's tree directly, which lets ParseTemplate go on with the same root
// afterwards.
bool ConvertTransformTemplate(const TALXMLNode &xRootNode)
{
    TTransformConvert convert;
    return convert.ConvertTransfXMLNode(xRootNode);
}
