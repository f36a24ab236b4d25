/*
 * Checks the window calls without an X display, and the names shown for virtual key codes. With
 * DISPLAY unset, the calls must return at once with false, 0 or an empty result instead of failing
 * hard.
 */
#include "platform/x11windows.h"

#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

TEST(X11Windows, HeadlessAnswersNotPressedAndNotFound)
{
    // An empty optional removes the variable; the window number 42 below is arbitrary, as no
    // display exists to look it up.
    ScopedEnv display("DISPLAY", std::nullopt);
    EXPECT_FALSE(x11DisplayAvailable());
    for (int key : {8, 13, 16, 65, 123, 255})
        EXPECT_FALSE(x11KeyDown(key)) << key;
    EXPECT_EQ(x11FocusWindow(), 0u);
    EXPECT_EQ(x11TopLevelWindow(42), 0u);
    EXPECT_FALSE(x11WindowViewable(42));
    EXPECT_FALSE(x11ForegroundIsOwnProcess());
    EXPECT_TRUE(x11TopLevelWindows().isEmpty());
    EXPECT_TRUE(x11WindowText(42).isEmpty());
    EXPECT_FALSE(x11SetWindowText(42, u"x"_s));
    EXPECT_FALSE(x11MoveResizeWindow(42, true, 1, 1, true, 10, 10));
    EXPECT_FALSE(x11ActivateWindow(42, true));
    EXPECT_FALSE(x11SendKeyEvent(42, 0x61, 0, true, true));
}

TEST(X11Windows, KeyNames)
{
    struct Case
    {
        int vkey;
        QString name;
    };
    // Codes without a name, here 7 and 300, must give an empty text; 300 also lies beyond the
    // range of a byte.
    const Case cases[] = {
        {8, u"Backspace"_s}, {9, u"Tab"_s},     {16, u"Shift"_s}, {161, u"Right Shift"_s},
        {32, u"Space"_s},    {40, u"Down"_s},   {48, u"0"_s},     {90, u"Z"_s},
        {96, u"Num 0"_s},    {106, u"Num *"_s}, {112, u"F1"_s},   {186, u";"_s},
        {220, u"\\"_s},      {7, QString()},    {300, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(virtualKeyDisplayName(c.vkey), c.name) << c.vkey;
}
