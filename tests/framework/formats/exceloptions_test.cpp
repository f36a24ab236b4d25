/*
 * Checks how option lists and integer settings become the Excel option types, where unknown input
 * falls back to a default instead of raising an error.
 */
#include "framework/formats/exceloptions.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ExcelOptions, OptionsFromListTakesWholeItemsAnyCase)
{
    struct Case
    {
        const char16_t *list;
        TExcelSaveOptions expected;
    } cases[] = {
        {u"", {}},
        {u"noautosize", esoNoAutoSizeColumns},
        {u"NoHeadBold", esoNoHeaderBold},
        {u"noheadbold,noautosize", esoNoAutoSizeColumns | esoNoHeaderBold},
        {u" noautosize , x", {}}, // items are not trimmed one by one
        {u"noautosizes,headbold", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExcelOptionsFromList(c.list), c.expected)
            << QStringView(c.list).toString().toStdString();
}

// Values just outside the range are tried: 5 is still an open mode, while 6 and -1 mean direct.
// Connect kinds fall back to ckNewInstance, the kind of 1 and not of 0.
TEST(ExcelOptions, IntegersOutsideTheModesOpenDirect)
{
    EXPECT_EQ(IntToExcelOpenTextType(5), eotOpenAsTextRows0_20AsText);
    EXPECT_EQ(IntToExcelOpenTextType(3), eotOpenAsTextNoTextQualifier);
    EXPECT_EQ(IntToExcelOpenTextType(6), eotOpenCsvDirect);
    EXPECT_EQ(IntToExcelOpenTextType(-1), eotOpenCsvDirect);
    EXPECT_EQ(IntToExcelConnectKind(0), ckRunningOrNew);
    EXPECT_EQ(IntToExcelConnectKind(1), ckNewInstance);
    EXPECT_EQ(IntToExcelConnectKind(4), ckAttachToInterface);
    EXPECT_EQ(IntToExcelConnectKind(7), ckNewInstance);
}

} // namespace
