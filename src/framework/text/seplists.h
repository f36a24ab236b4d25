// Separated lists (items joined by a separator text, most often ","), Boolean words and bits.
// Items are not trimmed one by one: only the whole list and the searched item are trimmed.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <initializer_list>

// True when Sep + Trim(Item) + Sep occurs in Sep + Trim(List) + Sep, case ignored through the
// upper-case table; False for an empty List.
bool ItemInSepList(QStringView Item, QStringView List, QStringView Sep = u",");
// The same test, case-sensitive.
bool ItemInSepListCS(QStringView Item, QStringView List, QStringView Sep = u",");

// Tests the pieces of Items with ItemInSepList: All False gives True at the first piece found,
// All True gives False at the first piece missing; no items gives False.
bool SepListHasItems(QStringView Items, QStringView List, bool All, QStringView Sep = u",");

// Appends every non-empty piece of Items that List does not hold yet; no leading or trailing Sep.
void AddUniqueItems(QStringView Items, QString &List, QStringView Sep = u",");
QString AddUniqueItemsTo(QStringView Items, QStringView List, QStringView Sep = u",");
// Drops empty items and later repeats (case ignored); first occurrences keep their order.
void RemoveDuplicateItems(QString &List, QStringView Sep = u",");
// Keeps, in order, every non-empty piece of List that is not an item of Items.
void RemoveItems(QStringView Items, QString &List, QStringView Sep = u",");
QString RemoveItemsFrom(QStringView Items, QStringView List, QStringView Sep = u",");
// Removes the pieces of Items that List holds and adds the others.
void ToggleItems(QStringView Items, QString &List, QStringView Sep = u",");
// AddUniqueItems, RemoveItems and ToggleItems in this order, each for a non-empty argument.
void ChangeListItems(QStringView ToAdd, QStringView ToRemove, QStringView ToToggle, QStringView Sep,
                     QString &List);
// The same with the list before the separator.
void ChangeListItems(QStringView ToAdd, QStringView ToRemove, QStringView ToToggle, QString &List,
                     QStringView Sep);
// Each piece of Spec (split by SpecSep): "*" + comma list toggles, "+" adds, "-" removes, a
// piece without a sign is added whole. List is a ","-list.
void ApplyListSpec(QStringView Spec, QString &List, QStringView SpecSep = u",");
QString ApplyListSpecTo(QStringView Spec, QStringView List, QStringView SpecSep = u",");
// AddUniqueItems when Include, else RemoveItems.
void SetItemsIncludedInPlace(bool Include, QStringView Items, QString &List,
                             QStringView Sep = u",");
QString SetItemsIncluded(bool Include, QStringView Items, QStringView List, QStringView Sep = u",");
// Result (and List) := the non-empty pieces of List that are items of the ","-list Allowed,
// each once, joined by Sep.
void KeepAllowedItems(QString &List, QStringView Allowed, QStringView Sep, QString &Result);

// True when Text equals one of Values, ASCII case ignored.
bool SameTextAny(QStringView Text, std::initializer_list<QStringView> Values);
bool SameTextAny(QStringView Text, const QStringList &Values);

// Boolean words: true "1,true,ano,yes", false "0,false,ne,no,not" (trimmed, any case).
[[nodiscard]] bool TryTextToBool(QStringView Text, bool &Value);
bool TextToBoolDef(QStringView Text, bool Default);
QString BoolTo01(bool Value);
QString BoolToText(bool Value, QStringView TrueText, QStringView FalseText);
// Sets (On) or clears bit Bit (0 to 7) of B.
void SetByteBit(uint8_t &B, int Bit, bool On);
