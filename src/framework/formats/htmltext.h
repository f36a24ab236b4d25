// Message texts, printer lines and HTML handled as strings with simple tags: strip tags, find
// a tag and its attributes, split at the first tag, replace whole elements, build rows. None
// parses nested markup: each works on the first matching tag.
#pragma once

#include "framework/text/stringlist.h"

#include <QString>
#include <QStringView>

// Drops every tag; "<>" stays; with brReplacement a br tag ("<br>", "<br/>", "<BR />", ...)
// becomes it. A tag left open at the end is kept as written.
QString HTMLTagsToText(QStringView html, QStringView brReplacement = {});
// Every element of that name replaced by the replacement, each once, from the first on.
QString ReplaceXMLElement(QStringView text, QStringView tagName, QStringView replacement);
// The first element of that name (case ignored): the whole element, or only its head with
// headOnly or when it is self-closing; true when the head ends the element ("/>").
bool GetTagElement(QStringView text, QStringView tagName, QString &out, bool headOnly = false);
// The text between the first opening tag and the next closing tag; empty when the element is
// self-closing or not closed.
void GetTagInnerText(QStringView text, QStringView tagName, QString &out);
// 1-based position of "<tag>" or else "<tag " (case-sensitive); 0 when neither.
qsizetype TagPos(QStringView text, QStringView tagName);
// From the first "<" up to and including the next ">"; empty when there is none.
QString FirstTagText(QStringView text);
bool ContainsTag(QStringView text);
// 1-based position of the last character of the tag name the text begins with, 0 when the
// text does not begin with "<" and a valid (optionally dotted) name ended by " ", "/" or ">".
qsizetype TagNameLength(QStringView text);
// before := text ahead of the first complete tag, tag := the tag, rest := the text after it;
// without a complete tag everything goes to before.
void SplitAtFirstTag(QString &rest, QString &tag, QString &before);
// Attribute of the first tag of that name: quoted, or up to a blank, "/" or ">".
bool GetTagAttr(QStringView text, QStringView tagName, QStringView attrName, QString &out);
void GetTagAttrDef(QStringView text, QStringView tagName, QStringView attrName, QString &out,
                   QStringView def);
// The value after ` name="` (name case ignored) up to the next double quote.
bool GetAttrInText(QStringView text, QStringView attrName, QString &out);
void GetAttrInTextDef(QStringView text, QStringView attrName, QStringView def, QString &out);
void GetFirstTagAttrDef(QStringView text, QStringView attrName, QStringView def, QString &out);
// One row per name=value line: rowTemplate with %NAME% and %VALUE% replaced (case ignored),
// wrapped in rowTag, followed by rowSep; with wrapTag rowSep + the rows in that element;
// sepAtEnd appends a last rowSep. A null list gives an empty text.
QString NameValueRows(const TStringList *list, QStringView wrapTag, QStringView rowTag,
                      QStringView rowTemplate, bool encode, QStringView rowSep, bool sepAtEnd);
// Horizontal: left 0, center 1, right 2; vertical: top 0, middle 1, bottom 2; other words
// give the defaults.
void AlignFromWords(QStringView hWord, QStringView vWord, int &hAlign, int defaultV, int defaultH,
                    int &vAlign);
