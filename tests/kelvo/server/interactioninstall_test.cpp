#include "framework/base/messagerequests.h"
#include "framework/base/progress.h"
#include "framework/text/scrambler.h"
#include "framework/text/texthooks.h"
#include "kelvo/server/interactioninstall.h"
#include "kelvo/server/sessioninteraction.h"
#include "support/runprocess.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(InteractionInstall, WithoutDisplayRequestsAnswerThemselvesAndProgressGoesToTheConsole)
{
    // As the program starts without a display: a core application, no widget platform.
    int argc = 1;
    char arg0[] = "tessmar";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    QStringList lines;
    SetMsgLogAndSound(
        [&](ObjectRef, int32_t code, const QString &text) {
            lines.append(QString::number(code) + u'|' + text);
        },
        nullptr);
    const ScopedRestore restore([] {
        SetMsgLogAndSound(nullptr, nullptr);
        InstallKelvoServerHooks({});
        InstallTextHooks({});
        ClearMessageHooks();
        qzPBDetach();
    });

    // The tables as the program installs them, with the framework's routines.
    InstallKelvoServerHooks({.Interaction = FrameworkSessionInteraction()});
    InstallTextHooks({.PasswordPrompt = FrameworkPasswordPrompt});
    EXPECT_FALSE(DialogsAreWidgets());
    InstallInteractionRoutines();
    EXPECT_EQ(qobject_cast<QGuiApplication *>(QCoreApplication::instance()), nullptr);
    EXPECT_FALSE(MessageHooksInstalled());
    ASSERT_NE(qzPBCurrent(), nullptr);
    EXPECT_TRUE(qzPBCurrent()->ProgressWriteToConsole());

    const TSessionInteraction &ui = SessionInteraction();
    EXPECT_FALSE(ui.UserCanAnswer());
    EXPECT_TRUE(ui.AskYesNoErr(u"Ukončit?"_s, true));
    ui.ShowError(107, u"Spojení selhalo"_s);
    // The password prompt answers "nobody typed anything"; no value reaches the log.
    EXPECT_EQ(ResolvePasswordValue(u"?", 0), QString());
    EXPECT_EQ(lines,
              (QStringList{u"0|[MB:YNErr:auto:auto:auto]Ukončit?:1"_s,
                           u"107|[MB:ERR:auto:auto]Spojení selhalo"_s,
                           u"0|[MB:IB:auto:auto:auto]Pro přístup je nutné heslo/Zadej heslo:0"_s}));
}

TEST(InteractionInstall, ProgramWithoutDisplayStartsNoWidgetPlatform)
{
    // The program lies in the build folder, above the test programs.
    const QString program = QFileInfo(u"/proc/self/exe"_s).canonicalPath() + u"/../tessmar"_s;
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the program is not built";
    // A widget application would have to open the X display and end the run at once.
    const ScopedEnv platform("QT_QPA_PLATFORM", QByteArray("xcb"));
    const ScopedEnv display("DISPLAY", std::nullopt);
    const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScratchDir dir;
    const ScopedEnv appDir("TESSMAR_APPDIR", dir.path().toUtf8());
    const ScopedEnv registry("KELVO_REGISTRY_DIR", dir.filePath(u"registry"_s).toUtf8());
    const ProcessResult result = runProcess(program, {});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The run got to its end: no command file beside the program gives code 103.
    EXPECT_EQ(readFile(dir.filePath(u"Tessmar.end"_s)), "103") << result.err.toStdString();
}
