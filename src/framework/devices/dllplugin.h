// The device plug-in module of the DLL connection: a shared object that exports up to nine
// extern "C" functions, loaded by its file name from the configured plug-in folder only (never
// searched for, never from the current folder, and refused when others may change it). A
// Windows name "x.dll" that is not there is looked for as "x.so" and "libx.so". Texts cross as
// zero-terminated UTF-16 (char16_t), integers as 32 bits, window handles as pointers; 0 is the
// success result of every function that returns one. Every length the plug-in hands back is
// cut to the buffer it was given.
#pragma once

#include "framework/text/stringlist.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

class TrustedLibrary;

using TDllDevAbout = void (*)(void *aHWND);
using TDllDevSettings = int32_t (*)(void *aHWND, const char16_t *aParamsIn, char16_t *aParamsOut,
                                    int32_t *szParamsOut, int32_t *aChanged);
using TDllDevSetParams = void (*)(const char16_t *aDevXMLData);
using TDllGetLastError = int32_t (*)(char16_t *pErrStr, uint32_t *lpnSize,
                                     int32_t fGetExtraTextOnly);
using TDllDevFuncConnect = int32_t (*)(int32_t aTimeout);
using TDllDevFuncDisConnect = int32_t (*)();
using TDllDevDevStatus = int32_t (*)();
using TDllDevFuncSendData = int32_t (*)(const char *aData, int32_t aSize, int32_t aTimeOut);
using TDllDevFuncReadData = int32_t (*)(int32_t aToRead, char *aBuffer, int32_t *aReaded,
                                        int32_t aTimeOut);

// The text buffers handed to the plug-in hold this many characters and a terminator.
inline constexpr int32_t cDllTextBufferChars = 260;

class TDllModule : public TListObject
{
public:
    TDllModule();
    ~TDllModule() override;
    TDllModule(const TDllModule &) = delete;
    TDllModule &operator=(const TDllModule &) = delete;

    // The absolute folder plug-ins are loaded from; the program's "lib" folder at creation.
    QString PluginFolder() const { return m_pluginFolder; }
    void SetPluginFolder(const QString &Value) { m_pluginFolder = Value; }
    QString DllName() const { return fDllName; }
    bool Loaded() const { return fDllHandle != nullptr; }
    int32_t DevTimeout() const { return FDevTimeout; }
    // At least 1000 ms.
    void SetDevTimeout(int32_t Value);
    QString DevXMLData() const { return fDevXMLData; }
    // Handed to a loaded plug-in's SetParams as well.
    void SetDevXMLData(const QString &Value);

    // Names the plug-in, stores its settings and loads it; true when it is loaded and bound.
    bool SetParsQZ(const QString &aDllName, QString &ErrStr, const QString &devRawXMLData);
    bool Connect(QString &ErrStr);
    bool DisConnect(QString &ErrStr);
    // True when the device is ready.
    bool GetDevStatusQZ(QString &ErrStr);
    // Text in the ANSI code page.
    bool SendString(const QString &data, QString &ErrStr);
    bool SendBytes(const QByteArray &data, QString &ErrStr);
    // True when exactly aToRead bytes came; what came stays in data either way.
    bool ReadString(QString &data, int32_t aToRead, QString &ErrStr);
    bool ReadBytes(QByteArray &data, int32_t aToRead, QString &ErrStr);
    // 1 done, -2 sending failed, -3 reading failed, 0 no plug-in loaded.
    int32_t SendAndReadData(const QByteArray &data, int32_t ToRead, QByteArray &ResStr,
                            QString &ErrStr);
    void DllDevAbout(void *aHWND);
    bool DllDevSettings(void *aHWND, QString &fParams, QString &ErrStr, bool &Changed);
    // Unloads the plug-in.
    void DoneModule();

private:
    bool Load(QString &ErrStr);
    // The file in the plug-in folder that the name stands for; empty when none may be loaded.
    QString ResolvePluginPath(QString &Why) const;
    bool Bind();
    void ClearBindings();
    // The plug-in's own error text when it has GetLastError, else OwnText.
    QString CallErrorText(const QString &OwnText) const;
    QString FileNameOfDll() const;

    QString fDllName;
    QString fDllNameOri;
    std::unique_ptr<TrustedLibrary> fDllHandle;
    int32_t FDevTimeout = 5000;
    QString fDevXMLData;
    QString m_pluginFolder;
    TDllDevAbout fDllDevAbout = nullptr;
    TDllDevSettings fDllDevSettings = nullptr;
    TDllDevSetParams fDllDevSetParams = nullptr;
    TDllGetLastError fDllDevGetLastError = nullptr;
    TDllDevFuncConnect fDllFuncConnect = nullptr;
    TDllDevFuncDisConnect fDllFuncDisConnect = nullptr;
    TDllDevDevStatus fDllDevStatus = nullptr;
    TDllDevFuncSendData fDllFuncSendData = nullptr;
    TDllDevFuncReadData fDllFuncReadData = nullptr;
};
