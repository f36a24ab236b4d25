/*
 * Looks up items and units on the server and turns the replies into a result code, a record and an
 * error text. Item lookups all run through GetPLUEx, which clears the TPluData, sends the request
 * and lets SetFromPluCmdRes sort the reply; the other item methods differ in what they then take
 * from the filled record. GetUnit has its own request and uses no TPluData. The kind helpers work
 * on the id alone and supply the item kind named in the error text.
 */
#include "kelvo/server/appmodulecmd.h"

#include "framework/formats/xmltagtext.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "kelvo/server/sessioncompat.h"

using namespace Qt::StringLiterals;

namespace {

// SetFromPluCmdRes and GetPLUIDFromID2 take an empty result as a missing value.
QString tagText(QStringView Xml, QStringView Tag)
{
    QString text;
    GetXMLTagText(Xml, Tag, {}, text);
    return text;
}

} // namespace

QString GetPluResText(TGetPluRes Res)
{
    switch (Res) {
    case gprUnknown:
        return u"Obecná chyba"_s;
    case gprPluNotFound:
        return u"Neznámá položka"_s;
    case gprNoUnitRes:
        return u"Není otevřený účet"_s;
    case gprPluNoExtMarket:
        return u"Položka není v externím prodeji"_s;
    case gprPluBan:
        return u"Zakázaná položka"_s;
    case gprPluNoCOunt:
        return u"Na skladu není požadované množství"_s;
    case gprPluScaleError:
        return u"Chyba váhy"_s;
    case gprPluNoZeroPrice:
        return u"Zakázaná nulová cena"_s;
    case gprPluEanError:
        return u"Chyba EAN"_s;
    case gprPluNoZeroCount:
        return u"Zakázané nulové množství"_s;
    case gprNoSubject:
        return u"Položka je přiřazena jinému subjektu/DIČ"_s;
    case gprUniError:
        return u"Chyba položky"_s;
    case gprPluCanceled:
        return u"Zadání zrušeno"_s;
    // These two add no message of their own. Without a default label a compiler can warn when a
    // new enumerator has no text here.
    case gprOK:
    case gprUniErrorNoPref:
        break;
    }
    return {};
}

QString ItemKindOfID(QStringView ID)
{
    if (ID.isEmpty())
        return {};
    // Only the first character counts, in either case: "17" gives "P", "d5" gives "D", "X1" gives
    // an empty kind.
    const QChar first = ID[0].toUpper();
    if (first.isDigit())
        return u"P"_s;
    if (first == u'D' || first == u'G' || first == u'V')
        return QString(first);
    return {};
}

QString ItemKindName(QStringView Kind, bool fPlural, bool fEmptyIfUnknown)
{
    if (Kind == u"P")
        return u"PLU"_s;
    if (Kind == u"D")
        return fPlural ? u"Skupiny zboží"_s : u"Skupina zboží"_s;
    if (Kind == u"G")
        return u"Oddělení"_s;
    if (Kind == u"V")
        return fPlural ? u"Náhledy"_s : u"Náhled"_s;
    return fEmptyIfUnknown ? QString() : u"Neznámý typ položky"_s;
}

// A cleared record reads as not found, so it cannot pass for a success before a reply has been
// sorted.
void TPluData::Clear()
{
    fsearchedid.clear();
    fplurecxml.clear();
    fInfoCodeText.clear();
    fGetPluRes = gprPluNotFound;
}

// Leaves fsearchedid and fplurecxml as they were, so a record that is used again needs Clear
// first, as in GetPLUEx.
void TPluData::SetPluRes(TGetPluRes aGetPluRes, const QString &aInfoCodeText)
{
    fGetPluRes = aGetPluRes;
    fInfoCodeText = aInfoCodeText;
}

void TPluData::SetPluResForID(const QString &asearchedid, TGetPluRes aGetPluRes,
                              const QString &aInfoCodeText)
{
    fsearchedid = asearchedid;
    SetPluRes(aGetPluRes, aInfoCodeText);
}

TGetItemDataRes TPluData::SetFromPluCmdRes(const QString &asearchedid, const QString &cmdplures)
{
    fsearchedid = asearchedid;
    // With the switch off, an empty document goes on to the tests below instead of counting as not
    // found.
    if (CompatSwitch(ccEmptyItemNotFound) && IsEmptyDocXML(cmdplures)) {
        SetPluRes(gprPluNotFound, {});
        return gidrItemNotFound;
    }
    // An <info> reply brings a code and a text instead of a record. A code name that is not
    // recognised becomes gprUnknown and so gidrError. The code gprOK is a success that leaves
    // fplurecxml unset.
    if (cmdplures.trimmed().startsWith(u"<info>")) {
        const TGetPluRes res = GetPluResFromName(tagText(cmdplures, u"code"), gprUnknown);
        SetPluRes(res, tagText(cmdplures, u"text"));
        if (res == gprOK)
            return gidrOK;
        return res == gprPluNotFound ? gidrItemNotFound : gidrError;
    }
    // A filled I001 is what makes the reply an item record; the whole reply is then kept for later
    // tag reads.
    if (!tagText(cmdplures, u"I001").isEmpty()) {
        fplurecxml = cmdplures;
        SetPluRes(gprOK, {});
        return gidrOK;
    }
    SetPluRes(gprUniError, u"Server vrátil chybná data\r\n"_s + cmdplures);
    return gidrError;
}

QString TPluData::GetPluErrText() const
{
    // An unknown id "123" gives "Neznámá položka" and, on the next line, "PLU ID 123"; a text from
    // the server goes between the two.
    QString text = GetPluResText(fGetPluRes);
    if (!fInfoCodeText.isEmpty())
        text += u"\r\n"_s + fInfoCodeText;
    if (!fsearchedid.isEmpty())
        text += u"\r\n"_s + ItemKindName(ItemKindOfID(fsearchedid), false, true) + u" ID "_s +
                fsearchedid;
    return text;
}

TGetItemDataRes TAppModuleCmd::GetPLUEx(const QString &pluidorparams, TPluData &PluData,
                                        TGetPluOpts getpluopts)
{
    PluData.Clear();
    QString request = pluidorparams;
    if (getpluopts != 0) {
        QString options;
        GetPluOptsText(getpluopts, options);
        // The options replace whatever the caller put in the fifth piece. With getpluopts 0 the
        // request goes out as given.
        request = PieceSet(request, u"#", 5, options);
    }
    const QString searched = PieceGet(request, u"#", 1).trimmed();
    const QString reply = SendCMDRes(u"PLU", u"PLU", request);
    return PluData.SetFromPluCmdRes(searched, reply);
}

bool TAppModuleCmd::GetPLU(const QString &pluidorparams, TPluData &PluData, TGetPluOpts getpluopts)
{
    // Not found and error both become false; PluData still tells them apart.
    return GetPLUEx(pluidorparams, PluData, getpluopts) == gidrOK;
}

TGetItemDataRes TAppModuleCmd::GetPLUXML(const QString &pluidorparams, QString &pluxml,
                                         QString &pluerr, TGetPluOpts getpluopts)
{
    // Both outputs are emptied first, so nothing from an earlier call survives and at most one of
    // them is filled.
    pluxml.clear();
    pluerr.clear();
    TPluData data;
    const TGetItemDataRes res = GetPLUEx(pluidorparams, data, getpluopts);
    if (res == gidrOK)
        pluxml = data.fplurecxml;
    else
        pluerr = data.GetPluErrText();
    return res;
}

bool TAppModuleCmd::GetPLUExists(const QString &pluidorparams, TGetPluOpts getpluopts)
{
    TPluData data;
    return GetPLU(pluidorparams, data, getpluopts);
}

bool TAppModuleCmd::GetPLUText(const QString &pluid, QString &text)
{
    TPluData data;
    if (!GetPLU(pluid, data, 0))
        return false;
    text = tagText(data.fplurecxml, u"I002");
    return true;
}

bool TAppModuleCmd::GetPLUIDFromID2(const QString &pluid2, QString &pluid)
{
    TPluData data;
    const TGetPluOpts options =
        GetPluOptBit(gpoIgnoreBan) | GetPluOptBit(gpoRawData) | GetPluOptBit(gpoReserved2);
    // The suffix makes I003 the sixth piece and leaves the fifth free for the options that
    // GetPLUEx writes: "77" becomes "77#####I003". A '#' inside pluid2 would shift these
    // positions.
    if (GetPLUEx(pluid2 + u"#####I003"_s, data, options) != gidrOK)
        return false;
    pluid = tagText(data.fplurecxml, u"I001");
    return !pluid.isEmpty();
}

TGetItemDataRes TAppModuleCmd::GetUnit(const QString &unitid, QString &unitxml)
{
    const QString reply = SendCMDRes(u"GETUNITXMLORFLD", {}, unitid);
    if (!IsReplyOK(reply))
        return gidrError;
    unitxml = DecodeDollarText(PieceGet(reply, u"#", 2));
    // The unit found must carry exactly the id asked for. On a mismatch unitxml has already been
    // overwritten, so the caller must go by the result and not by the text.
    return tagText(unitxml, u"I001") == unitid ? gidrOK : gidrItemNotFound;
}
