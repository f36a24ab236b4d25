/*
 * Checks the key and window queries without a display, and the names of virtual keys. The Headless
 * fixture removes DISPLAY for its whole suite, so the results do not depend on the keyboard or
 * desktop of the machine. The terminate flag and the base hooks are process-wide, and the tests
 * that set them reset them.
 */
#include "framework/base/appkeys.h"

#include "framework/base/appwait.h"
#include "framework/base/basehooks.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Without a display every key is up and no window is found.
struct Headless : testing::Test
{
    static void SetUpTestSuite() { noDisplay.emplace("DISPLAY", std::nullopt); }
    static void TearDownTestSuite() { noDisplay.reset(); }
    // The optional lets the suite decide when the variable is removed and when it is restored,
    // instead of tying this to program start and end.
    static inline std::optional<ScopedEnv> noDisplay;
};

} // namespace

TEST_F(Headless, KeysAreUpAndWindowsUnknown)
{
    EXPECT_EQ(PressedKey(0, false), 0);
    EXPECT_EQ(PressedKey(13, false), 0);
    EXPECT_EQ(AsyncKeyState(16, false), 0);
    EXPECT_FALSE(IsKeyPressed(123, false));
    EXPECT_FALSE(WasKeyPressed(123, true));
    // Nothing can be pressed, so this returns 0 once the time-out of 150 has run out.
    EXPECT_EQ(WaitForKeyPress(0, 150, false), 0);
    EXPECT_EQ(TopLevelWindow(12345), 0u);
    EXPECT_FALSE(IsWindowUsable(12345));
    EXPECT_EQ(GetMsgParentWindow(), 0u);
    EXPECT_EQ(ChangeMsgFilter(0x49, 1), 0);
    EXPECT_EQ(TMetroDisplayRotation::GetDisplayAutoRotationPreferences(), 0);
}

TEST_F(Headless, WaitForKeyPressEndsWhenTerminating)
{
    // The request comes first because a time-out of 0 sets no limit, and the wait below would
    // otherwise not end.
    RequestTerminate();
    EXPECT_EQ(WaitForKeyPress(0, 0, false), 0) << "no time-out, yet it returns";
    // A flag left set would cut short the waits of later tests.
    ResetAppTerminateFlags();
}

TEST_F(Headless, ActiveWindowHookOwnsMessageBoxes)
{
    // An unknown window is not usable, so the active window itself is the owner.
    TBaseHooks hooks;
    // The handle is made up; the owner query must pass it on unchanged.
    hooks.ActiveWindow = [] { return HWND(777); };
    InstallBaseHooks(hooks);
    EXPECT_EQ(GetMsgParentWindow(), 777u);
    InstallBaseHooks({});
}

TEST(AppKeys, KeyNames)
{
    struct Case
    {
        int vkey;
        QString name;
    };
    // Letters and digits are named by their character, number pad keys get the prefix Num, and
    // codes without a key, such as 0 and 255, give an empty name.
    const Case cases[] = {
        {13, u"Enter"_s}, {27, u"Esc"_s},   {33, u"Page Up"_s},     {46, u"Delete"_s},
        {65, u"A"_s},     {55, u"7"_s},     {97, u"Num 1"_s},       {111, u"Num /"_s},
        {123, u"F12"_s},  {135, u"F24"_s},  {145, u"Scroll Loc"_s}, {92, u"Right Wind"_s},
        {0, QString()},   {255, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vkey);
        EXPECT_EQ(VirtualKeyName(c.vkey), c.name);
    }
}
