// "@" macros of command texts and the "@name=value" settings lines.
#pragma once

#include "framework/text/stringlist.h"

#include <QString>
#include <QStringView>

// What makes a name after "@": letters and digits; or, for command parameters, ASCII letters,
// digits and "_", where an "@" right after a lone "@" starts a name ("@@x" reads x).
enum TAtMacroNames { atnLettersDigits, atnIdentifiers };

// Each "@" followed by a name is replaced by the list's value for that name; names the list
// does not hold stay as they are.
QString ExpandAtMacros(QStringView Text, const TStringList *List,
                       TAtMacroNames Names = atnLettersDigits);
// What ExpandAtMacros makes of a Text that is one "@name" and nothing more, when List holds
// the name: a view into the name's entry, valid while the entry is unchanged. False for any
// other text.
bool AtMacroValueView(QStringView Text, const TStringList *List, TAtMacroNames Names,
                      QStringView &Value);
// The same, the name looked up through Cache (a reader that asks again and again).
bool AtMacroValueView(QStringView Text, const TStringList *List, TAtMacroNames Names,
                      QStringView &Value, TStringList::NameLookupCache &Cache);
// Lines "@name=value" (trimmed) are stored into List as name=value; the value ends at the next
// "=". The first line of a name wins.
void LoadAtNameValues(QStringView Text, TStringList *List, bool ClearFirst, bool LowerCaseNames);
