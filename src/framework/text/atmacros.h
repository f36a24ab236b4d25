// "@" macros of command texts and the "@name=value" settings lines.
#pragma once

#include <QString>
#include <QStringView>

class TStringList;

// Each "@" followed by letters or digits is replaced by the list's value for that name; names
// the list does not hold stay as they are.
QString ExpandAtMacros(QStringView Text, const TStringList *List);
// Lines "@name=value" (trimmed) are stored into List as name=value; the value ends at the next
// "=". The first line of a name wins.
void LoadAtNameValues(QStringView Text, TStringList *List, bool ClearFirst, bool LowerCaseNames);
