// Character references for XML and HTML texts: the encoder with its seven fixed modes and the
// decoder of numeric references and named entities (the five XML names or the HTML 4.01 table).
#pragma once

#include <QString>
#include <QStringView>

// Modes of EncodeXMLMode: which characters become references.
//   0 markup only; 1 restricted characters only (markup kept); 2 all but tab, LF, CR and
//   32-126 (markup kept); 3 markup and restricted characters; 4 markup and all but tab, LF, CR
//   and 32-126; 5 codes from 128 up; 6 markup and codes from 128 up.
// Markup references are named ("&lt;") when `named`, else numeric ("&#60;"); all others are
// numeric, a surrogate pair as its code point. Characters that XML 1.0 does not allow at all
// (control characters other than tab, LF and CR, lone surrogates, U+FFFE, U+FFFF) are left out
// wherever they would become references. A mode outside 0-6 returns the text unchanged.
QString EncodeXMLMode(QStringView text, int mode, bool named);

// Numeric references always: both flags mode 4, markup only mode 0, non-ASCII only mode 2
// (everything but tab, CR, LF and 32-126); neither flag gives the text unchanged.
QString EncodeXMLText(QStringView text, bool escapeMarkup, bool escapeNonASCII);
// An attribute value: EncodeXMLText with escapeMarkup, and tab, LF and CR as numeric
// references, so that a parser reads them back instead of blanks.
QString EncodeXMLAttrValue(QStringView text, bool escapeNonASCII);
QString EncodeXMLAll(QStringView text);
void EncodeXMLAllVar(QString &text);
QString EncodeXMLMarkup(QStringView text);
void EncodeXMLMarkupVar(QString &text);

// Decodes "&#n;", "&#xh;" and "&name;" whose ";" lies at most 12 characters after the "&";
// names: the HTML 4.01 table with fullTable (case-sensitive), else quot, apos, amp, lt, gt.
// Anything else keeps its "&". One pass: a decoded "&" never starts a new reference.
QString DecodeEntities(QStringView text, bool fullTable);
QString DecodeHTMLText(QStringView text);
QString DecodeXMLText(QStringView text);
void DecodeHTMLTextVar(QString &text);
void DecodeXMLTextVar(QString &text);
