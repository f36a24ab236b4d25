/*
 * Loads a device plug-in from a shared library and drives it through function pointers that may
 * each be missing. DllDevTransport turns the device layer's calls into calls on the TDllModule it
 * owns: settings give the folder and time-out, Connect names, loads and binds the plug-in, and
 * data then goes through the bound functions. The pointers are valid only while the library handle
 * is held, so both are dropped together. Failure texts come from the plug-in when it can supply
 * them, with fallbacks here.
 */
#include "dllplugin.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/base/messagerequests.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevtransport.h"
#include "framework/devices/transferresult.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/text/pieces.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"
#include "platform/trustedlibrary.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString dllPluginQuoted(const QString &Name)
{
    return u'"' + Name + u'"';
}

// A UTF-16 buffer of the plug-in as text: at most Size characters, ending at a zero.
QString dllPluginText(const char16_t *Buffer, int64_t Size)
{
    // Size is what the plug-in reported, so it is cut to the buffer: -5 reads as 0 and 1000 as
    // 260. A zero found earlier ends the text sooner.
    const auto n = qsizetype(std::clamp<int64_t>(Size, 0, cDllTextBufferChars));
    const char16_t *end = std::find(Buffer, Buffer + n, u'\0');
    return QString::fromUtf16(Buffer, end - Buffer);
}

} // namespace

TDllModule::TDllModule() : m_pluginFolder(programFolder() + u"lib"_s)
{}

TDllModule::~TDllModule()
{
    DoneModule();
}

void TDllModule::SetDevTimeout(int32_t Value)
{
    // 200 becomes 1000; there is no upper limit.
    FDevTimeout = std::max(Value, 1000);
}

void TDllModule::SetDevXMLData(const QString &Value)
{
    // Stored first, because the pointer handed over points into the member and not into the
    // caller's string. With no plug-in bound, the text waits here until Load passes it on.
    fDevXMLData = Value;
    if (fDllDevSetParams)
        fDllDevSetParams(reinterpret_cast<const char16_t *>(fDevXMLData.utf16()));
}

bool TDllModule::SetParsQZ(const QString &aDllName, QString &ErrStr, const QString &devRawXMLData)
{
    ErrStr.clear();
    // A new name must unload the old plug-in, or Load would find a handle and go on with the wrong
    // library. The comparison uses the name as given, since fDllName turns into a full path after
    // loading.
    if (aDllName != fDllNameOri) {
        fDllNameOri = aDllName;
        fDllName = aDllName;
        DoneModule();
    }
    SetDevXMLData(devRawXMLData);
    return Load(ErrStr);
}

bool TDllModule::Load(QString &ErrStr)
{
    if (fDllNameOri.trimmed().isEmpty()) {
        ErrStr = u"Není definována knihovna DLL"_s;
        return false;
    }
    // A loaded plug-in is kept, so a changed plug-in folder takes effect only after DoneModule.
    if (fDllHandle)
        return true;
    QString why;
    const QString path = ResolvePluginPath(why);
    if (!path.isEmpty())
        fDllHandle = TrustedLibrary::load(path, why);
    if (!fDllHandle) {
        Log(this, cErrCodeFileIO, u"DLL plug-in not loaded ["_s + fDllNameOri + u"]: "_s + why);
        ErrStr = u"Nelze načíst DLL "_s + dllPluginQuoted(fDllNameOri);
        return false;
    }
    fDllName = path;
    Log(this, 0, u"DLL plug-in "_s + path);
    // A library with none of the key functions is unloaded again, so a held handle after Load
    // means a bound plug-in.
    if (!Bind()) {
        ErrStr = u"Nelze inicializovat DLL "_s + dllPluginQuoted(fDllNameOri);
        DoneModule();
        return false;
    }
    // The settings were stored before the plug-in was there to take them.
    SetDevXMLData(fDevXMLData);
    return true;
}

QString TDllModule::ResolvePluginPath(QString &Why) const
{
    // A relative folder would depend on the current directory of the process, so it is refused.
    if (m_pluginFolder.isEmpty() || !QDir::isAbsolutePath(m_pluginFolder)) {
        Why = u"no absolute plug-in folder configured"_s;
        return {};
    }
    // An installed copy also loads what an administrator put beside its executable, where its
    // own folder has none.
    QStringList folders;
    for (const QString &place : {m_pluginFolder, deployedPath(m_pluginFolder)}) {
        // canonicalPath resolves links and is empty for a folder that does not exist. Missing
        // places thus drop out, and the folder comparison below works on real paths.
        const QString folder = place.isEmpty() ? QString() : QDir(place).canonicalPath();
        if (!folder.isEmpty())
            folders << folder;
    }
    QString name = fDllNameOri.trimmed();
    name.replace(u'\\', u'/');
    const QFileInfo given(name);
    // A folder given with the name must be the plug-in folder itself.
    if (name.contains(u'/')) {
        const QString folder = QDir(given.absolutePath()).canonicalPath();
        // With the plug-in folder /opt/app/lib, "/opt/app/lib/x.dll" passes, while "lib/x.dll"
        // fails as relative and "/tmp/x.dll" as another folder. A folder that does not exist gives
        // an empty path, which is never in the list.
        if (!given.isAbsolute() || !folders.contains(folder)) {
            Why = u"outside the plug-in folder "_s + m_pluginFolder;
            return {};
        }
        folders = QStringList{folder};
    }
    const QString file = given.fileName();
    // The name as given comes first: "Scale.DLL" is tried as "Scale.DLL", then "Scale.so", then
    // "libScale.so".
    std::vector<QString> candidates{file};
    if (file.endsWith(u".dll"_s, Qt::CaseInsensitive)) {
        const QString base = file.chopped(4);
        candidates.push_back(base + u".so"_s);
        candidates.push_back(u"lib"_s + base + u".so"_s);
    }
    // Folders form the outer loop, so any spelling found in the first folder wins over an exact
    // name in the second.
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &candidate : candidates) {
            // These names would stand for the folder itself or its parent, not for a file in it.
            if (candidate.isEmpty() || candidate == u".."_s || candidate == u"."_s)
                continue;
            const QString path = QDir(folder).filePath(candidate);
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    Why = u"not found in "_s + m_pluginFolder;
    return {};
}

bool TDllModule::Bind()
{
    const auto bind = [this](auto &Slot, const char *Name) {
        // The cast takes its type from the slot, so a signature is changed in the header only. A
        // slot left null marks a function the plug-in lacks, and the callers test for it.
        Slot = reinterpret_cast<std::remove_reference_t<decltype(Slot)>>(fDllHandle->symbol(Name));
    };
    bind(fDllDevAbout, "About");
    bind(fDllDevSettings, "Settings");
    bind(fDllDevSetParams, "SetParams");
    bind(fDllDevGetLastError, "GetLastError");
    bind(fDllFuncConnect, "Connect");
    bind(fDllFuncDisConnect, "DisConnect");
    bind(fDllDevStatus, "DevStatus");
    bind(fDllFuncReadData, "ReadData");
    bind(fDllFuncSendData, "SendData");
    // One of these three is enough to accept the library; the other functions are optional and
    // tested where they are called.
    return fDllDevSetParams || fDllFuncConnect || fDllFuncSendData;
}

void TDllModule::ClearBindings()
{
    fDllDevAbout = nullptr;
    fDllDevSettings = nullptr;
    fDllDevSetParams = nullptr;
    fDllDevGetLastError = nullptr;
    fDllFuncConnect = nullptr;
    fDllFuncDisConnect = nullptr;
    fDllDevStatus = nullptr;
    fDllFuncSendData = nullptr;
    fDllFuncReadData = nullptr;
}

void TDllModule::DoneModule()
{
    // Pointers go before the library, so none is left pointing into unloaded code.
    ClearBindings();
    fDllHandle.reset();
}

QString TDllModule::CallErrorText(const QString &OwnText) const
{
    if (!fDllDevGetLastError)
        return OwnText;
    char16_t buffer[cDllTextBufferChars + 1] = {};
    uint32_t size = cDllTextBufferChars;
    fDllDevGetLastError(buffer, &size, 0);
    // The buffer has one character more than the plug-in is told of, and that last one is set to
    // zero again in case it was overwritten. The result may be empty, which is why Connect and
    // SendAndReadData check for an empty text and put in their own.
    buffer[cDllTextBufferChars] = u'\0';
    return dllPluginText(buffer, size);
}

QString TDllModule::FileNameOfDll() const
{
    return ExtractFileName(fDllName);
}

bool TDllModule::Connect(QString &ErrStr)
{
    // A plug-in without Connect counts as connected; DisConnect and GetDevStatusQZ treat a missing
    // function the same way.
    if (!fDllFuncConnect || fDllFuncConnect(FDevTimeout) == 0)
        return true;
    ErrStr = CallErrorText(u"Nelze se připojit"_s);
    return false;
}

bool TDllModule::DisConnect(QString &ErrStr)
{
    if (!fDllFuncDisConnect || fDllFuncDisConnect() == 0)
        return true;
    ErrStr = CallErrorText(u"Nelze se odpojit"_s);
    return false;
}

bool TDllModule::GetDevStatusQZ(QString &ErrStr)
{
    if (!fDllDevStatus || fDllDevStatus() == 0)
        return true;
    ErrStr = CallErrorText(u"Nelze zjistit stav"_s);
    return false;
}

bool TDllModule::SendString(const QString &data, QString &ErrStr)
{
    return SendBytes(DeviceBytesFromText(data), ErrStr);
}

bool TDllModule::SendBytes(const QByteArray &data, QString &ErrStr)
{
    if (!fDllFuncSendData) {
        // Sending nothing succeeds even without SendData, so a plug-in that only reads can still
        // pass through SendAndReadData.
        if (data.isEmpty())
            return true;
        ErrStr = FileNameOfDll() + u" nepodporuje odesílání dat"_s;
        return false;
    }
    const auto size = int32_t(std::min<qsizetype>(data.size(), INT32_MAX));
    // Empty data goes to the plug-in as a null pointer with size 0, so it is still called.
    if (fDllFuncSendData(size ? data.constData() : nullptr, size, FDevTimeout) == 0)
        return true;
    ErrStr = CallErrorText(u"Nelze odeslat data"_s);
    return false;
}

bool TDllModule::ReadString(QString &data, int32_t aToRead, QString &ErrStr)
{
    QByteArray bytes;
    const bool done = ReadBytes(bytes, aToRead, ErrStr);
    data = DeviceTextFromBytes(bytes);
    return done;
}

bool TDllModule::ReadBytes(QByteArray &data, int32_t aToRead, QString &ErrStr)
{
    data.clear();
    const int32_t wanted = std::max(aToRead, 0);
    if (!fDllFuncReadData) {
        if (wanted == 0)
            return true;
        ErrStr = FileNameOfDll() + u" nepodporuje čtení dat"_s;
        return false;
    }
    QByteArray buffer(wanted, '\0');
    int32_t read = 0;
    const int32_t result = fDllFuncReadData(wanted, buffer.data(), &read, FDevTimeout);
    // The count is limited before it is used, so a plug-in that reports 50 for 20 wanted bytes
    // cannot make the code read past the buffer; -1 becomes 0.
    read = std::clamp(read, 0, wanted);
    // With 20 wanted and 12 read, data holds the 12 bytes and the call still fails. After a
    // nonzero result data stays empty, whatever count was reported.
    if (result == 0 && read > 0)
        data = buffer.left(read);
    if (result == 0 && read == wanted)
        return true;
    ErrStr = CallErrorText(u"Nelze načíst data"_s);
    return false;
}

int32_t TDllModule::SendAndReadData(const QByteArray &data, int32_t ToRead, QByteArray &ResStr,
                                    QString &ErrStr)
{
    ErrStr.clear();
    ResStr.clear();
    // Checked first, because without a library the null pointers would look like a plug-in that
    // merely lacks the functions.
    if (!fDllHandle) {
        ErrStr = u"DLL není inicializováno"_s;
        return cTransferNotOpen;
    }
    if (!SendBytes(data, ErrStr)) {
        if (ErrStr.isEmpty())
            ErrStr = u"Chyba odesílání dat"_s;
        return cTransferWriteFailed;
    }
    // Reading starts only after a successful send and only when an answer is expected, so a job
    // that just sends never calls ReadData.
    if (ToRead > 0 && !ReadBytes(ResStr, ToRead, ErrStr)) {
        if (ErrStr.isEmpty())
            ErrStr = u"Chyba čtení dat"_s;
        return cTransferReadFailed;
    }
    return cTransferOK;
}

void TDllModule::DllDevAbout(void *aHWND)
{
    if (fDllDevAbout)
        fDllDevAbout(aHWND);
    else
        qzMsgInfo(u"Neznámé DLL: "_s + FileNameOfDll());
}

bool TDllModule::DllDevSettings(void *aHWND, QString &fParams, QString &ErrStr, bool &Changed)
{
    if (!fDllDevSettings) {
        qzMsgInfo(FileNameOfDll() + u" nemá nastavení."_s);
        // Success here leaves fParams and Changed as they were, so the caller must set Changed
        // beforehand.
        return true;
    }
    char16_t out[cDllTextBufferChars + 1] = {};
    int32_t size = cDllTextBufferChars;
    int32_t changed = 0;
    // A separate copy holds the input during the call, and fParams is replaced only on success. A
    // failed dialog therefore leaves the old settings in place.
    const QString in = fParams;
    const int32_t result = fDllDevSettings(aHWND, reinterpret_cast<const char16_t *>(in.utf16()),
                                           out, &size, &changed);
    out[cDllTextBufferChars] = u'\0';
    if (result != 0) {
        Changed = false;
        ErrStr = CallErrorText(u"Chyba nastavení DLL"_s);
        return false;
    }
    fParams = dllPluginText(out, size);
    Changed = changed != 0;
    return true;
}

namespace {

// Owns one module, so one plug-in is loaded at a time. Connecting a device with another plug-in
// name unloads the previous one.
class DllDevTransport : public TPrnDevTransport
{
public:
    void SettingsFromNode(const TALXMLNode &Node) override
    {
        // A missing setting gives 1000, which replaces the module's starting value of 5000.
        m_module.SetDevTimeout(NodeIntDef(Node, u"dll_timeout", 1000));
        QString folder;
        NodeChildValueDef(Node, u"dll_plugin_folder", programFolder() + u"lib"_s, folder);
        m_module.SetPluginFolder(folder);
    }
    void SetCallTimeouts(const TPrnDevSet &Set) override
    {
        // A piece of 0 counts as given, but SetDevTimeout raises it to 1000.
        if (const int32_t timeout = Set.TimeoutPiece(1); timeout >= 0)
            m_module.SetDevTimeout(timeout);
    }
    Outcome Connect(TPrnDevSet &Set) override
    {
        const QString par1 = Set.GetDevPar1();
        QString text;
        // Connect runs only once the plug-in is loaded and bound. Both steps write to the same
        // text, so it tells of whichever failed.
        if (m_module.SetParsQZ(par1, text, Set.dvRawXMLData) && m_module.Connect(text))
            return PrnDevOk(text);
        if (text.isEmpty())
            text = u"Nelze otevřít DLL ["_s + par1 + u']';
        text += u"<br>Zařízení ["_s + Set.dvName + u']';
        Log(&m_module, cErrCodeFileIO, text);
        return PrnDevFailed(text);
    }
    Outcome Disconnect(const TPrnDevSet &) override
    {
        QString text;
        // The result is ignored on purpose of the flow: a failed disconnect still ends as success,
        // with the plug-in's text passed along.
        m_module.DisConnect(text);
        return PrnDevOk(text);
    }
    Outcome SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t ToRead,
                     QByteArray &Answer, uint32_t) override
    {
        QString text;
        const int32_t result = m_module.SendAndReadData(Data, ToRead, Answer, text);
        if (result == cTransferOK)
            return PrnDevOk(u"Odesláno OK délka="_s + QString::number(Data.size()));
        // Only a failed send gets the device name added; texts for a failed read or a plug-in that
        // is not loaded go out as they are.
        if (result == cTransferWriteFailed)
            text += u" ["_s + Set.dvName + u']';
        return PrnDevFailed(text);
    }
    TPrnDevAnswer GetStatus(const TPrnDevSet &, PrnStatusKind, uint32_t) override
    {
        // The plug-in's text is shown, but never flagged as an error.
        TPrnDevAnswer answer;
        answer.Ok = m_module.GetDevStatusQZ(answer.Text);
        return answer;
    }
    // The name and settings survive the unloading, so the next Connect loads the plug-in again
    // even under the same name.
    void CloseDevices() override { m_module.DoneModule(); }

private:
    TDllModule m_module;
};

} // namespace

std::unique_ptr<TPrnDevTransport> MakeDllDevTransport(TPrnDeviceBase &Layer)
{
    static_cast<void>(Layer);
    return std::make_unique<DllDevTransport>();
}
