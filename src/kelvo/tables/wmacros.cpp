/*
 * Loads the MACRO table and answers a macro's text by its id. After each load it also turns the
 * I003 shortcut texts of the rows into a lookup from key text to macro id, which stays valid until
 * the next load or Clear.
 */
#include "kelvo/tables/wmacros.h"

#include "framework/base/shortcuts.h"
#include "framework/text/valuelines.h"

TWMacro::TWMacro(ObjectRef aSender) : TWObjectXML(aSender)
{
    fReloadDataType = rdtWMacro;
    // I001 is the row id that GetMacro looks up.
    ReloadSet().InitReload(u"MACRO", u"I001", {}, {});
    ReloadSet().SetHWID_DBID(u"I007");
    fMacroShortCutList.SetNameValueSeparator(QChar(0x1F));
}

QString TWMacro::GetMacro(QStringView macroid) const
{
    return XGetField(macroid, u"I004", {});
}

void TWMacro::InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts)
{
    TWObjectXML::InitDataAfter(fInitAfter, fInitAfterOpts);
    // Emptied first, so shortcuts of an earlier load don't survive.
    fMacroShortCutList.Clear();
    for (int i = 0; i < XCount(); ++i) {
        const QString keys = XGetFieldByIndex(i, u"I003", {}).trimmed();
        if (keys.isEmpty())
            continue;
        QStringList items;
        SplitValuesToArray(keys, items, u';', u'"');
        // A row with "F5;F6" yields two entries with the same macro id.
        for (const QString &item : items)
            fMacroShortCutList.SetValue(ShortCutToKeyText(item), XGet_ID_FromIndex(i));
    }
}

void TWMacro::Clear()
{
    TWObjectXML::Clear();
    fMacroShortCutList.Clear();
}
