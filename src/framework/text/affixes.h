// Prefixes and suffixes, cutting at a separator or between markers, and "%Name%" macros.
// Positions are 1-based; searches respect case unless a routine says otherwise.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// ---- Prefixes and suffixes

// Text begins with Prefix, ignoring case (table); False for an empty Prefix.
bool BeginsWithText(QStringView Text, QStringView Prefix);
// Text begins with Prefix, exactly or ignoring case (table).
bool BeginsWith(QStringView Text, QStringView Prefix, bool IgnoreCase);
// The tail of Text equals Suffix, exactly or ignoring ASCII case; True for an empty Suffix.
bool EndsWithText(QStringView Text, QStringView Suffix, bool IgnoreCase);
// 8-bit: the tail of Text equals Suffix; False for an empty Suffix.
bool EndsWithA(QByteArrayView Text, QByteArrayView Suffix);
// Whitespace (TAB, LF, CR, blank) of all three texts replaced by Replacement unless it is the
// no-value text; DoTrim trims them; then Begin/End empty or at the start/end of Text.
bool HasBeginAndEnd(QStringView Text, QStringView Begin, QStringView End, QStringView Replacement,
                    bool DoTrim, bool IgnoreCase);

// Delete a prefix/suffix equal to Affix ignoring ASCII case; False when not there, or when
// Text or Affix is empty.
bool CutPrefixText(QString &Text, QStringView Prefix);
bool CutSuffixText(QString &Text, QStringView Suffix);
// 8-bit, exact bytes.
bool CutSuffixA(QByteArray &Text, QByteArrayView Suffix);
QString StripPrefixText(QStringView Text, QStringView Prefix);
QString StripSuffixText(QStringView Text, QStringView Suffix);
// Affix removed once from the start and once from the end, each only where present.
void StripAffixInPlace(QString &Text, QStringView Affix);
QString StripAffixText(QStringView Text, QStringView Affix);
void StripAffixText(QStringView Text, QStringView Affix, QString &Result);

// ---- Cutting at a separator

// Left before the first Sep, Right after it; without Sep Left = Text, Right empty.
bool SplitAtFirst(QStringView Text, QString &Left, QString &Right, QStringView Sep);
// Mode 0 splits at the first Sep, 1 at the last, others never; True when split.
bool SplitAtSepEx(QStringView Text, QString &Left, QString &Right, bool DoTrim, int Mode,
                  QStringView Sep);
bool SplitAtFirstSep(QStringView Text, QString &Left, QString &Right, bool DoTrim, QStringView Sep);
// The text before the first Sep, deleted from Text with Sep (KeepSep: Sep stays). Without Sep
// all of Text is given (Text emptied) unless NoCutIfMissing.
QString CutFirstItem(QString &Text, QStringView Sep, bool NoCutIfMissing = false,
                     bool KeepSep = false);
// Splits at the last Sep: FromStart gives the head and keeps the tail, else the reverse.
QString CutAtLast(bool FromStart, QString &Text, QStringView Sep, bool NoCutIfMissing = false,
                  bool KeepSep = false);
QString CutHeadAtLast(QString &Text, QStringView Sep, bool NoCutIfMissing = false,
                      bool KeepSep = false);
// Head before the last Sep, Tail after it; without Sep Head empty, Tail = Text.
void SplitAtLast(QStringView Text, QStringView Sep, QString &Head, QString &Tail);
QString TailAfterLast(QStringView Text, QStringView Sep);
// qualifier + Sep + name: the qualifier exchanged for NewQualifier.
QString ReplaceQualifier(QStringView Name, QStringView NewQualifier, QStringView Sep);

// ---- Markers

// The text between StartMark and EndMark (the first EndMark after the start when
// EndAfterStart, else the last of the text); empty marks mean the text's start / end.
QString TextBetween(QStringView Text, QStringView StartMark, QStringView EndMark, bool IncludeMarks,
                    bool EndAfterStart);
QString TextBetweenNext(QStringView Text, QStringView StartMark, QStringView EndMark,
                        bool IncludeMarks = false);
QString TextBetweenLast(QStringView Text, QStringView StartMark, QStringView EndMark,
                        bool IncludeMarks = false);
// From the first StartMark up to and including the next EndMark; empty when either is missing.
QString CopyMarkedText(QStringView Text, QStringView StartMark, QStringView EndMark);
// Before the first StartMark, Middle up to the last EndMark after it, After the rest.
// MarksInner keeps the marks in Middle, MarksOuter puts them into Before and After.
void SplitByMarkersEx(QStringView Text, QString &Before, QString &Middle, QString &After,
                      QStringView StartMark, QStringView EndMark, bool MarksInner, bool MarksOuter,
                      bool DoTrim, bool &StartFound, bool &EndFound);
void SplitByMarkers(QStringView Text, QString &Before, QString &Middle, QString &After,
                    QStringView StartMark, QStringView EndMark, bool MarksInner, bool MarksOuter,
                    bool DoTrim);
// Removes enclosing Open ... Close pairs; Flags bit 0 all pairs (else one), bit 1 no trimming.
QString StripEnclosing(QStringView Text, QStringView Open, QStringView Close, int Flags);
QString StripParentheses(QStringView Text);
// Quoted pieces replaced by Replacement, a doubled Quote by Quote; an unterminated quoted
// piece is dropped.
QString MaskQuotedParts(QStringView Text, QStringView Quote, QStringView Replacement);

// ---- Empty items and macros

void ReplaceEmptyItems(QString &List, QStringView Replacement, bool SkipSep,
                       QStringView Sep = u",");
void RemoveEmptyItems(QString &List, QStringView Sep = u",");
// Every "%Name%" replaced by Value, ignoring case.
QString ReplaceMacro(const QString &Text, QStringView Name, QStringView Value);
void ReplaceMacroInPlace(QString &Text, QStringView Name, QStringView Value);
// ReplaceMacroInPlace for each name=value line of List, in list order.
void ReplaceMacrosFromList(QString &Text, const QStringList &List);
// Progress captions that repeat the previous one through %LASTTEXT%.
void ApplyLastTextMacro(QStringView NewText, QString &LastText, QString &ShownText);
// The same for a text already held: shared, not copied.
void ApplyLastTextMacro(const QString &NewText, QString &LastText, QString &ShownText);
