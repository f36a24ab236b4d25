/*
 * Shows message boxes, a one-line input box and file dialogs, all built from Qt widgets. A message
 * box is laid out by CreateMsgForm from a table of buttons, placed by ShowMsgForm and run by
 * ShowModalTimeout, either in Qt's own modal loop or in a polling loop that counts down. Buttons
 * report through SetModalResult, which behaves differently in the two loops. File dialogs share
 * one routine and a process-wide store of the last folder used. Without widgets the public dialog
 * functions return mrNone, false or an empty text instead of opening a window.
 */
#include "framework/base/dialogs.h"

#include "framework/base/appfolders.h"
#include "framework/base/appwait.h"
#include "framework/base/log.h"
#include "framework/base/progress.h"
#include "framework/base/textmacros.h"
#include "framework/text/seplists.h"
#include "platform/fileops.h"
#include "platform/rtlformat.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

// The table is indexed by TMsgDlgBtn, so its rows must keep the order of that enum. The name
// becomes the object name by which buttons are found later, and mrNone as result marks a button
// that doesn't close the box.
struct ButtonRow
{
    const char16_t *name;
    const char16_t *caption;
    int result;
};

// "&Přerušit": the accelerator sign is "&".
constexpr std::array<ButtonRow, 12> kButtons{{
    {u"Yes", u"&Ano", mrYes},
    {u"No", u"&Ne", mrNo},
    {u"OK", u"&OK", mrOk},
    {u"Cancel", u"&Zrušit", mrCancel},
    {u"Abort", u"&Přerušit", mrAbort},
    {u"Retry", u"Opa&kovat", mrRetry},
    {u"Ignore", u"&Ignorovat", mrIgnore},
    {u"All", u"&Vše", mrAll},
    {u"NoToAll", u"N&e vše", mrNoToAll},
    {u"YesToAll", u"An&o vše", mrYesToAll},
    {u"Help", u"Nápo&věda", mrNone},
    {u"Close", u"Zavří&t", mrClose},
}};

// CreateMsgForm stores each button's result under this property; ShowModalTimeout reads it when
// the time runs out.
const char *const kResultProperty = "modalResult";

// Ignores case, so "YES" finds the button named "Yes". Returns null when the form has no such
// button.
QPushButton *findButton(const QWidget *form, QStringView name)
{
    const auto buttons = form->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return button;
    }
    return nullptr;
}

bool hasButton(TMsgDlgButtons buttons, TMsgDlgBtn button)
{
    return (buttons & MsgDlgBtn(button)) != 0;
}

QString typeCaption(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return u"Varování"_s;
    case mtError:
        return u"Chyba"_s;
    case mtInformation:
        return u"Informace"_s;
    case mtConfirmation:
        return u"Potvrzení"_s;
    case mtCustom:
        break;
    }
    return DefaultMsgTitle();
}

// The null icon for mtCustom makes CreateMsgForm leave out the picture and its column.
QIcon typeIcon(TMsgDlgType type)
{
    QStyle *style = QApplication::style();
    switch (type) {
    case mtWarning:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case mtError:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case mtInformation:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case mtConfirmation:
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case mtCustom:
        break;
    }
    return {};
}

// Per-process cache of caption widths, one per button and font (captions of the table only):
// a box in a larger font must not get the narrower buttons of an earlier one.
int captionWidth(const QFont &font, TMsgDlgBtn button, const QString &caption)
{
    static QHash<QString, int> cache;
    // The key holds the button and font but not the text, so a caller's own caption is measured
    // each time; cached, it would give its width to the standard caption.
    const bool ownCaption = caption == MsgDlgButtonCaption(button);
    const QString key = QString::number(button) + u'|' + font.key();
    if (ownCaption) {
        if (auto it = cache.constFind(key); it != cache.constEnd())
            return it.value();
    }
    QString plain = caption;
    // The accelerator sign isn't drawn, so it must not count in the width. The removal works on a
    // copy.
    const int width = QFontMetrics(font).horizontalAdvance(plain.remove(u'&'));
    if (ownCaption)
        cache.insert(key, width);
    return width;
}

// The leading blank sets the number apart from the caption it is appended to.
QString countdownText(double seconds)
{
    return Format(u" [%.1f]", {seconds});
}

// The remembered folders of the file dialogs, for the life of the process.
QHash<QString, QString> &rememberedFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}

bool shiftHeld()
{
    // The order matters: the keyboard is queried only once widgets are known to be available.
    return WidgetsAvailable() && (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
}

// The remembered folder wins over InitialDir, and holding Shift sets it aside for this call. The
// folder is created before the dialog opens on it, and a failure to do so is ignored.
QString dialogFolder(const QString &key, const QString &initialDir)
{
    const QString remembered = rememberedFolders().value(key);
    QString folder;
    if (!remembered.isEmpty() && !shiftHeld()) {
        folder = remembered;
    } else if (initialDir.isEmpty()) {
        folder = UsrDatDir();
    } else {
        ResolveFileName(initialDir, {}, true, folder);
    }
    (void)createFolderPath(folder);
    return folder;
}

QString extNoDot(const QString &ext)
{
    return ext.startsWith(u'.') ? ext.mid(1) : ext;
}

// One entry per extension and starting folder. The leading dot and the case make no difference, so
// ".XML" and "xml" share an entry.
QString dialogKey(const QString &ext, const QString &initialDir)
{
    return (extNoDot(ext) + u'=' + NormalizeDirPath(initialDir)).toLower();
}

QString dialogFilter(const QString &ext)
{
    const QString e = extNoDot(ext);
    const QString all = u"Všechny soubory (*)"_s;
    if (e.isEmpty() || e == u"*"_s)
        return all;
    // ";;" separates filters in Qt: "xml" gives "*.xml (*.xml);;Všechny soubory (*)".
    return u"*."_s + e + u" (*."_s + e + u");;"_s + all;
}

void rememberFolder(const QString &key, const QString &names)
{
    // Shift is asked again when the dialog closes; held then, it keeps the choice from being
    // remembered.
    if (names.isEmpty() || shiftHeld())
        return;
    // Names are joined by CR LF, so cutting at LF leaves a CR that trimmed() takes off. With
    // several files the first one decides the folder.
    const QString first = names.section(u'\n', 0, 0).trimmed();
    rememberedFolders().insert(key, QFileInfo(first).absolutePath() + u'/');
}

// An empty result means either that the user cancelled or that no widgets are available.
QString runFileDialog(QWidget *owner, QFileDialog::AcceptMode mode, const QString &ext,
                      const QString &initialDir, const QString &fileName, bool mustExist,
                      bool multi, bool overwritePrompt, const QString &title)
{
    if (!WidgetsAvailable())
        return {};
    // Made from the caller's folder, not from the one finally shown, so the next call with the
    // same arguments finds the entry again.
    const QString key = dialogKey(ext, initialDir);
    QFileDialog dialog(owner, title.isEmpty() ? u"Vyber soubor:"_s : title,
                       dialogFolder(key, initialDir), dialogFilter(ext));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    const QString suffix = extNoDot(ext);
    // "*" stands for any file and is no suffix to append to a typed name.
    if (suffix != u"*"_s)
        dialog.setDefaultSuffix(suffix);
    // Multiple selection takes precedence over mustExist, and ExistingFiles accepts existing files
    // in either case.
    if (mode == QFileDialog::AcceptOpen)
        dialog.setFileMode(multi ? QFileDialog::ExistingFiles
                                 : (mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
    else
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList names = dialog.selectedFiles();
    for (QString &name : names)
        name = name.trimmed();
    const QString result = names.join(u"\r\n"_s).trimmed();
    rememberFolder(key, result);
    return result;
}

} // namespace

// This lookup and the two below index the table without a check, so Button has to be one of its
// twelve rows.
QString MsgDlgButtonName(TMsgDlgBtn Button)
{
    return QString::fromUtf16(kButtons[Button].name);
}

QString MsgDlgButtonCaption(TMsgDlgBtn Button)
{
    return QString::fromUtf16(kButtons[Button].caption);
}

int MsgDlgButtonResult(TMsgDlgBtn Button)
{
    return kButtons[Button].result;
}

// Red is in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. Higher bits are ignored,
// so callers must sort out clDefault first, as CreateMsgForm does.
QColor ColorFromTColor(TColor Color)
{
    return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

// ---- TFormTimeout

TFormTimeout::TFormTimeout(QWidget *Parent) : QDialog(Parent)
{}

// In the untimed case done() ends exec(). In the timed case the value is only stored, and the loop
// in ShowModalTimeout picks it up and hides the form. mrNone leaves the box open.
void TFormTimeout::SetModalResult(int Value)
{
    m_modalResult = Value;
    if (Value != mrNone && !m_timed)
        done(Value);
}

void TFormTimeout::closeEvent(QCloseEvent *event)
{
    // mrCancel is only the fallback. While the dialog is visible, QDialog::closeEvent calls the
    // virtual reject(), so the result of the form's cancel button, such as mrNo, replaces it.
    if (m_modalResult == mrNone)
        m_modalResult = mrCancel;
    QDialog::closeEvent(event);
}

void TFormTimeout::reject()
{
    // Esc and closing the window press the cancel button, when the form has one.
    if (QPushButton *cancel = findChild<QPushButton *>(u"__cancel"_s); cancel)
        cancel->click();
    else
        SetModalResult(mrCancel);
}

// Runs the form until a button, closing, the timeout or the end of the program gives a result. A
// timeout of 0 waits without limit in exec(); otherwise fTimeout is in milliseconds and the form
// is polled about ten times a second.
int TFormTimeout::ShowModalTimeout(uint32_t fTimeout)
{
    m_modalResult = mrNone;
    if (fTimeout == 0) {
        m_timed = false;
        exec();
        return m_modalResult;
    }
    // This button shows the countdown and gives the result when time runs out. The default button
    // is preferred, then Cancel, OK and Yes; if none exists, the window title counts down and the
    // result is mrCancel.
    QPushButton *button = findButton(this, MsgDlgButtonName(DefaultButtonLink));
    for (const char16_t *name : {u"Cancel", u"OK", u"YES"}) {
        if (!button)
            button = findButton(this, QStringView(name));
    }
    // Kept apart so that each round builds the text anew instead of appending to the last
    // countdown.
    const QString baseText = button ? button->text() : windowTitle();
    const int timeoutResult = button ? button->property(kResultProperty).toInt() : int(mrCancel);
    const int64_t start = TickCount();
    // Must be set before the form can be clicked, or SetModalResult would call done() instead of
    // leaving the result to the loop.
    m_timed = true;
    setWindowModality(Qt::ApplicationModal);
    show();
    int result = mrNone;
    while (result == mrNone) {
        DelayWithMessages(100, 100);
        // Checked before the stored result, so the end of the program gives mrCancel even if a
        // button was pressed in the same round.
        if (IsAppTerminating()) {
            result = mrCancel;
            break;
        }
        if (m_modalResult != mrNone) {
            result = m_modalResult;
            break;
        }
        // Computed in 64 bits so that large timeouts don't wrap. Started at tick 1000 with 5000
        // ms, tick 3500 leaves 2500, shown as 2.5 seconds.
        const int64_t remaining = start + int64_t(fTimeout) - TickCount();
        QString countdown;
        // At zero the countdown stays empty, which restores the plain caption, and the loop ends
        // after this round. A button whose result is mrNone, such as Help, gives mrCancel here,
        // since mrNone would keep the loop running.
        if (remaining > 0)
            countdown = countdownText(double(remaining) / 1000.0);
        else
            result = timeoutResult == mrNone ? int(mrCancel) : timeoutResult;
        if (button)
            button->setText(baseText + countdown);
        else
            setWindowTitle(baseText + countdown);
    }
    hide();
    m_timed = false;
    m_modalResult = result;
    return result;
}

// ---- TFormFocus

void TFormFocus::showEvent(QShowEvent *event)
{
    // InputQueryEx links its edit field here so that typing can start at once. With no link Qt
    // chooses the focus.
    if (FocusControlOnShowLink)
        FocusControlOnShowLink->setFocus();
    QDialog::showEvent(event);
}

// ---- TMessageFormQZ

TMessageFormQZ::TMessageFormQZ(QWidget *Parent) : TFormTimeout(Parent)
{
    // The application's font for message boxes; CreateMsgForm replaces it when the caller passes a
    // font.
    setFont(QApplication::font("QMessageBox"));
}

// Builds the text that the copy key puts on the clipboard: title, message and captions between
// dashed lines. Captions follow the table order, and the hidden "__cancel" helper is left out
// because no row has that name.
QString TMessageFormQZ::BoxText() const
{
    const QString line = QString(27, u'-') + u"\r\n"_s;
    QString captions;
    const auto buttons = findChildren<QPushButton *>();
    for (const ButtonRow &row : kButtons) {
        for (QPushButton *button : buttons) {
            if (button->objectName() == QStringView(row.name)) {
                QString caption = button->text();
                captions += caption.remove(u'&') + u"   "_s;
            }
        }
    }
    return line + windowTitle() + u"\r\n"_s + line + (Message ? Message->text() : QString()) +
           u"\r\n"_s + line + captions + u"\r\n"_s + line;
}

void TMessageFormQZ::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(BoxText());
        return;
    }
    // Other keys must reach the base class, which handles Enter and Esc.
    TFormTimeout::keyPressEvent(event);
}

// The width is the mean over the 52 letters A to Z and a to z, rounded down: a total of 364 pixels
// gives 7. The dialogs below derive their dialog units from it.
QSize AverageCharSize(const QFont &Font)
{
    const QFontMetrics metrics(Font);
    QString letters;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        letters += QChar(c);
    for (char16_t c = u'a'; c <= u'z'; ++c)
        letters += QChar(c);
    return {metrics.horizontalAdvance(letters) / 52, metrics.height()};
}

// Builds the complete box but doesn't show it. Button widths and text size are worked out first,
// since the fixed window size depends on both, and only then are the child widgets placed. The
// form has no parent, so the caller owns it; widgets and a primary screen must be available.
TMessageFormQZ *CreateMsgForm(const QString &aMsg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                              uint32_t fTimeout, const QStringList &Captions, const QString &aTitle,
                              TColor BackColor, const QFont *Font, TMsgDlgBtn DefaultButton,
                              TColor FontColor)
{
    auto *form = new TMessageFormQZ;
    form->setObjectName(u"MessageFormQZ"_s);
    if (Font)
        form->setFont(*Font);
    QPalette palette = form->palette();
    if (BackColor != clDefault) {
        palette.setColor(QPalette::Window, ColorFromTColor(BackColor));
        form->setAutoFillBackground(true);
    }
    if (FontColor != clDefault)
        palette.setColor(QPalette::WindowText, ColorFromTColor(FontColor));
    form->setPalette(palette);
    form->setLayoutDirection(QApplication::layoutDirection());
    form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    const QSize unit = AverageCharSize(form->font());
    // A horizontal unit is a quarter of the mean letter width, a vertical one an eighth of the
    // font height. For 7 by 16 pixels dx(50) is 350 / 4 = 87 and dy(14) is 28. Multiplying first
    // keeps the rounding loss below one pixel.
    auto dx = [&](int units) { return units * unit.width() / 4; };
    auto dy = [&](int units) { return units * unit.height() / 8; };
    const int hMargin = dx(8), vMargin = dy(8), hSpacing = dx(10), vSpacing = dy(10);
    const int buttonHeight = dy(14), buttonSpacing = dx(4), minButtonWidth = dx(50);
    const QFontMetrics metrics(form->font());
    // Room for the starting value, which has the most digits, so the button needn't grow while it
    // counts down.
    const int countdownExtra =
        fTimeout > 0 ? metrics.horizontalAdvance(countdownText(fTimeout / 1000.0)) : 0;

    // Buttons in table order with their widths.
    struct Planned
    {
        TMsgDlgBtn button;
        QString caption;
        int width;
    };
    QList<Planned> planned;
    int buttonsWidth = 0;
    for (int i = 0; i < int(kButtons.size()); ++i) {
        const auto button = TMsgDlgBtn(i);
        if (!hasButton(Buttons, button))
            continue;
        // Own captions count only as a full set of twelve, indexed by button and not by position
        // among the buttons shown.
        const QString caption = Captions.size() == 12 ? Captions[i] : MsgDlgButtonCaption(button);
        int width = std::max(minButtonWidth, captionWidth(form->font(), button, caption) + 8);
        if (button == DefaultButton)
            width += countdownExtra;
        planned.append({button, caption, width});
        buttonsWidth += width;
    }
    // The max() keeps a box without buttons from getting a negative gap.
    buttonsWidth += std::max(int(planned.size()) - 1, 0) * buttonSpacing;

    const QIcon icon = typeIcon(DlgType);
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    // Wraps at half the screen width; the height follows from the wrapped lines.
    QRect textRect = metrics.boundingRect(QRect(0, 0, screen.width() / 2, 0),
                                          Qt::TextWordWrap | Qt::AlignLeft, aMsg);
    int iconWidth = 0;
    if (!icon.isNull()) {
        iconWidth = 32 + hSpacing;
        // A one-line message still has to leave room for the 32 pixel icon.
        textRect.setHeight(std::max(textRect.height(), 32));
    }
    // The wider of button row and text decides. With the units above, two minimum buttons take 2 *
    // 87 + 7 = 181 and a 300 pixel text with icon takes 300 + 32 + 17 = 349, so the width is 349 +
    // 2 * 14 = 377.
    const int clientWidth = std::max(buttonsWidth, textRect.width() + iconWidth) + 2 * hMargin;
    const int clientHeight = textRect.height() + vSpacing + buttonHeight + 2 * vMargin;
    form->setFixedSize(clientWidth, clientHeight);
    form->move(screen.center() - QPoint(clientWidth / 2, clientHeight / 2));

    // A title from the caller takes precedence over the one for the type.
    QString caption = DlgType == mtCustom ? DefaultMsgTitle() : typeCaption(DlgType);
    if (!aTitle.isEmpty())
        caption = aTitle;
    form->setWindowTitle(caption);

    if (!icon.isNull()) {
        auto *image = new QLabel(form);
        image->setObjectName(u"Image"_s);
        image->setPixmap(icon.pixmap(32, 32));
        image->setGeometry(hMargin, vMargin, 32, 32);
    }
    form->Message = new QLabel(aMsg, form);
    form->Message->setObjectName(u"Message"_s);
    form->Message->setAccessibleName(u"Message"_s);
    form->Message->setWordWrap(true);
    // Keeps Qt from reading a message that contains tags as rich text.
    form->Message->setTextFormat(Qt::PlainText);
    form->Message->setGeometry(hMargin + iconWidth, vMargin, textRect.width(), textRect.height());

    // Chooses what Esc and closing press: Cancel, else No, else OK. A box with Yes and No thus
    // returns mrNo. If none of the three is present, reject() falls back to mrCancel.
    TMsgDlgBtn cancelButton = mbOK;
    if (hasButton(Buttons, mbCancel))
        cancelButton = mbCancel;
    else if (hasButton(Buttons, mbNo))
        cancelButton = mbNo;
    int x = (clientWidth - buttonsWidth) / 2;
    const int y = vMargin + textRect.height() + vSpacing;
    for (const Planned &p : std::as_const(planned)) {
        auto *button = new QPushButton(p.caption, form);
        button->setObjectName(MsgDlgButtonName(p.button));
        button->setAccessibleName(MsgDlgButtonName(p.button));
        const int result = MsgDlgButtonResult(p.button);
        button->setProperty(kResultProperty, result);
        button->setGeometry(x, y, p.width, buttonHeight);
        // Otherwise Qt would make whichever button has the focus the default one.
        button->setAutoDefault(false);
        // A button without a result, like Help, isn't connected and leaves the box open.
        if (result != mrNone)
            QObject::connect(button, &QPushButton::clicked, form,
                             [form, result] { form->SetModalResult(result); });
        if (p.button == DefaultButton) {
            button->setDefault(true);
            button->setFocus();
        }
        if (p.button == cancelButton && hasButton(Buttons, cancelButton)) {
            // The cancel button is found by this second name.
            auto *marker = new QPushButton(form);
            marker->setObjectName(u"__cancel"_s);
            marker->hide();
            QObject::connect(marker, &QPushButton::clicked, button, &QPushButton::click);
        }
        x += p.width + buttonSpacing;
    }
    // Tells ShowModalTimeout which button to try first for the countdown.
    form->DefaultButtonLink = DefaultButton;
    return form;
}

// Returns mrNone when there are no widgets or an exception occurs, so callers must expect a result
// that belongs to no button.
int ShowMsgForm(const QString &aMsg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                TMsgDlgBtn pDefaultButton, const QStringList &Captions, uint32_t fTimeout, HWND,
                TColor BackColor, const QString &aTitle, const QFont *Font, TColor FontColor)
{
    if (!WidgetsAvailable())
        return mrNone;
    try {
        TMsgDlgBtn defaultButton = pDefaultButton;
        // A default that isn't among the buttons is replaced by OK, Yes or Cancel, the first of
        // them that is shown.
        if (!hasButton(Buttons, defaultButton)) {
            defaultButton = mbOK;
            if (!hasButton(Buttons, mbOK) && hasButton(Buttons, mbYes))
                defaultButton = mbYes;
            else if (!hasButton(Buttons, mbOK) && hasButton(Buttons, mbCancel))
                defaultButton = mbCancel;
        }
        std::unique_ptr<TMessageFormQZ> form(CreateMsgForm(aMsg, DlgType, Buttons, fTimeout,
                                                           Captions, aTitle, BackColor, Font,
                                                           defaultButton, FontColor));
        // Owned by the active window, centred over it.
        if (QWidget *owner = QApplication::activeWindow(); owner && owner->isVisible()) {
            const QRect r = owner->frameGeometry();
            if (r.width() > 0 && r.height() > 0) {
                QPoint topLeft = r.center() - QPoint(form->width() / 2, form->height() / 2);
                // Keeps the top left corner from going negative: over an owner centred at x = 100
                // a box 377 wide would start at 100 - 188 = -88 and is moved to 0.
                topLeft.setX(std::max(topLeft.x(), 0));
                topLeft.setY(std::max(topLeft.y(), 0));
                form->move(topLeft);
            }
        }
        return form->ShowModalTimeout(fTimeout);
    } catch (...) {
        return mrNone;
    }
}

int ShowMsgFormFont(const QString &aMsg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                    TMsgDlgBtn pDefaultButton, const QStringList &Captions, uint32_t fTimeout,
                    HWND OwnerWnd, TColor BackColor, const QString &aTitle, const QString &FontName,
                    int FontSize, int FontStyle, TColor FontColor)
{
    if (!WidgetsAvailable())
        return mrNone;
    QFont font = QApplication::font("QMessageBox");
    if (!FontName.isEmpty())
        font.setFamily(FontName);
    // Size 0 is the font's own default height.
    if (FontSize > 0)
        font.setPointSize(FontSize);
    // FontStyle is a set of bits, so 5 means bold and underlined.
    font.setBold(FontStyle & 1);
    font.setItalic(FontStyle & 2);
    font.setUnderline(FontStyle & 4);
    font.setStrikeOut(FontStyle & 8);
    // The font is passed by address; that holds because ShowMsgForm returns only after the box is
    // closed.
    return ShowMsgForm(aMsg, DlgType, Buttons, pDefaultButton, Captions, fTimeout, OwnerWnd,
                       BackColor, aTitle, &font, FontColor);
}

// Value changes only when the user accepts; cancelling or missing widgets leave it as it was and
// return false.
bool InputQueryEx(const QString &ACaption, const QString &APrompt, QString &Value,
                  const QString &fOptions)
{
    LogP(0, u"InputQueryEx:"_s + APrompt);
    // The item "1" in the comma-separated options turns on password mode.
    const bool masked = ItemInSepList(u"1", fOptions, u",");
    // A hidden input stays hidden in the log.
    auto logClose = [&](bool accepted) {
        Log(0,
            u"InputQueryEx:"_s + (accepted ? u"1"_s : u"0"_s) + u'-' + (masked ? u"***"_s : Value));
    };
    if (!WidgetsAvailable()) {
        logClose(false);
        return false;
    }
    TFormFocus form(QApplication::activeWindow());
    form.setObjectName(u"InputQueryEx"_s);
    form.setFont(QApplication::font("QMessageBox"));
    form.setWindowTitle(ACaption);
    const QSize unit = AverageCharSize(form.font());
    auto dx = [&](int units) { return units * unit.width() / 4; };
    auto dy = [&](int units) { return units * unit.height() / 8; };

    auto *prompt = new QLabel(APrompt, &form);
    prompt->setObjectName(u"Prompt"_s);
    prompt->setAccessibleName(u"Prompt"_s);
    prompt->setWordWrap(true);
    prompt->setGeometry(dx(8), dy(8), dx(164), prompt->heightForWidth(dx(164)));
    auto *edit = new QLineEdit(Value, &form);
    edit->setObjectName(u"Edit"_s);
    edit->setAccessibleName(u"Edit"_s);
    // QLineEdit cuts a longer starting value to this length, so accepting it unchanged returns the
    // shortened text.
    edit->setMaxLength(255);
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    // bottom() is the last row inside the rectangle, hence the + 1 before the gap of 5 pixels.
    edit->setGeometry(dx(8), prompt->geometry().bottom() + 1 + 5, dx(164),
                      edit->sizeHint().height());
    edit->selectAll();
    form.FocusControlOnShowLink = edit;
    const int buttonTop = edit->geometry().bottom() + 1 + 15;
    auto *ok = new QPushButton(u"OK"_s, &form);
    ok->setObjectName(u"OK"_s);
    ok->setDefault(true);
    ok->setGeometry(dx(38), buttonTop, dx(50), dy(14));
    auto *cancel = new QPushButton(u"&Zrušit"_s, &form);
    cancel->setObjectName(u"Cancel"_s);
    cancel->setGeometry(dx(92), buttonTop, dx(50), dy(14));
    QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);
    form.setFixedSize(dx(180), buttonTop + dy(14) + 13);

    const bool accepted = form.exec() == QDialog::Accepted;
    // Value is taken over before logClose, which reads it by reference, so the log shows the
    // accepted text.
    if (accepted)
        Value = edit->text();
    logClose(accepted);
    return accepted;
}

QString SelectFileToOpen(QWidget *Owner, const QString &Ext, const QString &InitialDir,
                         QString &FileNames, const QString &FileName, bool fMustExist, bool fMulti,
                         const QString &Title)
{
    // The same text goes to FileNames and the return value. Several files are separated by CR LF,
    // and cancelling empties FileNames, whatever it held before.
    FileNames = runFileDialog(Owner, QFileDialog::AcceptOpen, Ext, InitialDir, FileName, fMustExist,
                              fMulti, false, Title);
    return FileNames;
}

QString SelectFileToSave(QWidget *Owner, const QString &Ext, const QString &InitialDir,
                         QString &FileName, bool fOverwritePrompt, const QString &DefaultName,
                         const QString &Title)
{
    // DefaultName only fills in the name at the start; FileName is purely an output and ends up
    // empty after a cancel.
    FileName = runFileDialog(Owner, QFileDialog::AcceptSave, Ext, InitialDir, DefaultName, false,
                             false, fOverwritePrompt, Title);
    return FileName;
}
