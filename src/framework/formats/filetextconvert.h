// A text file run through the text conversion keywords.
#pragma once

#include <QStringView>

class TErr;

// Reads Source (encoding named, else by its byte-order mark, else ANSI) as ANSI text, applies
// the keywords and writes the result to Dest (default Source) in the named encoding (default
// the source one). False for a missing source or when writing fails (with aErr: error 114).
bool ConvertFileText(QStringView Source, QStringView Keywords, QStringView Dest = {},
                     QStringView DestEncodingName = {}, QStringView SourceEncodingName = {},
                     TErr *aErr = nullptr);
