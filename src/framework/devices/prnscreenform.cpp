/*
 * Shows print jobs in windows on screen and keeps a history that can be browsed and reprinted. The
 * transport takes window ID, reprint device and parameters from the connection parameters and
 * passes them to the shared TFormModule, which finds or opens the TDevForm for that ID. Documents
 * sent are split into history entries, and ShowPrintData renders the current one through
 * PrepareDisplayText. Entries keep their raw markup, so a reprint passes on the original data and
 * not the text on screen. Window settings are loaded on the first show and saved on hiding and on
 * destruction.
 */
#include "prnscreenform.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorcodes.h"
#include "framework/base/formpositions.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/base/messagerequests.h"
#include "framework/base/progress.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevicebase.h"
#include "framework/devices/prndevtransport.h"
#include "framework/devices/prnlineformat.h"
#include "framework/formats/joindata.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/replytexts.h"
#include "platform/colorident.h"
#include "platform/filereplace.h"
#include "platform/rtlstrings.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QTextCursor>
#include <QToolBar>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDevFormHistoryMaxDef = 1000;

// Builds the platform's colour number, red in the low byte, to look for a name; a name such as
// clNavy is returned as Navy, anything else as #RRGGBB. devFormColorFromText reads both forms
// back.
QString devFormColorText(const QColor &Color)
{
    const int32_t tcolor = Color.red() | (Color.green() << 8) | (Color.blue() << 16);
    QString ident;
    if (ColorToIdent(tcolor, ident) && ident.startsWith(u"cl"_s, Qt::CaseInsensitive))
        return ident.sliced(2);
    return Color.name(QColor::HexRgb).toUpper();
}

// A colour name without "cl", "#RRGGBB" or a number of the platform's colour (red low byte).
bool devFormColorFromText(const QString &Text, QColor &Color)
{
    // When no colour can be read the result is false and Color keeps its value, which lets
    // loadSettings start from the current palette.
    const QString text = Text.trimmed();
    if (text.startsWith(u'#')) {
        const QColor parsed = QColor::fromString(text);
        if (parsed.isValid())
            Color = parsed;
        return parsed.isValid();
    }
    int32_t value = 0;
    // The name is tried before the number, with the "cl" put back that devFormColorText takes off.
    if (!IdentToColor(u"cl"_s + text, value) && !TryStrToInt(text, value))
        return false;
    value = ColorToRGB(value);
    // Red is the low byte: 255 is pure red, and 65280 pure green.
    Color = QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    return true;
}

// One bit for each style: bold 1, italic 2, underline 4, strike-out 8, so bold and underlined is
// 5. devFormApplyStyle must use the same bits, as the number is kept in the ini file.
int devFormFontStyle(const QFont &Font)
{
    return (Font.bold() ? 1 : 0) | (Font.italic() ? 2 : 0) | (Font.underline() ? 4 : 0) |
           (Font.strikeOut() ? 8 : 0);
}

void devFormApplyStyle(QFont &Font, int Style)
{
    Font.setBold(Style & 1);
    Font.setItalic(Style & 2);
    Font.setUnderline(Style & 4);
    Font.setStrikeOut(Style & 8);
}

// The button's picture: the desktop theme's, else one of the style's own.
QIcon devFormButtonIcon(const QString &Name, const QStyle *Style)
{
    struct ButtonIcon
    {
        QStringView button;
        const char *theme;
        QStyle::StandardPixmap fallback;
    };
    // Looked up by the button's object name, so renaming a button in buildWindow loses its picture
    // unless the name is changed here as well.
    static constexpr ButtonIcon kIcons[] = {
        {u"RePrint", "document-print", QStyle::SP_FileIcon},
        {u"btnPrevData", "go-previous", QStyle::SP_ArrowBack},
        {u"btnNextData", "go-next", QStyle::SP_ArrowForward},
        {u"btnCancel", "window-close", QStyle::SP_DialogCloseButton},
        {u"btFirst", "go-first", QStyle::SP_MediaSkipBackward},
        {u"btPrev10", "media-seek-backward", QStyle::SP_MediaSeekBackward},
        {u"btNext10", "media-seek-forward", QStyle::SP_MediaSeekForward},
        {u"btLast", "go-last", QStyle::SP_MediaSkipForward},
        {u"btnSave", "document-save", QStyle::SP_DialogSaveButton},
        {u"ToolButton3", "edit-clear", QStyle::SP_TrashIcon},
        {u"btnSelectAll", "edit-select-all", QStyle::SP_FileDialogListView},
        {u"btnCopy", "edit-copy", QStyle::SP_FileDialogDetailedView},
        {u"ToolButton1", "preferences-desktop-font", QStyle::SP_FileDialogContentsView},
        {u"btnInfo", "help-about", QStyle::SP_MessageBoxInformation},
    };
    for (const ButtonIcon &icon : kIcons) {
        if (icon.button == Name)
            return QIcon::fromTheme(QString::fromLatin1(icon.theme),
                                    Style->standardIcon(icon.fallback));
    }
    // The button that expands the bar is not in the table; updateButtons sets its picture
    // according to the bar's state.
    return {};
}

} // namespace

// ---- TDevForm

TDevForm::TDevForm(QWidget *AOwner, const QString &aDevFormID, const QString &aDevFormType)
    : QMainWindow(AOwner), fDevFormType(aDevFormType),
      fIniFileName(LocalDataDir() + u"DevForm.ini"_s), fDevFormID(aDevFormID)
{
    setObjectName(u"DevForm"_s);
    buildWindow();
    // The same section name that loadSettings puts in for an empty ID, so both read one section.
    // fDevFormID itself is still empty here.
    const QString section = fDevFormID.isEmpty() ? u"Základní"_s : fDevFormID;
    // Read in the constructor and not with the other settings, because changing a window flag on a
    // visible window hides it.
    fShowOnTaskBar = IniReadBoolDef(section, u"ShowOnTaskBar", true, iniWriteDefault, fIniFileName);
    // Without its own task-bar button it is a tool window of the application.
    if (!fShowOnTaskBar)
        setWindowFlag(Qt::Tool, true);
    buildCaption();
}

TDevForm::~TDevForm()
{
    // Settings that were not loaded are not saved, or the built-in look would overwrite the stored
    // one. The memo is still alive here; child widgets are deleted after this body.
    if (m_settingsLoaded)
        saveSettings();
}

// The names between percent signs match the fields that buildCaption supplies: window ID, current
// print and number of prints.
QString TDevForm::DefaultCaption()
{
    return u"Kelvo tisk %FRMID% [%BONNR%/%BONCNT%]"_s;
}

// Needs m_toolBar. The form owns the action, and its entry in m_buttons tells updateButtons
// whether it stays visible on the short bar.
QAction *TDevForm::addButton(const QString &Name, const QString &Hint, bool Always)
{
    auto *action = new QAction(devFormButtonIcon(Name, style()), Hint, this);
    action->setObjectName(Name);
    action->setToolTip(Hint);
    m_toolBar->addAction(action);
    m_buttons.emplace_back(action, Always);
    return action;
}

void TDevForm::buildWindow()
{
    resize(324, 572);
    setMinimumSize(310, 610);
    QFont windowFont(u"Tahoma"_s);
    windowFont.setPixelSize(11);
    setFont(windowFont);
    m_toolBar = addToolBar(u"ToolBar1"_s);
    m_toolBar->setObjectName(u"ToolBar1"_s);
    m_toolBar->setMovable(false);
    m_toolBar->setIconSize(QSize(48, 48));
    // Pictures only: the short bar's five buttons fit the window's width.
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    m_expand = addButton(u"btnShowHideOtherButtons"_s, u"Další funkce"_s, true);
    connect(m_expand, &QAction::triggered, this, [this] {
        m_expanded = !m_expanded;
        updateButtons();
    });
    // Kept in a member because SetReprintDeviceID switches it on and off.
    m_reprint = addButton(u"RePrint"_s, u"Vytisknout kopii"_s, true);
    connect(m_reprint, &QAction::triggered, this, [this] { reprint(); });
    connect(addButton(u"btnPrevData"_s, u"Předchozí tisk"_s, true), &QAction::triggered, this,
            [this] { moveBy(-1); });
    connect(addButton(u"btnNextData"_s, u"Následující tisk"_s, true), &QAction::triggered, this,
            [this] { moveBy(1); });
    QAction *cancel = addButton(u"btnCancel"_s, u"Zruš a zavři"_s, true);
    // Closing just hides the window, as nothing here asks for deletion on close; the history stays
    // and the module can show the window again.
    cancel->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_F8)});
    cancel->setShortcutContext(Qt::WindowShortcut);
    connect(cancel, &QAction::triggered, this, [this] { close(); });
    // Separators are listed too, so that they vanish with the buttons they divide.
    m_buttons.emplace_back(m_toolBar->addSeparator(), false);
    // The step is worked out so that it ends at print 1: from print 7 it is -6. The button for the
    // last print does the same towards PrnCnt.
    connect(addButton(u"btFirst"_s, u"První tisk"_s, false), &QAction::triggered, this,
            [this] { moveBy(1 - PrnAct); });
    connect(addButton(u"btPrev10"_s, u"O 10 tisků zpět"_s, false), &QAction::triggered, this,
            [this] { moveBy(-10); });
    connect(addButton(u"btNext10"_s, u"O 10 tisků vpřed"_s, false), &QAction::triggered, this,
            [this] { moveBy(10); });
    connect(addButton(u"btLast"_s, u"Poslední tisk"_s, false), &QAction::triggered, this,
            [this] { moveBy(PrnCnt - PrnAct); });
    m_buttons.emplace_back(m_toolBar->addSeparator(), false);
    QAction *save = addButton(u"btnSave"_s, u"Uložit..."_s, false);
    save->setShortcut(QKeySequence(Qt::Key_F2));
    connect(save, &QAction::triggered, this, [this] { saveToFile(); });
    connect(addButton(u"ToolButton3"_s, u"Vymazat paměť všech tisků"_s, false), &QAction::triggered,
            this, [this] { askClearHistory(); });
    QAction *selectAll = addButton(u"btnSelectAll"_s, u"Označit vše"_s, false);
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(selectAll, &QAction::triggered, this, [this] { mmoLines->selectAll(); });
    QAction *copy = addButton(u"btnCopy"_s, u"Kopírovat"_s, false);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(copy, &QAction::triggered, this, [this] { mmoLines->copy(); });
    m_buttons.emplace_back(m_toolBar->addSeparator(), false);
    connect(addButton(u"ToolButton1"_s, u"Nastavení písma"_s, false), &QAction::triggered, this,
            [this] { chooseFont(); });
    QAction *info = addButton(u"btnInfo"_s, u"Informace..."_s, false);
    info->setShortcut(QKeySequence(Qt::Key_F1));
    connect(info, &QAction::triggered, this, [this] { showInfo(); });
    for (const auto &[action, always] : m_buttons)
        addAction(action);
    // A hidden action takes no keys: the short bar's hidden buttons keep theirs through a
    // window action each.
    for (const auto &[action, always] : m_buttons) {
        if (always || action->shortcuts().isEmpty())
            continue;
        auto *key = new QAction(this);
        key->setObjectName(action->objectName() + u"Key"_s);
        connect(key, &QAction::triggered, action, &QAction::trigger);
        addAction(key);
        m_hiddenButtonKeys.emplace_back(action, key);
    }

    mmoLines = new QPlainTextEdit(this);
    mmoLines->setObjectName(u"mmoLines"_s);
    mmoLines->setReadOnly(true);
    mmoLines->setFrameShape(QFrame::NoFrame);
    mmoLines->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoLines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont(u"Courier New"_s);
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setPixelSize(12);
    memoFont.setBold(true);
    mmoLines->setFont(memoFont);
    // Lets eventFilter see Escape before the memo does.
    mmoLines->installEventFilter(this);
    setCentralWidget(mmoLines);
    statusBar()->setObjectName(u"StatusBar1"_s);
    // Needs all the actions above, m_expand included, and brings the bar to its first state.
    updateButtons();
    // An empty ID leaves the reprint button disabled until the module names a device.
    SetReprintDeviceID({});
}

QAction *TDevForm::ButtonAction(const QString &Name) const
{
    for (const auto &[action, always] : m_buttons) {
        if (action->objectName() == Name)
            return action;
    }
    // Also the answer for an unknown name, so callers must check.
    return nullptr;
}

void TDevForm::updateButtons()
{
    for (const auto &[action, always] : m_buttons)
        action->setVisible(always || m_expanded);
    for (const auto &[button, key] : m_hiddenButtonKeys)
        key->setShortcuts(m_expanded ? QList<QKeySequence>() : button->shortcuts());
    m_expand->setIcon(style()->standardIcon(m_expanded
                                                ? QStyle::SP_ToolBarVerticalExtensionButton
                                                : QStyle::SP_ToolBarHorizontalExtensionButton));
}

void TDevForm::SetReprintDeviceID(const QString &Value)
{
    fReprintDeviceID = Value;
    m_reprint->setEnabled(!fReprintDeviceID.isEmpty());
}

// The caption depends on the type: "T" takes it from the template, any other value shows the plain
// ID.
void TDevForm::SetDevFormType(const QString &Value)
{
    fDevFormType = Value;
    buildCaption();
}

void TDevForm::AddData(const QString &MemoData)
{
    fPrintData.push_back({MemoData});
    // At least 1, so the print just added survives even when the setting is 0 or negative.
    const size_t cap = size_t(std::max(1, HistoryMax));
    // The oldest prints go first: with a limit of 1000 and 1001 entries, the first one is erased.
    if (fPrintData.size() > cap)
        fPrintData.erase(fPrintData.begin(), fPrintData.end() - qsizetype(cap));
    // PrnCnt mirrors the size of the list and PrnAct counts from 1. A new print becomes the
    // current one, even if the user was looking at an older one.
    PrnCnt = int(fPrintData.size());
    PrnAct = PrnCnt;
    ShowPrintData(0);
}

void TDevForm::RunForm()
{
    // The first show loads the settings through showEvent.
    show();
    raise();
}

void TDevForm::ClearHistory()
{
    fPrintData.clear();
    // Both counters go to 0, which ShowPrintData and moveBy take as an empty history.
    PrnCnt = 0;
    PrnAct = 0;
    ShowPrintData(0);
}

void TDevForm::ShowPrintData(int n)
{
    if (fPrintData.empty()) {
        PrnAct = 0;
        PrnCnt = 0;
    }
    // 0 stands for the current print. Other values show that print without moving PrnAct, so the
    // caption would still give the current number.
    if (n == 0)
        n = PrnAct;
    mmoLines->clear();
    // Print n is at index n - 1; a number outside 1 to PrnCnt shows an empty memo. The raw data is
    // kept for reprint().
    fActualDataWithESC = n >= 1 && n <= PrnCnt ? fPrintData[size_t(n - 1)].data : QString();
    QString text = fActualDataWithESC;
    // Works on the copy in text. Options and escape data are not stored with a print, so older
    // prints are shown with the ones set last.
    PrepareDisplayText(text, DevPrintOptions, true, nullptr, -1, ESCData);
    // The CR LF pair comes first in the pattern so that it counts as one break, not two.
    QStringList lines = text.split(QRegularExpression(u"\r\n|\r|\n"_s));
    // Blank lines at the end are dropped so that the cursor, placed at the end, shows the last
    // printed text and not empty space.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    mmoLines->setPlainText(lines.join(u'\n'));
    focusEnd();
    buildCaption();
}

void TDevForm::focusEnd()
{
    mmoLines->setFocus();
    mmoLines->moveCursor(QTextCursor::End);
}

void TDevForm::buildCaption()
{
    // Used for types other than "T", and when the template fails before any caption was set.
    QString caption = fDevFormID.isEmpty() ? u"INFO"_s : u"ID: ["_s + fDevFormID + u']';
    if (fDevFormType == u"T"_s) {
        try {
            const QString xml = XMLDocFromArrays({u"FRMID"_s, u"BONNR"_s, u"BONCNT"_s},
                                                 {fDevFormID, PrnAct, PrnCnt});
            // Before the settings are loaded fFormCaption is empty and the default template is
            // used. For window K1 at print 3 of 12 the default ends in "K1 [3/12]".
            const QString templ = fFormCaption.isEmpty() ? DefaultCaption() : fFormCaption;
            caption = JoinDataObj(templ, &xml, nullptr, jdoDecodeHTML);
        } catch (const std::exception &) {
            // A template that fails keeps the last caption, so the title does not become empty.
            caption = FrmCaption.isEmpty() ? caption : FrmCaption;
        }
    }
    FrmCaption = caption;
    setWindowTitle(caption);
    statusBar()->showMessage(u"%1/%2"_s.arg(PrnAct).arg(PrnCnt));
}

void TDevForm::moveBy(int Delta)
{
    int target = PrnAct + Delta;
    // The upper limit is applied first and the lower one last. With 12 prints, going back 10 from
    // print 3 gives -7 and then 1, and going on 10 gives 13 and then 12; an empty history stays at
    // 0.
    target = std::min(target, PrnCnt);
    target = std::max(target, PrnCnt > 0 ? 1 : 0);
    PrnAct = target;
    ShowPrintData(0);
}

void TDevForm::reprint()
{
    if (!fOnReprint || fReprintDeviceID.isEmpty())
        return;
    // The window is disabled while the callback runs, so a second click cannot start another
    // reprint.
    m_toolBar->setEnabled(false);
    setEnabled(false);
    QString answer;
    try {
        answer = fOnReprint(this, fReprintDeviceID, fActualDataWithESC);
    } catch (const std::exception &e) {
        // An exception becomes an error reply. It then takes the same way as a refused reprint,
        // and the window is enabled again.
        answer = u"ERR#"_s + QString::fromStdString(e.what());
    }
    setEnabled(true);
    m_toolBar->setEnabled(true);
    if (IsReplyOK(answer))
        return;
    const QString text = ReplyErrorTextDef(answer, u"Chybná odpověď");
    // Stays 0 for an answer that is neither OK nor an error reply. An error reply gives the number
    // in its first square brackets, so "[12]" gives 12, and 2 when there is none or it is not a
    // number.
    int code = 0;
    if (IsErrReply(answer)) {
        static const QRegularExpression bracket(u"\\[([^\\]]*)\\]"_s);
        const QRegularExpressionMatch m = bracket.match(answer);
        int32_t value = 0;
        code = m.hasMatch() && TryStrToInt(m.captured(1), value) ? value : 2;
    }
    qzMsgError(code, text);
}

void TDevForm::saveToFile()
{
    const QString name = QFileDialog::getSaveFileName(this, QString(), QString(),
                                                      u"Text Files (*.txt);;All Files (*.*)"_s);
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return;
    // A name without an extension gets .txt: "receipt" becomes "receipt.txt", while "receipt.log"
    // stays. The file receives the text shown in the memo as UTF-8, not the raw data with markup.
    QString target = name;
    if (QFileInfo(target).suffix().isEmpty())
        target += u".txt"_s;
    (void)replaceFileContents(target, {mmoLines->toPlainText().toUtf8()});
}

void TDevForm::askClearHistory()
{
    if (qzMsgBoxYN(u"Vymazat tiskovou historii?"_s, false))
        ClearHistory();
}

void TDevForm::chooseFont()
{
    bool ok = false;
    // Changes the memo alone; the choice reaches the ini file when the window is next hidden or
    // destroyed.
    const QFont font = QFontDialog::getFont(&ok, mmoLines->font(), this);
    if (ok)
        mmoLines->setFont(font);
}

void TDevForm::showInfo()
{
    qzMsgInfo(u"[ESC] pro uzavření okna\r[F2] pro uložení textu do souboru"_s);
}

void TDevForm::loadSettings()
{
    try {
        // An unnamed window gets a section name for its settings. This changes the caption as
        // well, so showEvent builds it again.
        if (fDevFormID.isEmpty())
            fDevFormID = u"Základní"_s;
        TIniFileQZ ini(fIniFileName);
        ini.AutoCreateDir = true;
        LoadFormPosFromIni(this, fIniFileName, &ini, 0, fDevFormID);
        QFont font = mmoLines->font();
        font.setFamily(ini.ReadString(fDevFormID, u"fontname", font.family()));
        // The memo font is first set in pixels, and Qt then reports a point size of -1. That value
        // may also have been stored by saveSettings; the test below skips it and keeps the pixel
        // size.
        const int size = ini.ReadInteger(fDevFormID, u"fontsize", font.pointSize());
        if (size > 0)
            font.setPointSize(size);
        devFormApplyStyle(font, ini.ReadInteger(fDevFormID, u"fontstyle", devFormFontStyle(font)));
        mmoLines->setFont(font);
        QColor color = mmoLines->palette().color(QPalette::Text);
        if (devFormColorFromText(ini.ReadString(fDevFormID, u"fontcolor", {}), color)) {
            QPalette palette = mmoLines->palette();
            palette.setColor(QPalette::Text, color);
            mmoLines->setPalette(palette);
        }
        // Not applied to the font; it is held so that saveSettings can write it back unchanged.
        m_fontCharset = ini.ReadInteger(fDevFormID, u"fontcharset", m_fontCharset);
        fFormCaption = ini.ReadString(fDevFormID, u"FormCaption", DefaultCaption());
        // Read here but not written by saveSettings, so a changed value has to come from the ini
        // file.
        HistoryMax = ini.ReadInteger(fDevFormID, u"HistoryMax", kDevFormHistoryMaxDef);
        // Set last on purpose: if anything above throws, the flag stays false, nothing is saved
        // over the stored settings, and the next show tries again.
        m_settingsLoaded = true;
    } catch (const std::exception &e) {
        Log(cErrCodeException, u"DFRMIL "_s + QString::fromStdString(e.what()));
    }
}

void TDevForm::saveSettings()
{
    // Called from hideEvent and from the destructor, where an escaping exception would end the
    // program, so failures are just logged.
    try {
        TIniFileQZ ini(fIniFileName);
        ini.AutoCreateDir = true;
        SaveFormPosToIni(this, fIniFileName, &ini, fDevFormID);
        const QFont font = mmoLines->font();
        ini.WriteString(fDevFormID, u"fontname", font.family());
        ini.WriteInteger(fDevFormID, u"fontsize", font.pointSize());
        ini.WriteString(fDevFormID, u"fontcolor",
                        devFormColorText(mmoLines->palette().color(QPalette::Text)));
        ini.WriteInteger(fDevFormID, u"fontstyle", devFormFontStyle(font));
        ini.WriteInteger(fDevFormID, u"fontcharset", m_fontCharset);
        ini.WriteString(fDevFormID, u"FormCaption", fFormCaption);
    } catch (const std::exception &e) {
        Log(cErrCodeException, u"DFRMIL "_s + QString::fromStdString(e.what()));
    }
}

void TDevForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Loads once for each window; later shows keep what the user has set meanwhile.
    if (!m_settingsLoaded) {
        loadSettings();
        buildCaption();
    }
}

void TDevForm::hideEvent(QHideEvent *event)
{
    // Closing the window comes through here as well, so settings are stored even if the program
    // later ends without destroying the form.
    if (m_settingsLoaded)
        saveSettings();
    QMainWindow::hideEvent(event);
}

void TDevForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The event comes both on gaining and on losing activation; only the first is of interest, and
    // it takes the user back to the end of the text.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        focusEnd();
        updateButtons();
    }
}

bool TDevForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mmoLines && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Escape with no modifier closes the window and is consumed; other keys go on to the memo.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            close();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- TFormModule

TFormModule::TFormModule()
{
    LogP(cErrCodeOK, u"Create FormDevice");
}

TFormModule::~TFormModule()
{
    LogP(cErrCodeOK, u"Destroy FormDevice");
}

// Looks for an open window without creating one. IDs are compared without regard to case, and the
// list keeps ownership of the result.
TDevForm *TFormModule::Form(const QString &aDevFormID) const
{
    for (const auto &[id, form] : fFormList) {
        if (id.compare(aDevFormID, Qt::CaseInsensitive) == 0)
            return form.get();
    }
    return nullptr;
}

TDevForm *TFormModule::formFor(const QString &aDevFormID)
{
    if (TDevForm *form = Form(aDevFormID))
        return form;
    // Without widgets there is no window. Callers treat the null as success, so a job does not
    // fail for want of a display.
    if (!WidgetsAvailable())
        return nullptr;
    auto form = std::make_unique<TDevForm>(nullptr, aDevFormID, u"T"_s);
    // Handed over once, when the window is made; nothing here passes a later change of OnReprint
    // on to windows already open.
    form->fOnReprint = OnReprint;
    // Shown before it is returned, so its settings, HistoryMax among them, have been read when the
    // first print is added.
    form->RunForm();
    fFormList.emplace_back(aDevFormID, std::move(form));
    return fFormList.back().second.get();
}

bool TFormModule::SetParsQZ(const QString &aDevFormID, const QString &aReprintDeviceID,
                            const QString &aDevFormParams, const QString &aDevPrintOptions,
                            const QString &aESCData)
{
    TDevForm *form = formFor(aDevFormID);
    if (!form)
        return true;
    form->SetDevFormParams(aDevFormParams);
    // Set before any document arrives, since ShowPrintData reads the options and escape data each
    // time it renders.
    form->DevPrintOptions = aDevPrintOptions;
    form->SetReprintDeviceID(aReprintDeviceID);
    form->ESCData = aESCData;
    form->RunForm();
    return true;
}

bool TFormModule::ShowDataQZ(const QString &aDevFormID, const QString &data)
{
    TDevForm *form = formFor(aDevFormID);
    if (!form) {
        // Answered as shown, so that a run without a display goes on; the log says it was not.
        Log(cErrCodeOK, u"FRM ["_s + aDevFormID + u"]: no display, document of "_s +
                            QString::number(data.size()) + u" characters not shown"_s);
        return true;
    }
    static const QString kClose = u"<close/>"_s;
    // Data may hold several documents, each ended by the close tag. A, close, B, close gives two
    // prints and an empty remainder, which is skipped. The tag is put back on each piece, so a
    // last piece that lacked it gets one too.
    for (const QString &piece : data.split(kClose)) {
        if (!piece.isEmpty())
            form->AddData(piece + kClose);
    }
    // Brings back a window the user has closed; one that is already open is not raised again.
    if (form->isHidden())
        form->RunForm();
    return true;
}

bool TFormModule::GetDevStatusQZ(const QString &) const
{
    return true;
}

void TFormModule::ClearHistory(const QString &aDevFormID)
{
    // A window that was not opened has no history, so none is created for this.
    if (TDevForm *form = Form(aDevFormID))
        form->ClearHistory();
}

TFormModule *FormDeviceModule()
{
    // Resetting the pointer after the delete keeps a later call from using the destroyed module;
    // it would make a new one.
    static TFormModule *module = nullptr;
    if (!module) {
        module = new TFormModule;
        // The windows must go while the application object still exists.
        qAddPostRoutine([] {
            delete module;
            module = nullptr;
        });
    }
    return module;
}

namespace {

// FRM: piece 1 of the parameters is the window's ID, 2 the reprint device ID, 3 its parameters.
class PrnScreenFormTransport : public TPrnDevTransport
{
public:
    Outcome Connect(TPrnDevSet &Set) override
    {
        // Connecting means opening the window or finding it, and giving it the current settings.
        const QString id = CommaPiece(Set.dvConPars, 1);
        if (FormDeviceModule()->SetParsQZ(id, CommaPiece(Set.dvConPars, 2),
                                          CommaPiece(Set.dvConPars, 3), Set.dvPrintOptions,
                                          Set.dvESCData))
            return PrnDevOk();
        Log(cErrCodeFileIO, u"Cannot connect to FRM ["_s + id + u']');
        return PrnDevFailed(u"Nelze otevřít ["_s + id + u"]<br>Zařízení FRM ["_s + Set.dvName +
                            u']');
    }

    // The window stays open with its history after the job.
    Outcome Disconnect(const TPrnDevSet &) override { return PrnDevOk(); }

    Outcome SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t, QByteArray &,
                     uint32_t) override
    {
        // Uses the same first piece as Connect, so both reach the same window; if it does not
        // exist yet, it is opened here.
        if (!FormDeviceModule()->ShowDataQZ(CommaPiece(Set.dvConPars, 1),
                                            DeviceTextFromBytes(Data)))
            return PrnDevFailed(u"Chyba při zobrazení ["_s + Set.dvName + u']');
        // The length reported is the number of bytes received, not of characters shown.
        return PrnDevOk(u"Odesláno OK délka="_s + QString::number(Data.size()));
    }
};

} // namespace

std::unique_ptr<TPrnDevTransport> MakePrnScreenFormTransport(TPrnDeviceBase &)
{
    return std::make_unique<PrnScreenFormTransport>();
}
