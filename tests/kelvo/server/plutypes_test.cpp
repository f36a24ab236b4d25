/*
 * Checks that price-lookup option sets are written as comma-separated bit numbers and that result
 * names convert to result codes and back.
 */
#include "kelvo/server/plutypes.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PluTypes, OptionsTextAndResultNames)
{
    struct OptCase
    {
        TGetPluOpts opts;
        QString text;
    };
    const OptCase opts[] = {
        {0, u""_s},
        {GetPluOptBit(gpoIgnoreNegPrc), u"0"_s},
        {TGetPluOpts(GetPluOptBit(gpoCheckPluEdit) | GetPluOptBit(gpoIgnoreBan) |
                     GetPluOptBit(gpoRawData)),
         u"1,3,5"_s},
    };
    for (const OptCase &c : opts) {
        // Filled beforehand, so the empty option set must clear the text.
        QString text = u"stale"_s;
        GetPluOptsText(c.opts, text);
        EXPECT_EQ(text, c.text);
    }

    struct ResCase
    {
        QString name;
        TGetPluRes res;
    };
    // Names match in any mix of case. An unknown or empty name returns the default given by the
    // caller, here gprPluCanceled.
    const ResCase results[] = {
        {u"plunotfound"_s, gprPluNotFound},
        {u"UNIERRORNOPREF"_s, gprUniErrorNoPref},
        {u"NOUNIT"_s, gprNoUnitRes},
        {u"PluNoCount"_s, gprPluNoCOunt},
        {u"OK"_s, gprOK},
        {u"NOTHING"_s, gprPluCanceled},
        {u""_s, gprPluCanceled},
    };
    for (const ResCase &c : results)
        EXPECT_EQ(GetPluResFromName(c.name, gprPluCanceled), c.res) << c.name.toStdString();
    // The other direction gives the name in upper case.
    EXPECT_EQ(GetPluResName(gprPluEanError), u"PLUEANERROR");
}
