// Copying parts of texts, padding and alignment, defaults in place of empty texts, list
// building, label and error texts, text progress bars.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <exception>

// Pattern (a blank when empty) repeated and cut to exactly Length characters (empty for
// Length <= 0).
QString FillToLength(QStringView Pattern, int Length);
void FillToLength(QStringView Pattern, int Length, QString &Result);
// Text Count times (empty for Count <= 0).
QString RepeatText(QStringView Text, int Count);
// Align 0 pads on the right, 1 on the left, 2 both sides; a longer text is cut only when
// CutMode is not 0 (2 keeps the start, 3 the end, 4 the middle, others as Align says).
QString AlignToWidth(QStringView Text, int Width, int Align, int CutMode, QStringView PadPattern);

// Count characters after the first Skip.
QString CopyFromStart(QStringView Text, int Count, int Skip = 0);
// Count characters that end Skip characters before the end.
QString CopyFromEnd(QStringView Text, int Count, int Skip = 0);
QByteArray CopyFromEndA(QByteArrayView Text, int Count, int Skip = 0);
// Count 0: empty; a negative Count means Length + Count characters; From is 1-based, a negative
// From counts from the end (-1 is the last character).
QString CopyTextRel(QStringView Text, int From, int Count);
// Count characters from the first that is neither a code up to 32 nor 160.
QString CopyFromFirstNonBlank(QStringView Text, int Count);
// The character at 0-based Index, or Default.
QChar CharAtDef(QStringView Text, QChar Default, int Index);
// The character at 1-based Index, or Default.
QChar CharAtDef1(QStringView Text, int Index, QChar Default);
// The character Back positions before the last (0: the last), or Default.
QChar CharFromEndDef(QStringView Text, QChar Default, int Back);
// The N-th word (from 1) of ASCII letters, digits and "_"; with fewer words the word in
// progress at the end of Text.
QString NthIdentWord(QStringView Text, int N);
void StrToCharArray(QStringView Text, QList<QChar> &Chars);

// "col" + Index / the number after a leading "col" (any case), else Default.
QString ColName(int Index);
int ColNameToIndex(QStringView Name, int Default);
// A non-empty Text without a leading "." gets one.
QString EnsureLeadingDot(QStringView Text);

// The no-value text: exactly one character 0.
bool isNoValueText(QStringView S);
// The value is S, or Default when S is the no-value text; a non-empty value (with TrimCheck: a
// non-blank one) gives Prefix + value + Suffix, else the value.
QString WrapIfNotEmpty(QStringView S, QStringView Prefix, QStringView Suffix, bool TrimCheck,
                       QStringView Default);
QString AddPrefixIfNotEmpty(QStringView S, QStringView Prefix, bool TrimCheck = false);
QString AddSuffixIfNotEmpty(QStringView S, QStringView Suffix, bool TrimCheck = false);
QString DefaultIfEmpty(QStringView S, QStringView Default);
void DefaultIfEmptyInPlace(QString &S, QStringView Default);
// Default also for the no-value text.
QString DefaultIfEmptyOrNul(QStringView S, QStringView Default);
void DefaultIfEmptyOrNulInPlace(QString &S, QStringView Default);
QString PStrDef(const QString *P, QStringView Default);
QString ChooseText(bool Condition, QStringView A, QStringView B);
int64_t ChooseInt(bool Condition, int64_t A, int64_t B);

// Appends Sep (unless IsFirst) and Item; nothing when SkipEmpty and Item is empty.
void AddWithSep(QString &Text, QStringView Item, bool IsFirst, bool SkipEmpty, QStringView Sep);
void AddWithSep(QString &Text, QStringView Item, bool IsFirst, QStringView Sep, bool SkipEmpty);
// AddWithSep, first when Text is empty.
void AddSepItem(QString &Text, QStringView Item, QStringView Sep, bool SkipEmpty);

// Trim(Text) + ": ", or empty.
QString MakeLabelPrefix(QStringView Text);
// Prefix + ":" (when Prefix is not blank), the exception's class name, a blank, its message.
QString ExceptionText(QStringView Prefix, const std::exception &E);
// A text bar "[IIIII-----]" of Width characters in the style characters open, fill, empty,
// close; ShowNumbers appends " Pos / Max"; a Template gets %PROGR%, %POS% and %MAX% replaced.
QString ProgressBarText(int Pos, int Max, QStringView Template, bool ShowNumbers, int Width,
                        QStringView Style);
// Equal length and equal bytes.
bool SameBytesA(QByteArrayView A, QByteArrayView B);
