// Option letters of text search and replace ("R", "C", "M", "T", "TR", "S", "O"; "RNO", "RR",
// "RC", "RM", "RT", "RTR", "RF", "RO"), and the option codes of server queries.
#pragma once

#include "framework/text/textmatch.h"
#include "framework/text/textreplace.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// Query option codes, one bit each, bit 0 first.
enum TQueryOptionBit : uint32_t {
    qobTrim = 1u << 0,  // "trim"
    qobXStr = 1u << 1,  // "xstr"
    qobEmpt = 1u << 2,  // "empt"
    qobEHtm = 1u << 3,  // "ehtm"
    qobProg = 1u << 4,  // "prog"
    qobFnLc = 1u << 5,  // "fnlc"
    qobNoDk = 1u << 6,  // "nodk"
    qobFfNm = 1u << 7,  // "ffnm"
    qobRfNm = 1u << 8,  // "rfnm"
    qobDspt = 1u << 9,  // "dspt"
    qobXnrt = 1u << 10, // "xnrt"
    qobVisi = 1u << 11, // "visi"
    qobNoCm = 1u << 12, // "nocm"
    qobRDat = 1u << 13, // "rdat"
    qobCsvd = 1u << 14, // "csvd"
};
inline constexpr int QueryOptionCount = 15;
// The code of bit Index (0..14), empty for any other.
QStringView QueryOptionCode(int Index);
// The comma list of the codes whose bits are set, in bit order.
QString OptionBitsToText(uint32_t Bits);

// Options: a comma list of letters, items trimmed and compared without regard to case.
TTextSearchType TextSearchTypeFromOptions(QStringView Options);
TTextReplaceType TextReplaceTypeFromOptions(QStringView Options);
// Both types, ReplaceAll (no "RF") and the "RO" flag.
void ParseTextMatchOptions(QStringView Options, TTextSearchType &SearchType,
                           TTextReplaceType &ReplaceType, bool &ReplaceAll, bool &OptionRO);
bool TextMatchesByOptions(QStringView Search, QStringView Text, QStringView Options);
QString ReplaceTextByOptions(const QString &Text, QStringView Search, QStringView Replacement,
                             QStringView Options);
