// Value-format pieces and their format keywords. A piece reads: an optional marker ("#" or
// "@"), the id, "*" default, "*" prefix, "*" suffix, "*" override, then "#" and the parameters
// p1 to p7 separated by "$" (p3 the keyword, p4 the options, p7 the factor).
#pragma once

#include <QFlags>
#include <QString>
#include <QStringView>

#include <cstdint>

enum TFmtValueOption {
    fvoCount3des = 0x01 // counts keep three decimals
};
Q_DECLARE_FLAGS(TFmtValueOptions, TFmtValueOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFmtValueOptions)

enum TFmtValueType { fvtStandard = 0, fvtProcessZavinac = 1, fvtGetMsgType = 2 };

class TFmtValueSet
{
public:
    TFmtValueSet() { Clear(); }

    void Clear();
    void GetFmtFormat(QStringView thispiece);
    // The override is the one-character NUL text when the piece gave none.
    bool HasOverride() const;

    bool HasDefault = false;
    TFmtValueType FmtValueType = fvtStandard;
    QString xid;
    QString xpar;
    QString xdef;
    QString prefixifnotempty;
    QString suffixifnotempty;
    QString valueoverrideifexists;
};

// "C3" in the comma list gives fvoCount3des.
TFmtValueOptions FmtValueOptionsFromList(QStringView list);

// The first rounding-mode word ("none" 0, "5to10" 1, "even" 2, "trunc" 3, "up" 4, "simple" 5)
// that is an item of the comma list, else def.
uint8_t RoundModeFromList(QStringView list, uint8_t def);

// Formats the value in place by the "$"-separated spec; fallback is the text used where a
// keyword cannot read the value. Never raises.
void FormatValueSpec(QString &value, QStringView spec, QStringView fallback = {},
                     TFmtValueOptions options = {});

// The spec without keyword: piece 1 an optional "C" (cut), an optional "R" (right) and a
// number of blanks, piece 2 the width.
QString PadBySpec(QStringView value, QStringView spec);

// Descriptor field formats: HTMLTOTEXT, P, PD, C, FMTPRICE, FMTPRICENOE, FMTCOUNT, FMTCOUNTNOE,
// FMTDATETIME, FMTDATE (exact names); apply renders prices and counts through the price mask.
void FormatDescrFieldValue(QString &value, QStringView fmt, bool apply);
