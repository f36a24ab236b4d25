/*
 * Fills the process-wide XML options and node path separators from an ini file.
 */
#include "framework/formats/qzxmlsettings.h"

#include "framework/base/appfolders.h"
#include "framework/base/inifiles.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/nodepathtext.h"

using namespace Qt::StringLiterals;

void LoadQZXMLSettings()
{
    const QString file = SetDatDir() + u"qzxml.ini"_s;
    auto read = [&file](QStringView Key, QStringView Default) {
        // The default is applied again to an empty result, so a key present without a value cannot
        // leave a separator empty; "options" is read directly because empty is valid there.
        const QString value = IniReadStringDef(u"XML", Key, Default, 0, file);
        return value.isEmpty() ? Default.toString() : value;
    };
    XMLOptions = IniReadStringDef(u"XML", u"options", u"", 0, file);
    NodePathSeparator = read(u"NodePathSeparator", u"\\");
    NodePathParamSepar = read(u"NodePathParamSepar", u"|");
    NodePathParamAttribSepar = read(u"NodePathParamAttribSepar", u";");
}
