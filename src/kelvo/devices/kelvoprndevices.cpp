/*
 * Adapts the TPrnDeviceVCL printer device to the Kelvo system and registers it as the
 * application's printer device. InstallPrnDeviceKelvo hands over a factory function; ClearAndInit
 * then adds the public text and the write folder to the base setup. ProcessDataKelvo checks the
 * XML settings, processes the data and passes its reply through ProcessFinalResult, which can turn
 * a failure into an OK reply.
 */
#include "kelvo/devices/kelvoprndevices.h"

#include "framework/base/appfolders.h"
#include "framework/devices/wintisk.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/replytexts.h"
#include "framework/text/seplists.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/tables/wdevicebase.h"
#include "platform/paths.h"

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<TAppPrnDevice> makePrnDeviceKelvo(TErr *aErrLink)
{
    return std::make_unique<TPrnDeviceKelvo>(aErrLink);
}

} // namespace

QString KelvoPrnPublicText()
{
    return u"Tessmar pro systém Kelvo"_s;
}

TPrnDeviceKelvo::TPrnDeviceKelvo(TErr *aErrLink) : TPrnDeviceVCL(aErrLink)
{}

void TPrnDeviceKelvo::DecodeStoredParam(QStringView Stored, QString &Plain)
{
    Plain = DecodePasswordParamKelvo(Stored);
}

void TPrnDeviceKelvo::ClearAndInit(const QString &fConfigXMLFileName, const QString &fWinPrnIniName)
{
    // The base setup runs first, and the settings below are applied on top of it.
    TPrnDeviceVCL::ClearAndInit(fConfigXMLFileName, fWinPrnIniName);
    if (TWinTiskQZ *tisk = WinMod())
        tisk->PrnPublicText = KelvoPrnPublicText();
    // Without the family's print-data folder the files go under the user-data folder, never
    // under whatever the current folder happens to be.
    QString base;
    if (!KelvoDataDirByName(u"PRNDATDIR", base) || base.isEmpty())
        base = UsrDatDir();
    SetFilDefWriteDir(IncludeTrailingPathDelimiter(base) + u"PrnData/Printer_Global/"_s);
}

QString TPrnDeviceKelvo::ProcessDataKelvo(ObjectRef Sender, const QString &aData,
                                          const QString &aPrnSetXML, bool aConvertTextAndESC)
{
    QString result;
    TPrnDevSet set;
    if (aPrnSetXML.trimmed().isEmpty() || !IsParsableXML(aPrnSetXML, true)) {
        result = u"0Chybí nebo chybné parametry"_s;
    } else {
        PrnDevSetFromDeviceXML(aPrnSetXML, set);
        // Set after the XML has been read, so the argument wins over whatever the settings gave.
        set.dvConvertTextAndESC = aConvertTextAndESC;
        result = ProcessDataExRaw(Sender, set, aData);
    }
    // Runs for the parameter error as well as for a real reply.
    ProcessFinalResult(aPrnSetXML, result);
    return result;
}

void TPrnDeviceKelvo::ProcessFinalResult(const QString &devxml, QString &res)
{
    if (IsReplyOK(res))
        return;
    QString options;
    GetXMLTagText(devxml, u"I005", {}, options);
    // With y3 in the I005 list a failed reply is replaced, and its error text is lost to the
    // caller.
    if (ItemInSepList(u"y3", options))
        res = MakeOKReply(u"Y3PrnDevice");
}

void InstallPrnDeviceKelvo()
{
    SetAppPrnDeviceFactory(makePrnDeviceKelvo);
}
