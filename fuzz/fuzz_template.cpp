// Transform templates: the reader with its upgrade, condition lists and join files. Input:
// "template\0conditions\0join file". The node-path separators a template changes must be back
// when its object ends; an upgraded template must need no second upgrade; a template left
// unchanged by the upgrade keeps its text.
#include "fuzzsupport.h"

#include "framework/base/errorobject.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/nodepathtext.h"
#include "framework/formats/transformconditions.h"
#include "framework/formats/transformjoins.h"
#include "framework/formats/transformtemplate.h"
#include "framework/formats/transformupgrade.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/text/stringlists.h"

#include <QFile>

namespace {

using namespace Qt::StringLiterals;

// The node-path separators in force, in one text.
QString separators()
{
    return NodePathSeparator + u'\n' + NodePathParamSepar + u'\n' + NodePathParamAttribSepar +
           u'\n' + NodePathAndAttribSepar;
}

void fuzzTemplate(const QString &text)
{
    // A template's separators stay in force after it: each input starts from the defaults.
    NodePathSeparator = u"\\"_s;
    NodePathParamSepar = u"|"_s;
    NodePathParamAttribSepar = u";"_s;
    NodePathAndAttribSepar = u"*"_s;
    QString whileParsed;
    {
        TErr err;
        TransformTemplate tpl(&err);
        tpl.fTemplatePath = fuzz::scratchDir();
        if (tpl.ParseTemplate(text, u"fuzz")) {
            tpl.fSourceJoinList.IsReady();
            TStringListQZ values;
            tpl.fDestTransformActions.AddValuesToList(&values);
            (void)tpl.fDestTransformActions.GetValuesXML(u"record");
        }
        whileParsed = separators();
    }
    fuzz::require(separators() == whileParsed, "separators kept when the template ends");

    QString upgraded = text;
    TTransformConvert convert;
    if (!convert.ConvertTransfXMLData(upgraded))
        return;
    if (!convert.Changed()) {
        fuzz::require(upgraded == text, "unchanged template keeps its text");
        return;
    }
    QString again = upgraded;
    TTransformConvert second;
    if (second.ConvertTransfXMLData(again))
        fuzz::require(!second.Changed(), "upgrade is done once");
}

void fuzzConditions(const QString &xml)
{
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    if (!doc->LoadFromXML(xml))
        return;
    const TALXMLNode root = doc->DocumentElement();
    TFieldConditions conds;
    conds.SetFromXMLNode(root, true, u"row", {});
    fuzz::require(conds.Count() <= 1000, "condition list is capped");
    TStringListQZ row;
    row.SetValue(u"A", u"1");
    row.SetValue(u"B", u"x");
    const QString self = u"5"_s;
    (void)conds.GetResult(u"row", root, &self, &row);
    (void)conds.GetFirstCondition(u"switch", root, &row);
    TSrcUpdates updates;
    updates.SetFromXMLNode(root, true, u"updateoradd", {});
    updates.ProcessUpdates(root, u"v", u"x");
}

void fuzzJoin(const QByteArray &joinFile)
{
    const QString name = fuzz::scratchDir() + u"/join.xml"_s;
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(joinFile);
    f.close();
    std::unique_ptr<TALXMLDocument> spec = XMLDocCreate();
    if (!spec->LoadFromXML(
            u"<joins><join name='j' filename='join.xml' root='r' child='*' "
            "idpath='id' matchpath='ref'/><join name='k' filename='join.xml' "
            "root='*' child='c' idpath='^id' datapath='v' matchpath='ref'/></joins>"_s))
        return;
    TErr err;
    TTransformJoinList joins(&err);
    joins.SetXMLNode(spec->DocumentElement(), fuzz::scratchDir());
    joins.IsReady();
    std::unique_ptr<TALXMLDocument> items = XMLDocCreate();
    if (!items->LoadFromXML(u"<items><i><ref>1</ref></i><i><ref>a</ref></i><i/></items>"_s))
        return;
    try {
        for (TALXMLNode i = items->DocumentElement().FirstChild(); i; i = i.NextSibling())
            joins.MatchedDataToXML(i);
    } catch (const EALXMLDocError &) {
        // An unreadable join file leaves the item processing, as the engine expects.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        fuzz::isolate();
        fuzz::ensureCoreApplication();
        return true;
    }();
    (void)ready;
    const QStringList parts = fuzz::partsOf(data, size, 3);
    fuzzTemplate(parts[0]);
    fuzzConditions(parts[1]);
    fuzzJoin(parts[2].toUtf8());
    return 0;
}
