/*
 * Tests the process-wide table of routines that other layers hook into the base layer. One test
 * calls the entries directly with nothing installed, the other installs two of them and reaches
 * them through the ordinary base functions. InstallBaseHooks replaces the whole table, so
 * installing an empty one brings the defaults back.
 */
#include "framework/base/basehooks.h"

#include "framework/base/appfolders.h"
#include "framework/base/inifiles.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"

#include <QFile>
#include <QObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Nothing installed: every entry answers as the base layer does on its own.
TEST(BaseHooks, UninstalledTableGivesTheDefaults)
{
    // Without DISPLAY there is no X display to ask, so the 0 expected from ActiveWindow does not
    // depend on the desktop the test runs on.
    const ScopedEnv noDisplay("DISPLAY", std::nullopt);
    InstallBaseHooks({});
    const std::shared_ptr<const TBaseHooks> hooks = BaseHooks();
    hooks->UsrDirsReady();
    QString path = u"%FAMILY%x"_s;
    hooks->ExpandDirMacrosPre(path);
    EXPECT_EQ(path, u"%FAMILY%x"_s);
    QObject named;
    named.setObjectName(u"obj"_s);
    // The default answers with an empty string, and ObjectLogName then goes on to the object name.
    EXPECT_EQ(hooks->ObjectLogName(&named, {}), QString());
    EXPECT_EQ(ObjectLogName(&named), u"obj"_s);
    ScratchDir scratch;
    TIniFileQZ ini(scratch.filePath(u"a.ini"_s));
    QString value = u"v"_s;
    hooks->IniPostRead(ini, u"S", u"K", value);
    EXPECT_EQ(value, u"v"_s);
    EXPECT_EQ(hooks->ActiveWindow(), 0u);
    hooks->AmountSeparators(QChar(), u',');
}

// An installed entry is what the base layer calls; an entry left empty keeps its default, and
// a caller holding the table keeps its routines when the table is replaced.
TEST(BaseHooks, InstalledEntriesAreCalled)
{
    // Runs on leaving the test, also when the ASSERT_TRUE below returns early.
    const ScopedRestore uninstall([] { InstallBaseHooks({}); });
    ScratchDir scratch;
    {
        // The inner block closes the file, so its text is on disk before the ini object reads it.
        QFile file(scratch.filePath(u"a.ini"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[S]\nK=read\n");
    }
    QStringList calls;
    TBaseHooks hooks;
    hooks.ExpandDirMacrosPre = [&](QString &Path) {
        calls << u"pre:"_s + Path;
        Path.replace(u"%FAMILY%"_s, u"/fam/"_s);
    };
    // Gets the value by reference after it was read, so the addition reaches the caller: read
    // becomes read+hook.
    hooks.IniPostRead = [&](TIniFileQZ &, QStringView Section, QStringView Ident, QString &Value) {
        calls << u"ini:"_s + Section.toString() + u'/' + Ident.toString() + u'=' + Value;
        Value += u"+hook"_s;
    };
    InstallBaseHooks(hooks);

    QString path = u"%FAMILY%x"_s;
    ExpandDirMacros(path);
    EXPECT_EQ(path, u"/fam/x"_s);
    TIniFileQZ ini(scratch.filePath(u"a.ini"_s));
    EXPECT_EQ(ini.ReadString(u"S", u"K", u"d"), u"read+hook"_s);
    EXPECT_EQ(calls, (QStringList{u"pre:%FAMILY%x"_s, u"ini:S/K=read"_s}));
    EXPECT_EQ(BaseHooks()->ObjectLogName(nullptr, {}), QString());

    const std::shared_ptr<const TBaseHooks> held = BaseHooks();
    InstallBaseHooks({});
    QString again = u"%FAMILY%y"_s;
    held->ExpandDirMacrosPre(again);
    EXPECT_EQ(again, u"/fam/y"_s);
    again = u"%FAMILY%y"_s;
    ExpandDirMacros(again);
    EXPECT_EQ(again, u"%FAMILY%y"_s);
}
