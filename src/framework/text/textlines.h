// Line breaks, white characters, "<br>" tags, comment lines, line lists, word wrap and CDATA
// wrapping.
#pragma once

#include "framework/text/dollarescapes.h" // TSysCharSet

#include <QString>
#include <QStringList>
#include <QStringView>

// Every TAB, LF, CR and blank replaced.
QString ReplaceWhiteChars(QStringView Text, QStringView Replacement);
// Every CR, then every LF, then every blank replaced.
QString ReplaceCRLFSpace(QStringView Text, QStringView Replacement);
// Every CR and every LF replaced (a CR LF pair gives two replacements).
QString ReplaceCRLF(QStringView Text, QStringView Replacement);
// Each line break (CR LF, a lone CR, a lone LF) replaced once.
QString ReplaceLineBreaks(QStringView Text, QStringView Replacement);
// "<br>", "</br>", "<br/>" and "<br />" replaced, case ignored.
QString ReplaceBrTags(QStringView Text, QStringView Replacement);
void ReplaceBrTagsInPlace(QString &Text, QStringView Replacement);
// ReplaceLineBreaks, then ReplaceBrTagsInPlace.
QString ReplaceLineBreaksAndBr(QStringView Text, QStringView Replacement);

// The trimmed Line begins with ";" or "//", or is empty and EmptyIsComment.
bool IsCommentLine(QStringView Line, bool EmptyIsComment);
// Comment lines removed from the list (from the last line backwards).
void DeleteCommentLines(QStringList &List, bool EmptyIsComment);
// Comment lines removed from a multi-line text; every remaining line ends with CR LF.
QString StripCommentLines(QStringView Text, bool EmptyIsComment);
// The lines of a text as the platform's string list splits it: CR LF, a lone CR or a lone LF ends
// a line, and a break at the very end adds no empty line.
QStringList splitTextLines(QStringView text);
// List := the CR LF-separated pieces of Text (a lone LF does not split; an empty Text gives no
// line).
void TextToLines(QStringView Text, QStringList &List);

// The platform's word wrap of one line: a line longer than MaxCol is broken after the last
// character of BreakChars before the limit (not inside ' or " quotes); the break characters
// that follow a break are dropped; an existing BreakStr counts as a break.
QString WrapText(QStringView Line, QStringView BreakStr, const TSysCharSet &BreakChars, int MaxCol);
// Text split at LineBreak, each line wrapped by WrapText, joined with LineBreak again.
QString WrapTextLines(QStringView Text, QStringView LineBreak, const TSysCharSet &BreakChars,
                      int MaxCol);

// Inner "<![CDATA[" (any case) and "]]>" become placeholders; then the whole is wrapped as one
// CDATA section.
QString WrapInCData(QStringView Text);
void WrapInCData(QStringView Text, QString &Result);
// Removes every "<![CDATA[" and "]]>", then turns the placeholders back.
QString UnwrapCData(QStringView Text);
// As WrapInCData, inside an "ascii" element.
QString WrapInAsciiCData(QStringView Text);
void WrapInAsciiCData(QStringView Text, QString &Result);
