// Quoting and unquoting of texts with a qualifier (quote) character: cells, SQL literals,
// command-line arguments and quoted attribute values. Positions are 1-based (0 = not found).
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// Trimmed Text at least twice as long as Qualifier, beginning and ending with it: the part
// between, with every doubled Qualifier made single; otherwise Text unchanged (untrimmed).
QString Unquote(QStringView Text, QStringView Qualifier);
// Qualifier + Text + Qualifier with inner Qualifiers doubled. Text unchanged when Qualifier is
// empty, or with OnlyIfContained when Text does not contain Qualifier.
QString QuoteWithQualifier(QStringView Text, QStringView Qualifier, bool OnlyIfContained = false);
// The two above with the apostrophe.
QString UnquoteApos(QStringView Text);
QString QuoteApos(QStringView Text);
// Command-line argument: quoted with the double quote when it holds a double quote or a blank
// or is blank after trimming.
QString QuoteArgIfNeeded(QStringView Text);
// SQL string literal; runs of the characters 0, 10 and 13 become hex literals joined by "||".
QString QuoteSqlText(QStringView Text);
// Position of the quote closing the one at StartIndex, doubled quotes skipped; 0 when
// StartIndex does not hold Quote or is not before the end; the text length when unterminated.
qsizetype FindClosingQuote(QStringView Text, qsizetype StartIndex, QChar Quote);
// Finds Lead + Name + Assign + Quote in Lead + Text (case ignored) and reads the quoted value.
[[nodiscard]] bool GetQuotedAttrValue(QStringView Text, QStringView Name, QString &Value,
                                      QStringView Assign = u"=", QChar Quote = u'"',
                                      QStringView Lead = u" ");
// The quoted text at the first Quote at or after StartPos, doubled quotes made single.
// Flags bit 0: keep the quotes as written; bit 1: an unterminated value runs to the end
// (otherwise it gives the empty text).
QString ExtractQuotedAt(QStringView Text, QChar Quote, qsizetype StartPos = 1, int Flags = 0);
