// The article-lookup types of the server protocol and their text forms.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// Numbered from 0 in this order; the third value is never set by this program.
enum TGetPluOpt {
    gpoIgnoreNegPrc,
    gpoIgnoreBan,
    gpoReserved2,
    gpoRawData,
    gpoIncludeMJInfo,
    gpoCheckPluEdit
};
// A set of TGetPluOpt: bit n is the value n.
using TGetPluOpts = uint8_t;
constexpr TGetPluOpts GetPluOptBit(TGetPluOpt Opt)
{
    return TGetPluOpts(1u << Opt);
}

enum TGetPluRes {
    gprUnknown,
    gprOK,
    gprPluNotFound,
    gprNoUnitRes,
    gprPluNoExtMarket,
    gprPluBan,
    gprPluNoCOunt,
    gprPluScaleError,
    gprPluNoZeroPrice,
    gprPluEanError,
    gprPluNoZeroCount,
    gprNoSubject,
    gprUniError,
    gprPluCanceled,
    gprUniErrorNoPref
};

// The members' numbers joined by ",", lowest first; empty for an empty set.
void GetPluOptsText(TGetPluOpts Opts, QString &Text);
// The value whose protocol name ("PLUNOTFOUND", ...) equals Name, case ignored; else Default.
TGetPluRes GetPluResFromName(QStringView Name, TGetPluRes Default);
QStringView GetPluResName(TGetPluRes Res);
