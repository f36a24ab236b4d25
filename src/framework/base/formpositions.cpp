/*
 * Restores and saves the place, size and window state of forms, and places a form from a
 * comma-separated text. LoadFormPos and SaveFormPos pick the store from the application setting
 * and pass it to the ini variants, which open an ini file themselves when they get no store. Each
 * form has its own section below a base section, whose switches can turn off parts of the reading
 * and writing. A position given on the command line goes through FormPosFromSwitch to
 * FormPosFromText and, when the caller asks for it, replaces the stored one.
 */
#include "framework/base/formpositions.h"

#include "framework/base/appfolders.h"
#include "framework/base/commandline.h"
#include "framework/base/errorcodes.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/base/registry.h"
#include "framework/base/textmacros.h"
#include "framework/text/generalutils.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "platform/fileops.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Gives "Forms\Name" for a form with an object name. Forms without one share the base section and
// so overwrite each other's values.
QString formSection(const QString &base, const QWidget *form)
{
    const QString name = form->objectName().trimmed();
    return name.isEmpty() ? base : base + u'\\' + name;
}

// The store of LoadFormPos/SaveFormPos by the application setting.
std::unique_ptr<TCustomIniFile> defaultStore()
{
    // The result nullptr has two meanings, no saving at all or the forms ini file, so callers must
    // test for sfdNone first.
    switch (ApplicationQZDefaults().SaveFormsDestination) {
    case sfdNone:
        return nullptr;
    case sfdRegIniData: {
        QString path = GetAppUserRegPath();
        const QString root = u"HKEY_CURRENT_USER\\"_s;
        if (path.startsWith(root, Qt::CaseInsensitive))
            path.remove(0, root.size());
        return std::make_unique<TRegistryIniFile>(path);
    }
    case sfdDefault:
    case sfdFormsIni:
        break;
    }
    return nullptr;
}

std::unique_ptr<TCustomIniFile> fileStore(const QString &iniFileName, bool forLoad)
{
    // A blank name means the common forms ini file.
    const QString name =
        iniFileName.trimmed().isEmpty() ? FormsIniFileName() : ResolveIniFileName(iniFileName, {});
    if (forLoad)
        (void)createFolderPath(QFileInfo(name).absolutePath());
    auto ini = std::make_unique<TIniFileAutoDir>(name);
    ini->AutoCreateDir = true;
    return ini;
}

// The given store, else the named file's (held in own).
TCustomIniFile *storeFor(TCustomIniFile *given, const QString &iniFileName, bool forLoad,
                         std::unique_ptr<TCustomIniFile> &own)
{
    // A given store stays the caller's. One opened here belongs to own, which must live as long as
    // the returned pointer is used.
    if (given)
        return given;
    own = fileStore(iniFileName, forLoad);
    return own.get();
}

QString baseSection(const QString &section)
{
    return section.isEmpty() ? u"Forms"_s : section;
}

QScreen *screenAt(int index)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return index >= 0 && index < screens.size() ? screens[index] : nullptr;
}

// Picks the screen that shows the largest area of the form; on a tie the first one stays. A form
// outside all screens gets the primary one.
QScreen *screenOfForm(const QWidget *form)
{
    QScreen *best = nullptr;
    int bestArea = 0;
    const QRect r = form->frameGeometry();
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect i = s->geometry().intersected(r);
        if (i.width() * i.height() > bestArea) {
            bestArea = i.width() * i.height();
            best = s;
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

// The strip above the client area must overlap a monitor by more than 20 pixels both ways.
bool captionVisible(const QWidget *form)
{
    const QRect frame = form->frameGeometry();
    const QRect client = form->geometry();
    // Without a frame above the client area the height would be 0 and could never overlap, hence
    // at least 1.
    QRect strip(frame.left(), frame.top(), frame.width(), std::max(client.top() - frame.top(), 1));
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect i = s->geometry().intersected(strip);
        // A strip of up to 20 pixels in height needs just one visible row, a higher one more than
        // 20. With 30 pixels, 15 visible rows are too few; with 18, a single row will do. The
        // width must show more than 20 pixels in either case.
        if (i.width() > 20 && i.height() > 0 && (strip.height() <= 20 || i.height() > 20))
            return true;
    }
    return false;
}

void centreOnScreen(QWidget *form)
{
    if (QScreen *s = QGuiApplication::primaryScreen())
        form->move(s->geometry().center() - QPoint(form->width() / 2, form->height() / 2));
}

} // namespace

void LoadFormPos(QWidget *Form, int Flags)
{
    // Has to come before defaultStore: its nullptr would otherwise be taken as a request for the
    // forms ini file.
    if (ApplicationQZDefaults().SaveFormsDestination == sfdNone)
        return;
    const auto store = defaultStore();
    LoadFormPosFromIni(Form, {}, store.get(), Flags);
}

void SaveFormPos(QWidget *Form)
{
    if (ApplicationQZDefaults().SaveFormsDestination == sfdNone)
        return;
    const auto store = defaultStore();
    SaveFormPosToIni(Form, {}, store.get());
}

void LoadFormPosFromIni(QWidget *Form, const QString &IniFileName, TCustomIniFile *IniFile,
                        int Flags, const QString &Section)
{
    // Tested before "noloadform", so a position from the command line applies even when loading is
    // switched off.
    if ((Flags & lfpSwitchFirst) && (HasCmdSwitch(u"formpos") || CmdSwitchOrValue(u"formpos"))) {
        FormPosFromSwitch(Form);
        return;
    }
    if (HasCmdSwitch(u"noloadform") || !Form)
        return;
    std::unique_ptr<TCustomIniFile> own;
    TCustomIniFile *ini = storeFor(IniFile, IniFileName, true, own);
    const QString base = baseSection(Section);
    // The base section can only add restrictions; it never lifts a flag the caller has set.
    if (!ini->ReadBool(base, u"ReadRect", true))
        Flags |= lfpNoPosition | lfpNoSize;
    if (!ini->ReadBool(base, u"ReadState", true))
        Flags |= lfpNoState;
    const QString section = formSection(base, Form);
    // The presence of Left stands for the whole rectangle. With lfpRectOnlyWhenStored a form
    // without it is centred and keeps its size.
    const bool hasLeft = ini->ValueExists(section, u"Left");
    if (!(Flags & lfpRectOnlyWhenStored) || hasLeft) {
        // The current geometry supplies each value that is not stored or not wanted.
        QRect r = Form->geometry();
        if (!(Flags & lfpNoPosition))
            r.moveTo(ini->ReadInteger(section, u"Left", r.left()),
                     ini->ReadInteger(section, u"Top", r.top()));
        if (!(Flags & lfpNoSize))
            r.setSize(QSize(ini->ReadInteger(section, u"Width", r.width()),
                            ini->ReadInteger(section, u"Height", r.height())));
        Form->setGeometry(r);
    } else if (!(Flags & lfpNoPosition)) {
        centreOnScreen(Form);
    }
    // Brings back a form whose stored place is no longer on a monitor, for example after a screen
    // was unplugged.
    if (!captionVisible(Form))
        Form->move(0, 0);
    if (!(Flags & lfpNoState)) {
        // A missing value counts as 0, normal. The value 1, saved for a minimised form, matches
        // neither branch, so the form does not open minimised.
        const int state = ini->ReadInteger(section, u"WindowState", 0);
        if (state == 0)
            Form->setWindowState(Form->windowState() &
                                 ~(Qt::WindowMaximized | Qt::WindowMinimized));
        else if (state == 2)
            Form->setWindowState((Form->windowState() & ~Qt::WindowMinimized) |
                                 Qt::WindowMaximized);
    }
}

void SaveFormPosToIni(QWidget *Form, const QString &IniFileName, TCustomIniFile *IniFile,
                      const QString &Section)
{
    if (HasCmdSwitch(u"nosaveform") || !Form)
        return;
    // A failure to save is logged and goes no further, so it cannot disturb the closing of a form.
    try {
        std::unique_ptr<TCustomIniFile> own;
        TCustomIniFile *ini = storeFor(IniFile, IniFileName, false, own);
        const QString base = baseSection(Section);
        const QString section = formSection(base, Form);
        if (ini->ReadBool(base, u"WriteState", true)) {
            const Qt::WindowStates s = Form->windowState();
            // Minimised goes before maximised: a form that is both is stored as 1.
            const int state = (s & Qt::WindowMinimized) ? 1 : ((s & Qt::WindowMaximized) ? 2 : 0);
            ini->WriteInteger(section, u"WindowState", state);
            ini->WriteBool(section, u"Visible", Form->isVisible());
        }
        if (ini->ReadBool(base, u"WriteRect", true)) {
            // For a maximised or minimised form this is the rectangle it returns to, so the
            // full-screen size is not stored as its normal size.
            const QRect r =
                Form->normalGeometry().isValid() ? Form->normalGeometry() : Form->geometry();
            ini->WriteInteger(section, u"Left", r.left());
            ini->WriteInteger(section, u"Top", r.top());
            ini->WriteInteger(section, u"Width", r.width());
            ini->WriteInteger(section, u"Height", r.height());
        }
        if (ini->ReadBool(base, u"WriteMonitor", true))
            ini->WriteInteger(section, u"Monitor",
                              int(QGuiApplication::screens().indexOf(screenOfForm(Form))));
        ini->UpdateFile();
    } catch (const std::exception &e) {
        LogException(e, u"WrFrmINI", cErrCodeException);
    } catch (...) {
        Log(nullptr, cErrCodeException, u"WrFrmINI");
    }
}

void FormPosFromSwitch(QWidget *Form)
{
    QString text;
    GetCmdSwitchValue(u"formpos", text);
    QString monitor;
    bool ok = false;
    // A missing or non-numeric "monitor" value ends as -1, which leaves the choice of screen to
    // the position text.
    int index = GetCmdSwitchValue(u"monitor", monitor) ? monitor.trimmed().toInt(&ok) : -1;
    if (!ok)
        index = -1;
    FormPosFromText(text, Form, index);
}

// Items of Text: left, top, width, height, border style, monitor index, then a list in which "1"
// sets allPercent. Blank text changes nothing, and a missing item falls back as described at its
// step.
void FormPosFromText(const QString &Text, QWidget *Form, int MonitorIndex, const QRect &RefRect)
{
    if (!Form || Text.trimmed().isEmpty())
        return;
    auto item = [&](int n) { return PieceGet(Text, u",", n).trimmed(); };
    // The screen comes from MonitorIndex, else from item 6, else from where the form is now. An
    // index out of range counts as not given.
    QScreen *screen = screenAt(MonitorIndex);
    if (!screen) {
        bool ok = false;
        const int i = item(6).toInt(&ok);
        screen = ok ? screenAt(i) : nullptr;
    }
    if (!screen)
        screen = screenOfForm(Form);
    const QRect mon = screen ? screen->geometry() : QRect(0, 0, 0, 0);
    const QRect ref = RefRect.isValid() ? RefRect : Form->geometry();
    const double aspect =
        ref.height() != 0 ? std::abs(double(ref.width()) / double(ref.height())) : 1.0;
    const bool allPercent = ItemInSepList(u"1", PieceGet(Text, u",", 7, 1000), u",");

    // Left and top keep the reference place when their item cannot be read. For width and height,
    // -1 marks a size to be derived.
    int32_t left = ref.left(), top = ref.top(), width = -1, height = -1;
    int32_t v = 0;
    // Positions are offset by the monitor's edge, so they pass mon.left() or mon.top(); sizes pass
    // 0.
    if (TryStrToIntOrPercent(item(1), v, mon.width(), mon.left(), allPercent))
        left = v;
    if (TryStrToIntOrPercent(item(2), v, mon.height(), mon.top(), allPercent))
        top = v;
    if (TryStrToIntOrPercent(item(3), v, mon.width(), 0, allPercent))
        width = v;
    if (TryStrToIntOrPercent(item(4), v, mon.height(), 0, allPercent))
        height = v;
    // Both are worked out before either size is replaced, so each rests on the given values. With
    // a reference of 800 x 600 and only height 300 given, the width becomes 400. With neither
    // given, the form takes the size of the monitor.
    const int widthFromHeight = height > 0 ? int(std::lround(height * aspect)) : mon.width();
    const int heightFromWidth = width > 0 ? int(std::lround(width / aspect)) : mon.height();
    const bool derivedHeight = height == -1;
    const bool derivedWidth = width == -1;
    if (derivedHeight)
        height = heightFromWidth;
    else if (height < 0)
        height = ref.height();
    if (derivedWidth)
        width = widthFromHeight;
    else if (width < 0)
        width = ref.width();
    Form->setGeometry(left, top, width, height);
    bool ok = false;
    // An empty or non-numeric item, or one outside 0 to 5, leaves the window flags as they are.
    const int border = item(5).toInt(&ok);
    if (ok && border >= 0 && border <= 5) {
        // 0 none, 2 sizeable, 5 sizeable tool window; the others keep a fixed frame.
        Qt::WindowFlags flags = Form->windowFlags();
        flags.setFlag(Qt::FramelessWindowHint, border == 0);
        // Qt::Tool shares its bits with the window type: swap the type as a whole.
        const bool tool = border == 4 || border == 5;
        // The type changes only to or from Qt::Tool; a dialog given border 2, for instance, stays
        // a dialog.
        if (tool || (flags & Qt::WindowType_Mask) == Qt::Tool)
            flags = (flags & ~Qt::WindowType_Mask) | (tool ? Qt::Tool : Qt::Window);
        // New flags hide a shown window.
        const bool shown = Form->isVisible();
        Form->setWindowFlags(flags);
        if (shown)
            Form->show();
    }
}
