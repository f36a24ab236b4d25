/*
 * Drives TFormModule and its TDevForm windows as a user would: documents go in through ShowDataQZ,
 * and the checks read back the counters, the memo text, the caption, the actions and DevForm.ini.
 * The fixture points the settings at a scratch folder and swaps three message hooks for recorders,
 * so errors, infos and questions are collected and answered by the test. For file and font dialogs
 * a whenShown callback is registered before the action that opens them. The screenshot pair works
 * without the fixture: one test starts this same program as a child on an Xvfb display and then
 * measures the picture that the child saved.
 */
#include "framework/base/appfolders.h"
#include "framework/base/errorobject.h"
#include "framework/base/inifiles.h"
#include "framework/base/messagerequests.h"
#include "framework/devices/prndevicevcl.h"
#include "framework/devices/prnscreenform.h"
#include "support/peerwait.h"
#include "support/qtprinters.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/widgettests.h"
#include "support/xvfb.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test gets its own local-data folder (DevForm.ini) and its own windows.
class PrnScreenForm : public ::testing::Test
{
protected:
    // The folder is given with its trailing slash because the tests build the ini path as
    // LocalDataDir() + "DevForm.ini" without adding a separator.
    void SetUp() override
    {
        SetLocalDataDir(m_dir.path() + u'/');
        // The file dialog keeps its history in the user's QtProject settings: here, not in ~.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        // The current hooks are saved before the copy is changed, so the hooks not replaced here
        // stay as they were and TearDown can put the whole set back.
        m_hooks = MessageHooks();
        TMessageHooks hooks = m_hooks;
        // Code and message are stored as one string, such as "17:text", which lets a test check
        // the code with startsWith("17:").
        hooks.Error = [this](ObjectRef, int32_t code, const QString &msg, const QString &, bool,
                             bool) { m_errors << u"%1:%2"_s.arg(code).arg(msg); };
        hooks.Info = [this](ObjectRef, const QString &msg, const QString &, const QString &,
                            const QString &) { m_infos << msg; };
        // The answer is read from m_answerYes when the question comes, so a test can change it
        // between two clicks on the same button.
        hooks.YN = [this](ObjectRef, const QString &msg, bool, const QString &, const QString &,
                          const QString &) {
            m_questions << msg;
            return m_answerYes;
        };
        SetMessageHooks(hooks);
    }
    // The three lambdas capture this, so they have to leave the global hooks before the fixture
    // object is destroyed.
    void TearDown() override { SetMessageHooks(m_hooks); }

    ScratchDir m_dir;
    TMessageHooks m_hooks;
    QStringList m_errors;
    QStringList m_questions;
    QStringList m_infos;
    bool m_answerYes = true;
};

// A failed ASSERT returns from this helper, not from the test that called it, so the button's name
// is added to the message to tell which call failed.
void trigger(TDevForm *form, const QString &button)
{
    QAction *action = form->ButtonAction(button);
    ASSERT_NE(action, nullptr) << button.toStdString();
    action->trigger();
}

// A shown window with one document, active so that its shortcuts work.
TDevForm *prnScreenActiveForm(TFormModule &module, const QString &data)
{
    // The device id is fixed at "W", so settings kept for these windows land in section W of
    // DevForm.ini. The wait uses EXPECT because an ASSERT cannot stand in a function that returns
    // a value; a failure is recorded and the caller still gets the form.
    module.ShowDataQZ(u"W"_s, data);
    TDevForm *form = module.Form(u"W"_s);
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form));
    return form;
}

} // namespace

// Two closing tags in one call make two documents, and the last one becomes the current one:
// PrnCnt 2, PrnAct 2 and "[2/2]" in the caption. The window is opened as "POK1" and found as
// "pok1", so the id is matched without regard to case while the caption shows "POK1".
TEST_F(PrnScreenForm, DocumentsSplitAtCloseAndCaptionCounts)
{
    TFormModule module;
    ASSERT_TRUE(module.ShowDataQZ(u"POK1"_s, u"A<close/>B<close/>"_s));
    TDevForm *form = module.Form(u"pok1"_s);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->PrnCnt, 2);
    EXPECT_EQ(form->PrnAct, 2);
    EXPECT_EQ(form->ActualDataWithESC(), u"B<close/>"_s);
    EXPECT_EQ(form->windowTitle(), u"Kelvo tisk POK1 [2/2]"_s);
    // Without "<close/>": one document that gets one.
    module.ShowDataQZ(u"pok1"_s, u"C"_s);
    // The second call used the lower-case id and reached the same window: its count goes on from 2
    // to 3 instead of a new window starting at 1.
    EXPECT_EQ(form->ActualDataWithESC(), u"C<close/>"_s);
    EXPECT_EQ(form->PrnCnt, 3);
}

TEST_F(PrnScreenForm, NavigationStaysInsideTheHistory)
{
    TFormModule module;
    QString data;
    for (int i = 1; i <= 15; ++i)
        data += u"doc %1<close/>"_s.arg(i);
    module.ShowDataQZ(u"P"_s, data);
    TDevForm *form = module.Form(u"P"_s);
    struct Step
    {
        QString button;
        int shown;
    };
    // Each row starts where the row before it ended, so the order matters; the form begins at 15,
    // the last document. Steps of ten are clamped: 15 goes to 5, then 5 - 10 gives 1, and later 11
    // + 10 gives 15. A single step past either end leaves the position unchanged.
    const Step steps[] = {
        {u"btnNextData"_s, 15}, {u"btPrev10"_s, 5},     {u"btPrev10"_s, 1}, {u"btnPrevData"_s, 1},
        {u"btNext10"_s, 11},    {u"btNext10"_s, 15},    {u"btFirst"_s, 1},  {u"btnNextData"_s, 2},
        {u"btLast"_s, 15},      {u"btnPrevData"_s, 14},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.button.toStdString());
        trigger(form, step.button);
        EXPECT_EQ(form->PrnAct, step.shown);
        EXPECT_EQ(form->Memo()->toPlainText(), u"doc %1<close/>"_s.arg(step.shown));
    }
}

TEST_F(PrnScreenForm, HistoryIsCappedOldestDropped)
{
    {
        // The limit goes into the section named like the device, and it must be stored before the
        // window for "CAP" is made. The inner block ends the life of the ini object before the
        // module starts.
        TIniFile ini(LocalDataDir() + u"DevForm.ini"_s);
        ini.WriteString(u"CAP", u"HistoryMax", u"3");
    }
    TFormModule module;
    module.ShowDataQZ(u"CAP"_s, u"1<close/>2<close/>3<close/>4<close/>5<close/>"_s);
    TDevForm *form = module.Form(u"CAP"_s);
    EXPECT_EQ(form->PrnCnt, 3);
    trigger(form, u"btFirst"_s);
    // With a limit of 3, documents 1 and 2 of the five are dropped, so the first one left is "3".
    EXPECT_EQ(form->ActualDataWithESC(), u"3<close/>"_s);
}

TEST_F(PrnScreenForm, ReprintCallsTheHandlerAndShowsItsError)
{
    struct Call
    {
        QString devId;
        QString data;
    };
    // The handler below captures calls and answer by reference. Both are declared before the
    // module, so they outlive it.
    std::vector<Call> calls;
    QString answer = u"OK"_s;
    TFormModule module;
    module.OnReprint = [&](QObject *, const QString &devId, const QString &data) {
        calls.push_back({devId, data});
        return answer;
    };
    module.SetParsQZ(u"R"_s, {}, {}, {}, {});
    TDevForm *form = module.Form(u"R"_s);
    // With an empty reprint device and no document the button is off; after the id "PRN1" is set
    // and a document has arrived it must be on.
    EXPECT_FALSE(form->ButtonAction(u"RePrint"_s)->isEnabled());
    module.SetParsQZ(u"R"_s, u"PRN1"_s, {}, {}, {});
    module.ShowDataQZ(u"R"_s, u"<b>Total</b><close/>"_s);
    ASSERT_TRUE(form->ButtonAction(u"RePrint"_s)->isEnabled());
    trigger(form, u"RePrint"_s);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].devId, u"PRN1"_s);
    // The handler receives the document as it was sent, with its tags, and not the text made for
    // the display.
    EXPECT_EQ(calls[0].data, u"<b>Total</b><close/>"_s);
    EXPECT_TRUE(m_errors.isEmpty());
    // The form has to accept input again once the handler has returned, after "OK" as well as
    // after an error.
    EXPECT_TRUE(form->isEnabled());

    // Changing the variable is enough for the next click to get another reply. The number in
    // brackets reaches the error hook as the code, so the recorded line starts with "17:".
    answer = u"ERR#[17]:Tiskárna nepřipojena"_s;
    trigger(form, u"RePrint"_s);
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors[0].startsWith(u"17:"_s)) << m_errors[0].toStdString();
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(PrnScreenForm, ShortcutsAndEscapeHideUntilTheNextDocument)
{
    TFormModule module;
    module.ShowDataQZ(u"K"_s, u"first<close/>"_s);
    TDevForm *form = module.Form(u"k"_s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // The save button starts hidden and appears when btnShowHideOtherButtons is triggered; its
    // shortcut is checked after that.
    EXPECT_FALSE(form->ButtonAction(u"btnSave"_s)->isVisible());
    trigger(form, u"btnShowHideOtherButtons"_s);
    EXPECT_TRUE(form->ButtonAction(u"btnSave"_s)->isVisible());
    EXPECT_EQ(form->ButtonAction(u"btnSave"_s)->shortcut(), QKeySequence(Qt::Key_F2));
    EXPECT_EQ(form->ButtonAction(u"btnInfo"_s)->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(form->ButtonAction(u"btnCopy"_s)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(form->ButtonAction(u"btnCancel"_s)->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_F8)}));

    // Escape is sent to the memo, not to the form, and must still hide the window. Hiding keeps
    // the history: the next document shows the window again with PrnCnt 2, not 1.
    QTest::keyClick(form->Memo(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    module.ShowDataQZ(u"K"_s, u"second<close/>"_s);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->PrnCnt, 2);

    // Clearing asks first; No keeps everything.
    m_answerYes = false;
    trigger(form, u"ToolButton3"_s);
    EXPECT_EQ(m_questions, QStringList{u"Vymazat tiskovou historii?"_s});
    EXPECT_EQ(form->PrnCnt, 2);
    m_answerYes = true;
    trigger(form, u"ToolButton3"_s);
    EXPECT_EQ(form->PrnCnt, 0);
    EXPECT_EQ(form->windowTitle(), u"Kelvo tisk K [0/0]"_s);
}

TEST_F(PrnScreenForm, ShowsTextBeforeTheCodePageWithBarcodeMarkers)
{
    TFormModule module;
    module.ShowDataQZ(u"T"_s, u"Žluťoučký kůň<br><ean>8594000000012</ean><close/>"_s);
    const QString shown = module.Form(u"T"_s)->Memo()->toPlainText();
    // The Czech letters come through as Unicode text, "<br>" turns into a line feed and the
    // barcode element into a readable marker with its number, while "<close/>" stays.
    EXPECT_EQ(shown, u"Žluťoučký kůň\n[EAN 8594000000012]<close/>"_s);
}

TEST_F(PrnScreenForm, SettingsAreKeptPerDevice)
{
    {
        TFormModule module;
        module.ShowDataQZ(u"S"_s, u"x<close/>"_s);
        TDevForm *form = module.Form(u"S"_s);
        QFont font = form->Memo()->font();
        font.setPointSize(17);
        form->Memo()->setFont(font);
        // Closing the form and leaving the block ends the first module before the ini file is
        // read, so the values below come from what was stored and not from a live window.
        form->close();
    }
    TIniFile ini(LocalDataDir() + u"DevForm.ini"_s);
    EXPECT_EQ(ini.ReadString(u"S", u"fontsize", {}), u"17"_s);
    // The test changed just the font size, yet ShowOnTaskBar and FormCaption are in the file too,
    // so untouched settings are written with their current values.
    EXPECT_EQ(ini.ReadString(u"S", u"ShowOnTaskBar", {}), u"1"_s);
    EXPECT_EQ(ini.ReadString(u"S", u"FormCaption", {}), TDevForm::DefaultCaption());
    // The caption is a template written between the two modules, so the second one finds it when
    // it makes its window. With device "S" and one document, %FRMID% becomes "S" and %BONNR%
    // becomes "1".
    ini.WriteString(u"S", u"FormCaption", u"Pokladna %FRMID% č. %BONNR%");
    TFormModule module;
    module.ShowDataQZ(u"S"_s, u"y<close/>"_s);
    EXPECT_EQ(module.Form(u"S"_s)->windowTitle(), u"Pokladna S č. 1"_s);
    EXPECT_EQ(module.Form(u"S"_s)->Memo()->font().pointSize(), 17);
}

TEST_F(PrnScreenForm, CloseTagStaysUnlessTheEscapeSetNamesIt)
{
    // The display pass is the device's text pass: "<close/>" is a tag like any other and only
    // an escape set of the device with a "close" element replaces it.
    TFormModule module;
    module.ShowDataQZ(u"E"_s, u"A<close/>"_s);
    TDevForm *form = module.Form(u"E"_s);
    EXPECT_EQ(form->Memo()->toPlainText(), u"A<close/>"_s);
    module.SetParsQZ(u"E"_s, {}, {}, {}, u"<escseq><close>--- konec ---</close></escseq>"_s);
    // Stepping back from the only document stays on it but renders it again, this time with the
    // new escape set.
    trigger(form, u"btnPrevData"_s);
    EXPECT_EQ(form->Memo()->toPlainText(), u"A--- konec ---"_s);
    // The replacement concerns the display; the stored document still holds its "<close/>".
    EXPECT_EQ(form->ActualDataWithESC(), u"A<close/>"_s);
}

TEST_F(PrnScreenForm, F2SavesTheShownTextAsTxt)
{
    TFormModule module;
    TDevForm *form = prnScreenActiveForm(module, u"Účtenka<br>Celkem 12,50<close/>"_s);
    const QString chosen = m_dir.filePath(u"bon"_s);
    // The callback is registered before F2 is pressed, because the code after the key press
    // expects the dialog to have come and gone.
    whenShown<QFileDialog>([&](QFileDialog *dialog) {
        EXPECT_EQ(dialog->nameFilters(),
                  (QStringList{u"Text Files (*.txt)"_s, u"All Files (*.*)"_s}));
        // Typed as the user does.
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        ASSERT_NE(name, nullptr);
        name->setText(chosen);
        QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::keyClick(form->Memo(), Qt::Key_F2);
    // The name was typed as "bon" and the file is opened as "bon.txt", so the extension has to be
    // added while saving.
    QFile saved(chosen + u".txt"_s);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The "Ú" makes this comparison depend on the encoding: the file must hold UTF-8.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), form->Memo()->toPlainText());
    EXPECT_EQ(form->Memo()->toPlainText(), u"Účtenka\nCelkem 12,50<close/>"_s);

    // Cancelled: nothing written.
    whenShown<QFileDialog>([&](QFileDialog *dialog) {
        if (auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s))
            name->setText(m_dir.filePath(u"none.txt"_s));
        // The dialog has a usable file name when it is rejected, so a form that ignored the result
        // would have somewhere to write and the check below would notice.
        dialog->reject();
    });
    trigger(form, u"btnSave"_s);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(u"none.txt"_s)));
}

TEST_F(PrnScreenForm, FontDialogChangesTheTextFontOnConfirmOnly)
{
    TFormModule module;
    TDevForm *form = prnScreenActiveForm(module, u"x<close/>"_s);
    const QFont before = form->Memo()->font();
    whenShown<QFontDialog>([](QFontDialog *dialog) {
        QFont font = dialog->currentFont();
        font.setPointSize(23);
        font.setItalic(true);
        dialog->setCurrentFont(font);
        // The new font is set in the dialog before it is rejected, so a form that took over the
        // dialog's font regardless of the result would fail the comparison with the earlier font.
        dialog->reject();
    });
    trigger(form, u"ToolButton1"_s);
    EXPECT_EQ(form->Memo()->font(), before);
    whenShown<QFontDialog>([](QFontDialog *dialog) {
        QFont font = dialog->currentFont();
        font.setPointSize(23);
        font.setItalic(true);
        dialog->setCurrentFont(font);
        dialog->accept();
    });
    trigger(form, u"ToolButton1"_s);
    EXPECT_EQ(form->Memo()->font().pointSize(), 23);
    EXPECT_TRUE(form->Memo()->font().italic());
    // Kept for the device when the window hides.
    form->close();
    TIniFile ini(LocalDataDir() + u"DevForm.ini"_s);
    EXPECT_EQ(ini.ReadString(u"W", u"fontsize", {}), u"23"_s);
    // Italic is the bit of value 2 in fontstyle; the mask leaves the other bits out of the check.
    EXPECT_EQ(ini.ReadString(u"W", u"fontstyle", {}).toInt() & 2, 2);
}

TEST_F(PrnScreenForm, F1InformsCtrlACtrlCCopy)
{
    TFormModule module;
    TDevForm *form = prnScreenActiveForm(module, u"Řádek 1<br>Řádek 2<close/>"_s);
    QTest::keyClick(form->Memo(), Qt::Key_F1);
    ASSERT_EQ(m_infos.size(), 1);
    // The two lines of the message are parted by a lone carriage return. It is replaced by "|" in
    // the failure output, where it would otherwise move the cursor back and overwrite the first
    // line.
    EXPECT_EQ(m_infos[0], u"[ESC] pro uzavření okna\r[F2] pro uložení textu do souboru"_s)
        << m_infos[0].replace(u'\r', u'|').toStdString();
    // The clipboard is emptied first, so the text found below must come from this Ctrl+C.
    QApplication::clipboard()->clear();
    QTest::keyClick(form->Memo(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form->Memo(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), u"Řádek 1\nŘádek 2<close/>"_s);
    // F8 is the second shortcut of btnCancel and hides the window just as Escape does.
    QTest::keyClick(form->Memo(), Qt::Key_F8);
    EXPECT_FALSE(form->isVisible());
}

TEST(PrnScreenFormScreen, ScreenshotOnARealDisplay)
{
    // The test needs two ImageMagick programs: the child takes the picture with "import" and this
    // process measures it with "identify".
    if (QStandardPaths::findExecutable(u"import"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"identify"_s).isEmpty())
        GTEST_SKIP() << "imagemagick not installed";
    ScratchDir dir;
    XvfbDisplay x;
    if (!x.start())
        GTEST_SKIP() << "Xvfb not available";
    // A child on the real display shows the window; X itself takes the picture.
    const QString shot = dir.filePath(u"devform.png"_s);
    // Qt chooses its platform plugin when the application object is made, so a running test cannot
    // move to another display. The program is therefore started again with its own DISPLAY and the
    // xcb platform.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, QString::fromLatin1(x.display()));
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // The variable carries the path for the picture and also switches the child test on; without
    // it ScreenshotChild skips itself.
    env.insert(u"TESSMAR_SCREENSHOT"_s, shot);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter names the child test alone, so the new process does not start yet another child.
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=PrnScreenFormScreen.ScreenshotChild"_s});
    ASSERT_TRUE(child.waitForFinished(kPeerStartLimitMs));
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().constData();
    // The format asks for width, height and the number of different colours, giving one line with
    // three numbers that the split takes apart.
    const ProcessResult info = runProcess(u"identify"_s, {u"-format"_s, u"%w %h %k"_s, shot});
    ASSERT_EQ(info.exitCode, 0) << info.err.constData();
    const QStringList numbers = QString::fromLatin1(info.out).split(u' ');
    ASSERT_EQ(numbers.size(), 3) << info.out.constData();
    EXPECT_GE(numbers[0].toInt(), 310);
    EXPECT_GE(numbers[1].toInt(), 610);
    // Text, tool bar and status bar: far more than a blank window's colours.
    EXPECT_GT(numbers[2].toInt(), 8);
}

TEST(PrnScreenFormScreen, ScreenshotChild)
{
    const QString shot = qEnvironmentVariable("TESSMAR_SCREENSHOT");
    if (shot.isEmpty())
        GTEST_SKIP() << "run by ScreenshotOnARealDisplay";
    ScratchDir dir;
    // This test runs without the fixture, so it has to set its own settings folder before the
    // module makes a window.
    SetLocalDataDir(dir.path() + u'/');
    TFormModule module;
    module.ShowDataQZ(u"POK1"_s, u"Účtenka č. 15<br>Rohlík      2 x 3,50<br>"
                                 u"<ean>8594000000012</ean><close/>"_s);
    TDevForm *form = module.Form(u"POK1"_s);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // Painted now, and the X server has taken the picture before X is asked for it.
    form->repaint();
    QGuiApplication::sync();
    // On the xcb platform winId() is the X window's id, which lets "import" pick out this one
    // window.
    const ProcessResult r =
        runProcess(u"import"_s, {u"-window"_s, QString::number(form->winId()), shot});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
}

TEST_F(PrnScreenForm, FrmDeviceShowsJobs)
{
    TErr err;
    TPrnDeviceVCL device(&err);
    // The parameter string holds two pieces: "DEVFRM" names the window and "PRN2" is the device
    // that its reprint uses.
    EXPECT_EQ(device.ProcessDataEasy(nullptr, u"FRM"_s, u"DEVFRM,PRN2"_s, u"Hello<close/>"_s),
              u"OK"_s);
    // The window belongs to the module returned by FormDeviceModule(), not to one made by the
    // test, and it is found by its lower-case id.
    TDevForm *form = FormDeviceModule()->Form(u"devfrm"_s);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Memo()->toPlainText(), u"Hello<close/>"_s);
    EXPECT_EQ(form->ReprintDeviceID(), u"PRN2"_s);
}

int main(int argc, char **argv)
{
    return runWidgetTests(argc, argv);
}
