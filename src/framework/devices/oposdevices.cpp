/*
 * Opens OPOS devices by logical name, sends text to them and passes on card reader data.
 * OposPluginControl loads the plug-in that the registry names for a device and forwards calls to
 * it. TOPBase leads a control through open, claim and enable and back again, with hooks where the
 * printer, drawer, display and card reader add their own steps. TOPOSModule keeps one wrapper for
 * each name used and tries to open it at every lookup. OposDevTransport, at the end, fits that
 * module to the printing layer's connect, send, status and disconnect calls.
 */
#include "oposdevices.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/base/logsecrets.h"
#include "framework/base/registry.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevtransport.h"
#include "framework/formats/xmltagtext.h"
#include "platform/trustedlibrary.h"

#include <QDir>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// The wait after each display row, with events processed.
constexpr int kOposDisplayRowWaitMs = 10;

// Ties a device type to the category used in registry keys and plug-in calls, and to the Czech
// name used in status texts.
struct OposKindInfo
{
    TOPDevType type;
    QStringView category;
    QStringView name;
};

// OPDevTypeCategory and OPDevTypeName index this table with the type itself, so the rows must
// stand in the order of the enumeration's values. A new type needs its row at the matching place.
constexpr OposKindInfo kOposKinds[] = {
    {opdtNone, u"", u""},
    {opdtPrinter, u"POSPrinter", u"Tiskárna"},
    {opdtDrawer, u"CashDrawer", u"Zásuvka"},
    {opdtLineDisplay, u"LineDisplay", u"Displej"},
    {opdtMSR, u"MSR", u"Čtečka MSR"},
};

// The control of one category: before Open it is closed; Open loads the service plug-in that
// the logical name's registry key names and hands every call to the plug-in's control.
class OposPluginControl : public IOposControl
{
public:
    explicit OposPluginControl(QString Category) : m_category(std::move(Category)) {}
    ~OposPluginControl() override { Unload(); }

    // Without a service the control counts as closed, which is what makes OpenClaimEnable call
    // Open.
    int32_t State() override { return m_service ? m_service->State() : OPOS_S_CLOSED; }
    bool Claimed() override { return m_service && m_service->Claimed(); }
    bool DeviceEnabled() override { return m_service && m_service->DeviceEnabled(); }
    void SetDeviceEnabled(bool Value) override
    {
        Call([&] { m_service->SetDeviceEnabled(Value); });
    }
    bool DataEventEnabled() override { return m_service && m_service->DataEventEnabled(); }
    void SetDataEventEnabled(bool Value) override
    {
        Call([&] { m_service->SetDataEventEnabled(Value); });
    }
    // A loaded service answers for itself. Without one, the code stored here still tells why the
    // last Open or call failed, although the plug-in is already gone.
    int32_t ResultCode() override { return m_service ? m_service->ResultCode() : m_resultCode; }
    int32_t ResultCodeExtended() override
    {
        return m_service ? m_service->ResultCodeExtended() : 0;
    }
    int32_t Open(const QString &DeviceName) override
    {
        // A service left from an earlier Open is dropped first, so one control never holds two.
        Unload();
        m_resultCode = Load(DeviceName);
        if (m_resultCode != OPOS_SUCCESS)
            return m_resultCode;
        // The handler is kept in this object, so one set earlier also reaches a newly loaded
        // service without being set again.
        m_service->SetDataEventHandler(m_handler);
        const int32_t opened = m_service->Open(DeviceName);
        // After this Unload, ResultCode answers from m_resultCode, so the service's own error code
        // is stored there next.
        if (opened != OPOS_SUCCESS)
            Unload();
        m_resultCode = opened;
        return opened;
    }
    int32_t Close() override
    {
        if (!m_service)
            return m_resultCode = OPOS_E_CLOSED;
        // The result has to be fetched before Unload destroys the service. The plug-in is unloaded
        // even when its Close reports an error.
        const int32_t closed = m_service->Close();
        Unload();
        m_resultCode = closed;
        return closed;
    }
    int32_t ClaimDevice(int32_t Timeout) override
    {
        return Result([&] { return m_service->ClaimDevice(Timeout); });
    }
    int32_t ReleaseDevice() override
    {
        return Result([&] { return m_service->ReleaseDevice(); });
    }
    int32_t CheckHealth(int32_t Level) override
    {
        return Result([&] { return m_service->CheckHealth(Level); });
    }
    void SetDataEventHandler(std::function<void(int32_t Status)> Handler) override
    {
        m_handler = std::move(Handler);
        if (m_service)
            m_service->SetDataEventHandler(m_handler);
    }
    int32_t PrintImmediate(int32_t Station, const QString &Data) override
    {
        return Result([&] { return m_service->PrintImmediate(Station, Data); });
    }
    int32_t OpenDrawer() override
    {
        return Result([&] { return m_service->OpenDrawer(); });
    }
    void SetCharacterSet(int32_t Value) override
    {
        Call([&] { m_service->SetCharacterSet(Value); });
    }
    int32_t DeviceRows() override { return m_service ? m_service->DeviceRows() : 0; }
    int32_t DeviceColumns() override { return m_service ? m_service->DeviceColumns() : 0; }
    int32_t CreateWindow(int32_t ViewportRow, int32_t ViewportColumn, int32_t ViewportHeight,
                         int32_t ViewportWidth, int32_t WindowHeight, int32_t WindowWidth) override
    {
        return Result([&] {
            return m_service->CreateWindow(ViewportRow, ViewportColumn, ViewportHeight,
                                           ViewportWidth, WindowHeight, WindowWidth);
        });
    }
    int32_t DestroyWindow() override
    {
        return Result([&] { return m_service->DestroyWindow(); });
    }
    int32_t DisplayTextAt(int32_t Row, int32_t Column, const QString &Data,
                          int32_t Attribute) override
    {
        return Result([&] { return m_service->DisplayTextAt(Row, Column, Data, Attribute); });
    }
    void SetTracksToRead(int32_t Value) override
    {
        Call([&] { m_service->SetTracksToRead(Value); });
    }
    void SetTransmitSentinels(bool Value) override
    {
        Call([&] { m_service->SetTransmitSentinels(Value); });
    }
    QString Track1Data() override { return m_service ? m_service->Track1Data() : QString(); }
    QString Track2Data() override { return m_service ? m_service->Track2Data() : QString(); }
    QString Track3Data() override { return m_service ? m_service->Track3Data() : QString(); }
    QString Track4Data() override { return m_service ? m_service->Track4Data() : QString(); }

private:
    // For calls that return nothing: without a service the setting is dropped, not remembered.
    // Whoever needs it must set it again after Open, as AfterEnable does.
    template <typename F> void Call(F f)
    {
        if (m_service)
            f();
    }
    // For calls that return a code: without a service the answer is OPOS_E_CLOSED, which is also
    // stored so that ResultCode agrees with it.
    template <typename F> int32_t Result(F f)
    {
        return m_service ? f() : (m_resultCode = OPOS_E_CLOSED);
    }

    // The service of the logical name, or the result code that says why there is none.
    int32_t Load(const QString &DeviceName)
    {
        // For category "CashDrawer" and device "Till1" the key ends in "CashDrawer\Till1". The
        // category is appended directly, so cOposServiceKey must end with its separator. The
        // folder is a value of that parent key, hence the chopped last character.
        const QString key = cOposServiceKey.toString() + m_category + u'\\' + DeviceName;
        const QString file = RegReadStringDef(HKEY_LOCAL_MACHINE, key, cOposPluginValue, {});
        const QString folder = RegReadStringDef(HKEY_LOCAL_MACHINE, cOposServiceKey.chopped(1),
                                                cOposPluginFolderValue, {});
        // A bare file name inside the configured folder; nothing else is loaded.
        if (file.isEmpty() || file.contains(u'/') || file.contains(u'\\') || file == u".."_s ||
            folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
            Log(nullptr, cErrCodeFileIO, u"OPOS service not configured ["_s + key + u']');
            return OPOS_E_NOSERVICE;
        }
        QString error;
        m_library = TrustedLibrary::load(QDir(folder).filePath(file), error);
        if (!m_library) {
            Log(nullptr, cErrCodeFileIO, u"OPOS service not loaded: "_s + error);
            return OPOS_E_NOSERVICE;
        }
        const auto factory =
            reinterpret_cast<TOposServiceFactory>(m_library->symbol(cOposServiceFactory));
        if (factory)
            m_service.reset(factory(m_category, DeviceName));
        // Reached without a service both when the export is missing and when the factory returns
        // nullptr. Either way the library is let go again.
        if (!m_service) {
            m_library.reset();
            return OPOS_E_NOSERVICE;
        }
        return OPOS_SUCCESS;
    }
    void Unload()
    {
        // The service goes first, because its code, the destructor included, lives in the library.
        m_service.reset();
        m_library.reset();
    }

    QString m_category;
    // Declared before m_service, so that automatic destruction also removes the service before the
    // library.
    std::unique_ptr<TrustedLibrary> m_library;
    std::unique_ptr<IOposControl> m_service;
    std::function<void(int32_t)> m_handler;
    // Used only while no service is loaded. It starts as closed, so a control that was never
    // opened reports that state.
    int32_t m_resultCode = OPOS_E_CLOSED;
};

// Drops the characters 0 to 31, tabs and line feeds among them, so that they do not take up
// display columns.
QString oposStripControls(QStringView Text)
{
    QString clean;
    clean.reserve(Text.size());
    for (const QChar c : Text) {
        if (c.unicode() > 31)
            clean += c;
    }
    return clean;
}

} // namespace

QString OPDevTypeCategory(TOPDevType Type)
{
    return kOposKinds[Type].category.toString();
}

QString OPDevTypeName(TOPDevType Type)
{
    return kOposKinds[Type].name.toString();
}

// ---- TOPBase

TOPBase::TOPBase(QObject *aOwner, TOPDevType DevType, const QString &OCXName)
    : TComponentQZ(aOwner), fOCXName(OCXName), fDevType(DevType)
{
    if (DevType == opdtNone)
        return;
    try {
        fControl = std::make_unique<OposPluginControl>(OPDevTypeCategory(DevType));
    } catch (const std::exception &e) {
        fLastStatusText = fOCXName + (DevType == opdtDrawer ? u": "_s : u" "_s) +
                          QString::fromLocal8Bit(e.what());
    }
}

// The derived part is already destroyed here, so the base versions of BeforeClose and
// DisableRelease run. A kind with steps of its own has to be closed before its destruction.
TOPBase::~TOPBase()
{
    DevClose();
}

// A device opened under the old name is closed before the name changes. Setting the same name
// again leaves it open, which lets DevOpen be repeated cheaply. The comparison is case-sensitive,
// so "till1" after "Till1" closes the device.
void TOPBase::SetOPOSName(const QString &Value)
{
    if (Value == fOPOSName)
        return;
    DevClose();
    fOPOSName = Value;
}

void TOPBase::SetDevParamsXML(const QString &Value)
{
    fDevParamsXML = Value;
}

bool TOPBase::UsableToOpen()
{
    if (!ControlObject()) {
        fLastStatusText = u"OPOS "_s + fOCXName + u" nelze inicializovat"_s;
        return false;
    }
    if (fOPOSName.isEmpty()) {
        fLastStatusText = u"Není definován název"_s;
        return false;
    }
    return true;
}

// Guards the calls that need an opened device and leaves the reason in the status text. fDevOpened
// stays true after DisableRelease, so passing this check does not mean that the device is still
// claimed or enabled.
bool TOPBase::UsableToUse()
{
    if (!UsableToOpen())
        return false;
    if (!fDevOpened) {
        fLastStatusText = u"Zař. nelze spustit"_s;
        return false;
    }
    return true;
}

// Translates the last result code into the Czech status text and returns true only for success,
// which clears the text. Without a control or a name, UsableToOpen supplies both the text and the
// false result.
bool TOPBase::RefreshStatus()
{
    IOposControl *control = ControlObject();
    if (!control || fOPOSName.isEmpty())
        return UsableToOpen();
    // A code set by the wrapper itself, for instance after an exception in Open, goes before the
    // control's code. It is used once and then reset, so it cannot hide later results.
    const int32_t code = fOwnResultCode != OPOS_SUCCESS ? fOwnResultCode : control->ResultCode();
    fOwnResultCode = OPOS_SUCCESS;
    const QString kind = OPDevTypeName(fDevType);
    switch (code) {
    case OPOS_SUCCESS:
        fLastStatusText.clear();
        return true;
    case OPOS_E_CLOSED:
        fLastStatusText = u"Není otevřen ovladač"_s;
        break;
    case OPOS_E_CLAIMED:
        fLastStatusText = kind + u" blokuje jiná aplikace"_s;
        break;
    case OPOS_E_NOTCLAIMED:
        fLastStatusText = u"Nelze otevřít (CLAIM)"_s;
        break;
    case OPOS_E_NOSERVICE:
        fLastStatusText = u"Nenalezen ovladač"_s;
        break;
    case OPOS_E_DISABLED:
        fLastStatusText = u"Nelze aktivovat"_s;
        break;
    case OPOS_E_NOHARDWARE:
        fLastStatusText = u"Hardware nebyl nenalezen"_s;
        break;
    case OPOS_E_OFFLINE:
        fLastStatusText = kind + u" je offline"_s;
        break;
    case OPOS_E_NOEXIST:
        fLastStatusText = u"Neexistuje"_s;
        break;
    case OPOS_E_TIMEOUT:
        fLastStatusText = u"Vypršel čas. limit"_s;
        break;
    case OPOS_E_BUSY:
        fLastStatusText = kind + u" pracuje"_s;
        break;
    case OPOS_E_EXTENDED:
        // OPOS_E_EXTENDED only says that the details are in a second code, which is read here.
        switch (const int32_t extended = control->ResultCodeExtended()) {
        case OPOS_EPTR_COVER_OPEN:
            fLastStatusText = kind + u" má otevřený kryt"_s;
            break;
        case OPOS_EPTR_JRN_EMPTY:
            fLastStatusText = u"Chybí papír /kopie/"_s;
            break;
        case OPOS_EPTR_REC_EMPTY:
            fLastStatusText = u"Chybí papír /účet/"_s;
            break;
        default:
            fLastStatusText = u"Chyba zařízení Ex "_s + QString::number(extended);
        }
        break;
    // Codes without a text of their own are shown as a number: OPOS_E_FAILURE gives "Chyba
    // zařízení 111".
    default:
        fLastStatusText = u"Chyba zařízení "_s + QString::number(code);
    }
    return false;
}

// Every step first checks whether it is still needed, so the call can be repeated on an open
// device and also takes a released one back into use. Returning false early leaves the steps done
// so far in place.
bool TOPBase::OpenClaimEnable()
{
    if (!UsableToOpen())
        return false;
    IOposControl *control = ControlObject();
    const int32_t state = control->State();
    // An idle or busy control is open already and goes straight to the claim. Closed and error
    // states lead to Open, and a state outside these four is reported as a failure.
    bool opened = state == OPOS_S_IDLE || state == OPOS_S_BUSY;
    if (state == OPOS_S_CLOSED || state == OPOS_S_ERROR) {
        try {
            opened = control->Open(fOPOSName) == OPOS_SUCCESS;
        } catch (const std::exception &) {
            // A thrown error leaves no result code in the control, so the wrapper sets one for
            // RefreshStatus.
            fOwnResultCode = OPOS_E_FAILURE;
        }
    } else if (!opened) {
        fOwnResultCode = OPOS_E_FAILURE;
    }
    if (!opened)
        return false;
    BeforeClaim();
    // The time-out passed is 0. A refused claim leaves the control open, and a later call that
    // finds it idle skips Open and tries only the claim again.
    if (!control->Claimed() && control->ClaimDevice(0) != OPOS_SUCCESS)
        return false;
    if (!control->DeviceEnabled())
        control->SetDeviceEnabled(true);
    // SetDeviceEnabled returns nothing, so success is known only by reading the property back.
    fDevOpened = control->DeviceEnabled();
    if (fDevOpened)
        AfterEnable();
    return fDevOpened;
}

// Undoes enable and claim in reverse order, but keeps the control open and fDevOpened set.
// CloseControl relies on that flag, and the next OpenClaimEnable needs only to claim and enable
// again. The result is read from the properties, not from the calls.
bool TOPBase::DisableRelease()
{
    if (!UsableToUse())
        return false;
    IOposControl *control = ControlObject();
    if (control->DeviceEnabled())
        control->SetDeviceEnabled(false);
    if (control->Claimed())
        control->ReleaseDevice();
    return !control->DeviceEnabled() && !control->Claimed();
}

bool TOPBase::CloseControl()
{
    if (!UsableToUse())
        return false;
    // Runs while the control is still open, since the display has to destroy its window through
    // it.
    BeforeClose();
    return ControlObject()->Close() == OPOS_SUCCESS;
}

bool TOPBase::CheckHealthInternal()
{
    if (!UsableToUse())
        return false;
    return ControlObject()->CheckHealth(OPOS_CH_INTERNAL) == OPOS_SUCCESS;
}

// The status text is refreshed after success as well as failure, so LastStatusText belongs to this
// attempt.
bool TOPBase::DevOpen(const QString &DeviceName)
{
    SetOPOSName(DeviceName);
    const bool opened = OpenClaimEnable();
    RefreshStatus();
    return opened;
}

bool TOPBase::DevRelease()
{
    return DisableRelease();
}

// Releases first, then closes. A device that was never opened counts as closed and gives true.
bool TOPBase::DevClose()
{
    DevRelease();
    if (!DevOpened())
        return true;
    const bool closed = CloseControl();
    // Cleared only after CloseControl, which would refuse to work without the flag. It is cleared
    // even when closing failed, so the next DevOpen starts again from the control's state.
    fDevOpened = false;
    return closed;
}

// The kind decides in SendToControl what sending means. The result is that of the send, while
// RefreshStatus only brings the text up to date.
bool TOPBase::SendData(const QString &Data)
{
    const bool sent = SendToControl(Data);
    RefreshStatus();
    return sent;
}

// The names are the subkeys of the category's registry key. A wrapper without a type gives an
// empty list.
void TOPBase::GetDevTypeList(QStringList &devtypelist) const
{
    devtypelist.clear();
    if (fDevType != opdtNone)
        RegGetKeyNames(HKEY_LOCAL_MACHINE, cOposServiceKey.toString() + OPDevTypeCategory(fDevType),
                       devtypelist);
}

// ---- Kinds

TOPPrinter::TOPPrinter(QObject *aOwner) : TOPBase(aOwner, opdtPrinter, u"OPOSPOSPrinter.ocx"_s)
{}

bool TOPPrinter::PrintData(const QString &Data)
{
    if (!UsableToUse())
        return false;
    return ControlObject()->PrintImmediate(PTR_S_RECEIPT, Data) == OPOS_SUCCESS;
}

TOPCashDrawer::TOPCashDrawer(QObject *aOwner) : TOPBase(aOwner, opdtDrawer, u"OPOSCashDrawer.ocx"_s)
{}

// A missing tag counts as false, so without these settings both drawer commands are obeyed.
void TOPCashDrawer::SetDevParamsXML(const QString &Value)
{
    TOPBase::SetDevParamsXML(Value);
    fIgnoreDrawer1CMD = GetXMLTagBool(Value, u"drwignoredrawer1", false);
    fIgnoreDrawer2CMD = GetXMLTagBool(Value, u"drwignoredrawer2", false);
}

bool TOPCashDrawer::OpenDrawer()
{
    if (!UsableToUse())
        return false;
    return ControlObject()->OpenDrawer() == OPOS_SUCCESS;
}

// Both drawers share one control, so wanting both still causes a single opening. A command that is
// set to be ignored is no error: wanting only drawer 2 with drwignoredrawer2 set returns true and
// opens nothing.
bool TOPCashDrawer::OpenDrawerEx(bool fDrawer1Wanted, bool fDrawer2Wanted)
{
    if ((fDrawer1Wanted && !fIgnoreDrawer1CMD) || (fDrawer2Wanted && !fIgnoreDrawer2CMD))
        return OpenDrawer();
    return true;
}

// The content does not matter: any data sent to a drawer opens it.
bool TOPCashDrawer::SendToControl(const QString &Data)
{
    static_cast<void>(Data);
    return OpenDrawer();
}

TOPLineDisplay::TOPLineDisplay(QObject *aOwner)
    : TOPBase(aOwner, opdtLineDisplay, u"OPOSLineDisplay.ocx"_s)
{}

// Runs after each successful enabling, also after a mere release and new claim. The character set
// is therefore set every time, but the window is made only when there is none.
void TOPLineDisplay::AfterEnable()
{
    IOposControl *control = ControlObject();
    control->SetCharacterSet(DISP_CS_ANSI);
    if (dispwin != 0)
        return;
    // A window one column wider than the display, shown from its second column.
    WindowShiftHorizontal = 0;
    const int32_t rows = control->DeviceRows();
    const int32_t columns = control->DeviceColumns();
    // A display of 2 rows by 20 columns gets a window of 2 by 21, and rows are then written from
    // column 1. If the window is refused, the shift stays 0 and rows are written from column 0.
    if (control->CreateWindow(0, -1, rows, columns + 1, rows, columns + 1) == OPOS_SUCCESS) {
        WindowShiftHorizontal = 1;
        dispwin = 1;
    }
}

// Clearing dispwin makes the next AfterEnable create a new window. The result of DestroyWindow is
// not used, so closing goes on in any case.
void TOPLineDisplay::BeforeClose()
{
    if (dispwin == 0)
        return;
    ControlObject()->DestroyWindow();
    dispwin = 0;
}

// Cuts or pads the text to the exact width: "AB" on 4 columns is sent as "AB" and two spaces. The
// padding overwrites what a longer earlier text left in the row.
bool TOPLineDisplay::DisplayRow(int32_t Row, QStringView Text, int32_t Columns)
{
    const QString line = Text.left(Columns).toString().leftJustified(Columns, u' ');
    return ControlObject()->DisplayTextAt(Row, WindowShiftHorizontal, line, DISP_DT_NORMAL) ==
           OPOS_SUCCESS;
}

// Text with a carriage return is laid out one piece to a row, other text is wrapped at the
// display's width. The first row that fails ends the output with false, and the rows before it
// stay shown.
bool TOPLineDisplay::DisplayData(const QString &Data)
{
    if (!UsableToUse())
        return false;
    const int32_t rows = ControlObject()->DeviceRows();
    const int32_t columns = qMax(0, ControlObject()->DeviceColumns());
    if (Data.contains(u'\r')) {
        const QStringList pieces = Data.split(u'\r');
        for (int32_t row = 0; row < rows; ++row) {
            // "A\r\nB" splits into "A" and "\nB", and the line feed is then stripped. Rows without
            // a piece are blanked, and pieces beyond the last row are dropped.
            const QString text = row < pieces.size() ? oposStripControls(pieces[row]) : QString();
            if (!DisplayRow(row, text, columns))
                return false;
            DelayWithMessages(kOposDisplayRowWaitMs, 1);
        }
        return true;
    }
    // Without columns there is nothing to wrap by, so nothing is written and the call succeeds.
    if (columns == 0)
        return true;
    // Text beyond the last row is not shown: writing it would fail the whole output.
    const QString text = oposStripControls(Data);
    // On 2 rows of 20 columns, 25 characters give row 0 the first 20 and row 1 the other 5 with 15
    // spaces. With 10 characters only row 0 is written. The product is computed as qsizetype, so
    // it does not overflow 32 bits.
    for (int32_t row = 0; row < rows && qsizetype(row) * columns < text.size(); ++row) {
        if (!DisplayRow(row, QStringView(text).mid(qsizetype(row) * columns, columns), columns))
            return false;
    }
    DelayWithMessages(kOposDisplayRowWaitMs, 1);
    return true;
}

TOPMSR::TOPMSR(QObject *aOwner) : TOPBase(aOwner, opdtMSR, u"OPOSMSR.ocx"_s)
{
    ApplyOptions();
}

// Stores the marks by which TrackText cuts a track, and whether the result carries them. They take
// effect from the next data event.
void TOPMSR::SetDevParamsXML(const QString &Value)
{
    TOPBase::SetDevParamsXML(Value);
    GetXMLTagText(Value, u"msrstart", {}, fStartStr);
    GetXMLTagText(Value, u"msrend", {}, fEndStr);
    fIncludeStartEnd = GetXMLTagBool(Value, u"msrincstartend", false);
}

void TOPMSR::SetOPMSROptions(TOPMSROptions Value)
{
    fOPMSROptions = Value;
    ApplyOptions();
}

// Adds 1, 2, 4 and 8 for tracks 1 to 4: with only omoNoTrack2 set the sum is 1 + 4 + 8 = 13. The
// control drops these values while no service is loaded, so AfterEnable calls this again once the
// device is open.
void TOPMSR::ApplyOptions()
{
    IOposControl *control = ControlObject();
    if (!control)
        return;
    int32_t tracks = 0;
    if (!(fOPMSROptions & omoNoTrack1))
        tracks += 1;
    if (!(fOPMSROptions & omoNoTrack2))
        tracks += 2;
    if (!(fOPMSROptions & omoNoTrack3))
        tracks += 4;
    if (!(fOPMSROptions & omoNoTrack4))
        tracks += 8;
    control->SetTracksToRead(tracks);
    control->SetTransmitSentinels(!(fOPMSROptions & omoNoSentinels));
}

// No null check is needed, since OpenClaimEnable has already made sure of the control.
void TOPMSR::BeforeClaim()
{
    IOposControl *control = ControlObject();
    if (!control->DataEventEnabled())
        control->SetDataEventEnabled(true);
}

// The handler captures this object, so the control must not deliver events after the wrapper is
// gone. Setting it at each enabling simply replaces the previous one.
void TOPMSR::AfterEnable()
{
    ApplyOptions();
    ControlObject()->SetDataEventHandler([this](int32_t Status) { TrackDataEvent(Status); });
}

// Data events are turned off while the device is still enabled and claimed, and then the base
// class does the release. BeforeClaim turns them on again at the next opening.
bool TOPMSR::DisableRelease()
{
    if (UsableToUse() && ControlObject()->DataEventEnabled())
        ControlObject()->SetDataEventEnabled(false);
    return TOPBase::DisableRelease();
}

bool TOPMSR::SendToControl(const QString &Data)
{
    static_cast<void>(Data);
    fLastStatusText = u"Nepodporuje odeslání dat"_s;
    return false;
}

// With start ";" and end "?", the track "%A?;123=45?" first becomes "123=45?" and then "123=45".
// With fIncludeStartEnd the marks are put back, giving ";123=45?". A configured start or end mark
// that is not found makes the result empty, and TrackDataEvent then skips the track.
QString TOPMSR::TrackText(QString Text) const
{
    if (!fStartStr.isEmpty()) {
        const qsizetype first = Text.indexOf(fStartStr);
        if (first < 0) {
            Text.clear();
        } else {
            const qsizetype from = first + fStartStr.size();
            // A second start mark ends the text as well: with ";" as the start, ";12;34" gives
            // "12". Without one, the length of -1 takes everything to the end.
            const qsizetype second = Text.indexOf(fStartStr, from);
            Text = Text.mid(from, second < 0 ? -1 : second - from);
        }
    }
    // An end of carriage return and line feed is not searched for, so nothing is cut at it. It is
    // still appended below when the marks are to be included.
    if (!fEndStr.isEmpty() && fEndStr != u"\r\n"_s) {
        const qsizetype end = Text.indexOf(fEndStr);
        Text = end < 0 ? QString() : Text.left(end);
    }
    if (!Text.isEmpty() && fIncludeStartEnd)
        Text = fStartStr + Text + fEndStr;
    return Text;
}

// Calls the handler once for each track that yields text, in track order, so one swipe can cause
// up to four calls. The handler must not destroy this object, which is still used after it
// returns.
void TOPMSR::TrackDataEvent(int32_t Status)
{
    static_cast<void>(Status);
    IOposControl *control = ControlObject();
    if (!control)
        return;
    // All four tracks are copied before the first handler call, so nothing the handler does to the
    // control can change them.
    const QString tracks[] = {control->Track1Data(), control->Track2Data(), control->Track3Data(),
                              control->Track4Data()};
    // Card data never reach a log while they are held here.
    for (const QString &track : tracks)
        AddLogSecret(track);
    for (const QString &track : tracks) {
        const QString text = TrackText(track);
        if (!text.isEmpty() && fOnDataEvent) {
            // The cut text is registered on its own because it can differ from the raw track, for
            // example when the marks are added back.
            AddLogSecret(text);
            fOnDataEvent(this, opdtMSR, text);
            RemoveLogSecret(text);
        }
    }
    for (const QString &track : tracks)
        RemoveLogSecret(track);
    // The control stops data events after each one; the next swipe needs them on again.
    if (DevOpened() && !control->DataEventEnabled())
        control->SetDataEventEnabled(true);
}

// ---- TOPOSModule

TOPOSModule::TOPOSModule(QObject *aOwner) : TComponentQZ(aOwner)
{
    RefreshOPOSDevicesLists();
}

TOPOSModule::~TOPOSModule()
{
    Clear();
}

// Builds one "name=type number" entry for each device found in the registry. Device looks names up
// in this list and not in the registry, so a name added later is unknown until this runs again.
void TOPOSModule::RefreshOPOSDevicesLists()
{
    oposddevreg.clear();
    for (const OposKindInfo &kind : kOposKinds) {
        if (kind.category.isEmpty())
            continue;
        QStringList names;
        RegGetKeyNames(HKEY_LOCAL_MACHINE, cOposServiceKey.toString() + kind.category.toString(),
                       names);
        for (const QString &name : names)
            oposddevreg.append(name + u'=' + QString::number(int(kind.type)));
    }
}

// Finds the wrapper by name without regard to case, or makes one of the listed kind, and then
// tries to open it. The result of opening is not returned: a non-null pointer means a known
// device, not an open one, so callers check its state or status text. devlist owns the device, and
// the pointer holds until Clear.
TOPBase *TOPOSModule::Device(const QString &foposdevname)
{
    if (foposdevname.trimmed().isEmpty())
        return nullptr;
    auto listed = std::find_if(devlist.begin(), devlist.end(), [&](const auto &entry) {
        return entry.first.compare(foposdevname, Qt::CaseInsensitive) == 0;
    });
    if (listed != devlist.end() && !listed->second) {
        devlist.erase(listed);
        listed = devlist.end();
    }
    TOPBase *device = listed != devlist.end() ? listed->second.get() : nullptr;
    if (!device) {
        // Stays -1 for a name that is not listed, which leads to the default branch and nullptr.
        int kind = -1;
        for (const QString &entry : oposddevreg) {
            // The type follows the last "=", so a device name may itself contain that character.
            // When a name is listed under two categories, the first entry wins.
            const qsizetype eq = entry.lastIndexOf(u'=');
            if (QStringView(entry).left(eq).compare(foposdevname, Qt::CaseInsensitive) == 0) {
                kind = QStringView(entry).mid(eq + 1).toInt();
                break;
            }
        }
        std::unique_ptr<TOPBase> made;
        switch (kind) {
        case opdtPrinter:
            made = std::make_unique<TOPPrinter>();
            break;
        case opdtDrawer:
            made = std::make_unique<TOPCashDrawer>();
            break;
        case opdtLineDisplay:
            made = std::make_unique<TOPLineDisplay>();
            break;
        case opdtMSR:
            made = std::make_unique<TOPMSR>();
            break;
        default:
            return nullptr;
        }
        device = made.get();
        devlist.emplace_back(foposdevname, std::move(made));
    }
    device->DevOpen(foposdevname);
    return device;
}

// True means that the device is known and has a control and a name. Whether opening succeeded
// shows only in later sends and status queries. Parameters and handler are set after the opening
// attempt, replacing earlier ones.
bool TOPOSModule::OpenDevice(const QString &foposdevname, const TOPDataEvent &aOnDataEvent,
                             const QString &aDevParamsXML)
{
    TOPBase *device = Device(foposdevname);
    if (!device || !device->ControlObject() || device->OPOSName().isEmpty())
        return false;
    device->SetDevParamsXML(aDevParamsXML);
    device->SetOnDataEvent(aOnDataEvent);
    return true;
}

// The lookup itself opens and claims the device when needed, and the release then undoes the claim
// but leaves the control open for the next use.
bool TOPOSModule::ReleaseDevice(const QString &foposdevname)
{
    TOPBase *device = Device(foposdevname);
    return device && device->DisableRelease();
}

bool TOPOSModule::CloseDevice(const QString &foposdevname)
{
    TOPBase *device = Device(foposdevname);
    return device && device->DevClose();
}

// Gives the device up to three chances: the lookup opens it, a closed one is opened once more, and
// if the health check did not pass, a last DevOpen decides. An unknown name returns false and
// leaves TextResult as it was.
bool TOPOSModule::ExistAndReady(const QString &foposdevname, QString &TextResult,
                                const QString &fOKTextResult)
{
    TOPBase *device = Device(foposdevname);
    if (!device)
        return false;
    if (!device->DevOpened() && !device->OPOSName().isEmpty())
        device->DevOpen(device->OPOSName());
    bool ready = false;
    if (device->DevOpened()) {
        ready = device->CheckHealthInternal();
        // Done right after the check, so the status text describes the check's own result code.
        device->RefreshStatus();
    }
    if (!ready)
        ready = device->DevOpen(device->OPOSName()) && device->DevOpened();
    TextResult = ready ? fOKTextResult : device->LastStatusText();
    return ready;
}

// TextResult is empty after a successful send. Otherwise it holds the device's status text, or a
// message with the name when the device is unknown.
bool TOPOSModule::SendData(const QString &foposdevname, const QString &data, QString &TextResult,
                           const QString &fOKTextResult)
{
    static_cast<void>(fOKTextResult);
    TextResult.clear();
    TOPBase *device = Device(foposdevname);
    if (!device) {
        TextResult = u"Nelze otevřít "_s + foposdevname;
        return false;
    }
    const bool sent = device->SendData(data);
    if (!sent)
        TextResult = device->LastStatusText();
    return sent;
}

// The device is released after a failed send too, so other applications can claim it. The result
// is that of the send alone.
bool TOPOSModule::SendAndRelease(const QString &foposdevname, const QString &data)
{
    QString text;
    const bool sent = SendData(foposdevname, data, text, {});
    ReleaseDevice(foposdevname);
    return sent;
}

QString TOPOSModule::GetLastStatusText(const QString &foposdevname)
{
    if (foposdevname.trimmed().isEmpty())
        return u"Není definován název OPOS"_s;
    TOPBase *device = Device(foposdevname);
    return device ? device->LastStatusText() : u"Nelze otevřít "_s + foposdevname;
}

// Reaches only the drawers that have already been used by name, and returns true when there are
// none. The opening stands left of "&& all", so one failing drawer does not keep the others from
// being tried.
bool TOPOSModule::OpenDrawers(bool fOpenDrawer1, bool fOpenDrawer2)
{
    bool all = true;
    for (const auto &[name, device] : devlist) {
        if (auto *drawer = dynamic_cast<TOPCashDrawer *>(device.get()))
            all = drawer->OpenDrawerEx(fOpenDrawer1, fOpenDrawer2) && all;
    }
    return all;
}

void TOPOSModule::Clear()
{
    // Closed here, while each wrapper's own steps (the display's window) still run.
    for (const auto &[name, device] : devlist) {
        if (device)
            device->DevClose();
    }
    devlist.clear();
}

// ---- The layer's transport

namespace {

// Connects the printing layer to one TOPOSModule, with the code's first parameter as the OPOS
// name. Texts for the user are put together here, with "<br>" as the line break.
class OposDevTransport : public TPrnDevTransport
{
public:
    Outcome Connect(TPrnDevSet &Set) override
    {
        const QString par1 = Set.GetDevPar1();
        // A blank name gets its own message here, before the module is created or asked.
        if (par1.trimmed().isEmpty())
            return PrnDevFailed(u"Není definován název<br>Zařízení OPOS ["_s + Set.dvName + u']');
        if (Module().OpenDevice(par1))
            return PrnDevOk();
        QString text = Module().GetLastStatusText(par1);
        if (text.trimmed().isEmpty())
            text = u"Nelze otevřít"_s;
        Log(nullptr, cErrCodeFileIO, text + u'[' + par1 + u']');
        return PrnDevFailed(text + u" ["_s + par1 + u"]<br>Zařízení OPOS ["_s + Set.dvName + u']');
    }
    // Only releases the claim. The control stays open, so the next job need not load the plug-in
    // again; CloseDevices does the full closing.
    Outcome Disconnect(const TPrnDevSet &Set) override
    {
        Module().ReleaseDevice(Set.GetDevPar1());
        return PrnDevOk();
    }
    // The bytes are turned into text for the control. Nothing is read back, so the answer buffer
    // is left untouched. The length in the message counts the bytes handed in.
    Outcome SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t, QByteArray &,
                     uint32_t) override
    {
        QString text;
        if (!Module().SendData(Set.GetDevPar1(), DeviceTextFromBytes(Data), text, {}))
            return PrnDevFailed(text + u" ["_s + Set.dvName + u']');
        return PrnDevOk(u"Odesláno OK délka="_s + QString::number(Data.size()));
    }
    TPrnDevAnswer GetStatus(const TPrnDevSet &Set, PrnStatusKind, uint32_t) override
    {
        QString text;
        if (Module().ExistAndReady(Set.GetDevPar1(), text, {}))
            return PrnStatusOk();
        return PrnStatusError(text + u" ("_s + Set.dvConType + u')');
    }
    void CloseDevices() override
    {
        // Does not go through Module(), which would create the module and read the registry just
        // to close nothing.
        if (m_module)
            m_module->Clear();
    }

private:
    // Created at first use, because the module's constructor reads the device lists from the
    // registry. After CloseDevices the same module is used again.
    TOPOSModule &Module()
    {
        if (!m_module)
            m_module = std::make_unique<TOPOSModule>();
        return *m_module;
    }

    std::unique_ptr<TOPOSModule> m_module;
};

} // namespace

std::unique_ptr<TPrnDevTransport> MakeOposDevTransport(TPrnDeviceBase &Layer)
{
    static_cast<void>(Layer);
    return std::make_unique<OposDevTransport>();
}
