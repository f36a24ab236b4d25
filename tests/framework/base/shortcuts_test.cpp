/*
 * Checks that a shortcut's text becomes a key code, a bar and modifier letters.
 */
#include "framework/base/shortcuts.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Shortcuts, KeyTextHasCodeBarAndModifiers)
{
    struct Case
    {
        QString shortcut;
        QString keyText;
    };
    // The first two rows differ only in the order of modifiers and must give the same text; an
    // empty shortcut gives code 0.
    const Case cases[] = {
        {u"Ctrl+Shift+A"_s, u"65|CS"_s},
        {u"Shift+Ctrl+A"_s, u"65|CS"_s},
        {u"F5"_s, u"116|"_s},
        {u"Alt+F4"_s, u"115|A"_s},
        {u"Ctrl+Alt+Del"_s, u"46|CA"_s},
        {u"Enter"_s, u"13|"_s},
        {u"Esc"_s, u"27|"_s},
        {u"PgDn"_s, u"34|"_s},
        {u"Shift+BkSp"_s, u"8|S"_s},
        {u"Ctrl+1"_s, u"49|C"_s},
        {u""_s, u"0|"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShortCutToKeyText(c.shortcut), c.keyText) << c.shortcut.toStdString();
}
