/*
 * Loads the XML settings from a scratch folder and checks which globals the load sets and that the
 * file stays as it was.
 */
#include "framework/formats/qzxmlsettings.h"

#include "framework/base/appfolders.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/nodepathtext.h"

#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>

#include <gtest/gtest.h>

#include <tuple>

using namespace Qt::StringLiterals;

TEST(QZXMLSettings, SeparatorsComeFromTheSettingsFolder)
{
    // The four globals are copied before the load changes them and are put back when the test
    // ends.
    const ScopedRestore keep([saved = std::tuple(NodePathSeparator, NodePathParamSepar,
                                                 NodePathParamAttribSepar, XMLOptions)] {
        std::tie(NodePathSeparator, NodePathParamSepar, NodePathParamAttribSepar, XMLOptions) =
            saved;
    });
    ScratchDir dir;
    SetUsrDatDir(dir.path() + u"/"_s);
    QDir().mkpath(SetDatDir());
    // Two separators are left out on purpose. They must come out as | and ; after the load.
    writeFile(SetDatDir() + u"qzxml.ini"_s, "[XML]\r\noptions=4\r\nNodePathSeparator=/\r\n");
    LoadQZXMLSettings();
    EXPECT_EQ(XMLOptions, u"4"_s);
    EXPECT_EQ(NodePathSeparator, u"/"_s);
    EXPECT_EQ(NodePathParamSepar, u"|"_s);
    EXPECT_EQ(NodePathParamAttribSepar, u";"_s);
    EXPECT_EQ(readFile(SetDatDir() + u"qzxml.ini"_s),
              "[XML]\r\noptions=4\r\nNodePathSeparator=/\r\n");
}
