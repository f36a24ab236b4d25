// A device plug-in for the DLL connection's tests. Its behaviour comes from the device settings
// that SetParams hands it, attributes of one element:
//   connect, disconnect, status, send, read  results of those exports (default 0)
//   answer     bytes ReadData places; readlen  the count it reports (may exceed the buffer)
//   error      GetLastError's text; errlen  the length it reports
//   settings   Settings' new text; setlen  the length it reports; changed  *aChanged
//   trace      a file each call appends a line to
// Built three ways: with every export, with SendData only (TESTDEVPLUGIN_SEND_ONLY), and with
// none that binds a device (TESTDEVPLUGIN_UNBOUND: About and DevStatus only).
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>

#define TESTDEVPLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QString &testDevPluginSettings()
{
    static QString settings;
    return settings;
}

QString testDevPluginAttr(const char *Name, const QString &Default = {})
{
    const QRegularExpression re(QString::fromLatin1(Name) + QStringLiteral("=\"([^\"]*)\""));
    const QRegularExpressionMatch m = re.match(testDevPluginSettings());
    return m.hasMatch() ? m.captured(1) : Default;
}

int32_t testDevPluginInt(const char *Name, int32_t Default)
{
    bool ok = false;
    const int32_t value = testDevPluginAttr(Name).toInt(&ok);
    return ok ? value : Default;
}

void testDevPluginTrace(const QString &Line)
{
    const QString path = testDevPluginAttr("trace");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(Line.toUtf8() + '\n');
}

// Copies Text into a buffer of Room characters (the terminator when it fits) and reports
// Reported, or the text's length.
void testDevPluginPutText(const QString &Text, char16_t *Buffer, int64_t Room, int64_t Reported,
                          auto *Size)
{
    const int64_t n = std::min<int64_t>(Text.size(), Room);
    std::memcpy(Buffer, Text.utf16(), size_t(n) * sizeof(char16_t));
    if (n < Room)
        Buffer[n] = u'\0';
    *Size = std::remove_pointer_t<decltype(Size)>(Reported >= 0 ? Reported : Text.size());
}

} // namespace

TESTDEVPLUGIN_EXPORT void About(void *)
{
    testDevPluginTrace(QStringLiteral("About"));
}

TESTDEVPLUGIN_EXPORT int32_t DevStatus()
{
    testDevPluginTrace(QStringLiteral("DevStatus"));
    return testDevPluginInt("status", 0);
}

#ifndef TESTDEVPLUGIN_UNBOUND

TESTDEVPLUGIN_EXPORT int32_t SendData(const char *aData, int32_t aSize, int32_t aTimeOut)
{
    testDevPluginTrace(QStringLiteral("SendData %1 %2 ").arg(aSize).arg(aTimeOut) +
                       QString::fromLatin1(aData ? aData : "(null)", aData ? aSize : 6));
    return testDevPluginInt("send", 0);
}

#ifndef TESTDEVPLUGIN_SEND_ONLY

TESTDEVPLUGIN_EXPORT void SetParams(const char16_t *aDevXMLData)
{
    testDevPluginSettings() = QString::fromUtf16(aDevXMLData);
    testDevPluginTrace(QStringLiteral("SetParams"));
}

TESTDEVPLUGIN_EXPORT int32_t Settings(void *, const char16_t *aParamsIn, char16_t *aParamsOut,
                                      int32_t *szParamsOut, int32_t *aChanged)
{
    testDevPluginTrace(QStringLiteral("Settings ") + QString::fromUtf16(aParamsIn));
    testDevPluginPutText(testDevPluginAttr("settings"), aParamsOut, *szParamsOut,
                         testDevPluginInt("setlen", -1), szParamsOut);
    *aChanged = testDevPluginInt("changed", 0);
    return testDevPluginInt("settingsresult", 0);
}

TESTDEVPLUGIN_EXPORT int32_t GetLastError(char16_t *pErrStr, uint32_t *lpnSize, int32_t)
{
    testDevPluginPutText(testDevPluginAttr("error"), pErrStr, *lpnSize,
                         testDevPluginInt("errlen", -1), lpnSize);
    return 0;
}

TESTDEVPLUGIN_EXPORT int32_t Connect(int32_t aTimeout)
{
    testDevPluginTrace(QStringLiteral("Connect %1").arg(aTimeout));
    return testDevPluginInt("connect", 0);
}

TESTDEVPLUGIN_EXPORT int32_t DisConnect()
{
    testDevPluginTrace(QStringLiteral("DisConnect"));
    return testDevPluginInt("disconnect", 0);
}

TESTDEVPLUGIN_EXPORT int32_t ReadData(int32_t aToRead, char *aBuffer, int32_t *aReaded,
                                      int32_t aTimeOut)
{
    testDevPluginTrace(QStringLiteral("ReadData %1 %2").arg(aToRead).arg(aTimeOut));
    const QByteArray answer = testDevPluginAttr("answer").toLatin1();
    const int32_t n = std::min<int32_t>(int32_t(answer.size()), aToRead);
    std::memcpy(aBuffer, answer.constData(), size_t(n));
    *aReaded = testDevPluginInt("readlen", n);
    return testDevPluginInt("read", 0);
}

#endif
#endif
