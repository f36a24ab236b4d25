// Whole transform runs on fuzzed source data with fixed templates: CSV to CSV with formats,
// formulas, cases and actions; XML to an XML document with placeholder item paths, joins and a
// sort; text to HTML; XML to text through slots and an item template; a whole file to XML in
// source mode. Input: "kind\0source data" (the first character of kind picks the template).
// A run ends as done or failed, never as stopped, and its output holds no placeholder of the
// page text that the data did not bring.
#include "fuzzsupport.h"

#include "framework/base/errorobject.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/nodepathtext.h"
#include "framework/formats/transformbase.h"

#include <QFile>

namespace {

using namespace Qt::StringLiterals;

const QString transformTemplates[] = {
    uR"(<transform version="2.1"><datasource><data type="csv" SkipLines="1"/>
<fields><field name="A" path="a" default="-"/><field name="B" path="col2" format="P" default="0"/>
<field name="C" formula="%B%*2+%col3%"/><field name="K" type="key" path="a"/>
<field name="D"><fieldparts><fieldpart case="%a%=1" default="one"/><fieldpart case="else" path="col4">
<prepare typ="replace" par1="x">;</prepare><case value="y">why</case></fieldpart></fieldparts></field>
</fields><actions><action name="N" initvalue="0" formula="%N%+1"/></actions></datasource>
<destination><data type="csv" LineFormat="tqalways"/></destination></transform>)"_s,
    uR"(<transform version="2.1"><datasource><data type="xml" oneitempath="*" oneitemtag="*">
<sort childid="k" mode="2"/></data>
<joins><join name="J" filename="join.xml" root="r" child="x" idpath="id" matchpath="k"/></joins>
<fields><field name="k" path="k" default=""/><field name="v" path=".*v" default=""/></fields></datasource>
<destination encoding="UTF-8"><data type="xml"><itemspath>g|id=%k%</itemspath>
<itemssetdataid>h</itemssetdataid><nicexml depth="3"/></data>
<oneitemdata type="h">&lt;t&gt;%k%&lt;/t&gt;</oneitemdata></destination></transform>)"_s,
    uR"(<transform version="2.1"><datasource><data type="text" HasHeader="0"/></datasource>
<destination><data type="html"/></destination></transform>)"_s,
    uR"(<transform version="2.1"><datasource decodehtml="1">
<data type="xml" oneitempath="*" oneitemtag="*" oneitemchildpath="*" oneitemchildtag="*"/>
<fields addtosource="1"><field name="X" path="*" default=""/></fields></datasource>
<destination><data type="text"/><generaldata>%ONEITEMTEMPLATE$S%|%ONEITEMTEMPLATE%|%T%</generaldata>
<oneitemdata type="s">%XMLDATA%%ROWXMLDATANOROOT%%SRCXMLDATANOROOT%</oneitemdata>
<actions><action name="T" initvalue="0" formula="%T%+1" format="%.0f"/>
<action name="W" type="temp"><condition type="switch" itemxml="s" outputto="S">%X%=1</condition></action>
</actions></destination></transform>)"_s,
    uR"(<transform version="2.1"><datasource><data type="xml"/><fields>
<field name="A"><fieldpart path="a" default="0"><update path="b"/></fieldpart></field></fields>
</datasource><destination><data type="xml" mode="source"/></destination></transform>)"_s,
    uR"(<transform version="2.1"><datasource><data type="none"/></datasource>
<destination textconvert="ENCODEXML"><data type="text"/></destination></transform>)"_s,
};

void fuzzRun(int kind, const QByteArray &source)
{
    const QString dataFile = fuzz::scratchDir() + u"/source.dat"_s;
    const QString outFile = fuzz::scratchDir() + u"/out.dat"_s;
    QFile f(dataFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(source);
    f.close();
    QFile::remove(outFile);
    TErr err;
    int result = 0;
    {
        TTransformBase engine(&err);
        result = engine.TransformEasyData(transformTemplates[kind], dataFile, outFile, nullptr,
                                          1000, {});
    }
    fuzz::require(result == 0 || result == 1, "a run is done or failed");
    // Data may spell the placeholder itself (directly, split over cells or as references).
    const bool plainData = !source.contains('&') && !source.toUpper().contains("ONEITEM") &&
                           !source.toUpper().contains("EMPLATE");
    if (result == 1 && kind != 4 && plainData) {
        QFile out(outFile);
        fuzz::require(out.open(QIODevice::ReadOnly), "a done run wrote its file");
        fuzz::require(!out.readAll().contains("%ONEITEMTEMPLATE"), "no page placeholder left");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        fuzz::isolate();
        fuzz::ensureCoreApplication();
        QFile join(fuzz::scratchDir() + u"/join.xml"_s);
        if (join.open(QIODevice::WriteOnly))
            join.write("<r><x><id>1</id><n>one</n></x><x><id>2</id></x></r>");
        return true;
    }();
    (void)ready;
    const QStringList parts = fuzz::partsOf(data, size, 2);
    const QString sep = NodePathSeparator;
    fuzzRun(fuzz::pickOf(parts[0], int(std::size(transformTemplates))), parts[1].toUtf8());
    fuzz::require(NodePathSeparator == sep, "separators given back");
    return 0;
}
