/*
 * Converts lookup options and results to and from their protocol text.
 */
#include "kelvo/server/plutypes.h"

#include "platform/rtlstrings.h"

namespace {

// The index is the enum value, so a new result needs its name at the same position; the assertion
// below catches a wrong count, not a wrong order.
constexpr QStringView kResNames[] = {
    u"UNKNOWN",        u"OK",         u"PLUNOTFOUND",   u"NOUNIT",         u"PLUNOEXTMARKET",
    u"PLUBAN",         u"PLUNOCOUNT", u"PLUSCALEERROR", u"PLUNOZEROPRICE", u"PLUEANERROR",
    u"PLUNOZEROCOUNT", u"NOSUBJECT",  u"UNIERROR",      u"PLUCANCELED",    u"UNIERRORNOPREF",
};
static_assert(std::size(kResNames) == gprUniErrorNoPref + 1);

} // namespace

void GetPluOptsText(TGetPluOpts Opts, QString &Text)
{
    Text.clear();
    // Bits above gpoCheckPluEdit are ignored. Opts 9 (bits 0 and 3) gives "0,3".
    for (int opt = gpoIgnoreNegPrc; opt <= gpoCheckPluEdit; ++opt) {
        if (!(Opts & GetPluOptBit(TGetPluOpt(opt))))
            continue;
        if (!Text.isEmpty())
            Text += u',';
        Text += QString::number(opt);
    }
}

TGetPluRes GetPluResFromName(QStringView Name, TGetPluRes Default)
{
    for (int r = 0; r < int(std::size(kResNames)); ++r) {
        if (SameText(kResNames[r], Name))
            return TGetPluRes(r);
    }
    return Default;
}

QStringView GetPluResName(TGetPluRes Res)
{
    // A value outside the table gives a null view.
    return Res >= 0 && Res < int(std::size(kResNames)) ? kResNames[Res] : QStringView();
}
