/*
 * Checks that printing code takes its separator texts and barcode template from the context texts.
 * InitCTXT supplies the texts, but they reach the printing code only after InstallPrnCtxtLookup,
 * so the first line is prepared before that call and shows the built-in "_".
 */
#include "kelvo/tables/wprnctxt.h"

#include "framework/devices/barcodeesc.h"
#include "framework/devices/prnctxttext.h"
#include "framework/devices/prnlineformat.h"
#include "kelvo/tables/wdevicebase.h"
#include "kelvo/tables/wmsgcontext.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(WPrnCtxt, PrintingReadsTheCurrentContextTexts)
{
    // The lookup and the texts are process-wide, so both are put back on leaving the scope.
    const ScopedRestore restore([] {
        SetPrnCtxtLookup(nullptr);
        ResetCtxtTexts();
    });
    const TCtxtLookup data = [](const QString &id, const QString &def) {
        if (id == u"PRNSEPLINE")
            return u"-="_s;
        if (id == u"ESCEANTemplate")
            return u"EAN%LEN%%DATA%"_s;
        return def;
    };
    InitCTXT(data, [](const QString &, const QString &def) { return def; });

    // Without the lookup the printing code keeps its defaults.
    QString line = u"<linesep/>"_s;
    PrepareDeviceText(line, u"1", true, nullptr, 4, {});
    EXPECT_EQ(line, u"____"_s);

    InstallPrnCtxtLookup();
    line = u"<linesep/><linesepsect/>"_s;
    PrepareDeviceText(line, u"1", true, nullptr, 5, {});
    // "-=" is repeated and cut at five columns, even in mid-pattern.
    EXPECT_EQ(line, u"-=-=-====="_s);
    // %LEN% becomes one character whose code is the data length, here 8.
    EXPECT_EQ(EanEscape(u"12345670"), u"EAN\x08"
                                      u"12345670"_s);

    TWDeviceBase device;
    device.SetDeviceXMLData(u"<record><I001>1</I001><I003>6</I003><I005>8</I005></record>"_s);
    EXPECT_EQ(device.Separline(), u"-=-=-=\r\n"_s);
    EXPECT_EQ(device.SeparLineSect(), u"======\r\n"_s);
}
