// Text conversion by a comma list of keywords (ENCODING:src;dst, TOXMLTXT, ENCODEBASE64, ...),
// and the XML encoding of name=value lists.
#pragma once

#include <QString>
#include <QStringView>

class TStringList;

// Applies each non-empty item (KEYWORD or KEYWORD:PARAM) in order; keywords are compared
// without regard to case, and an unknown one does nothing.
void ConvertTextByKeywords(QString &Text, QStringView Keywords);
QString ConvertedText(QStringView Text, QStringView Keywords);

// Rewrites every name=value line: with Names the name, with Values the value written with
// numeric references for non-ASCII characters (and for the markup characters with All).
void NameValuesXMLEncodeEx(TStringList *List, bool Names, bool Values, bool All);
// The same with the five markup characters only.
void NameValuesXMLEncode(TStringList *List, bool Names, bool Values);
