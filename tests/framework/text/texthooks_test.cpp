/*
 * Checks the shared table of text callbacks and how resolving a "?" password value uses it.
 * InstallTextHooks replaces the table for whoever asks next, so the tests install what they need
 * themselves and do not depend on their order.
 */
#include "framework/text/texthooks.h"

#include "framework/text/scrambler.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Nothing installed: nobody answers, and a "?" value resolves as a twin-letter text. A copy of
// the table installed again still counts as nothing installed.
TEST(TextHooks, UninstalledTableGivesTheDefaults)
{
    InstallTextHooks({});
    QString value = u"kept"_s;
    EXPECT_FALSE(TextHooks()->PasswordPrompt(u"c"_s, u"p"_s, value, u"1"_s));
    EXPECT_EQ(value, u"kept"_s);
    EXPECT_FALSE(hasPasswordPromptRoutine());
    InstallTextHooks(*TextHooks());
    EXPECT_FALSE(hasPasswordPromptRoutine());
    const uint32_t key = 0x1234;
    EXPECT_EQ(ResolvePasswordValue(u"?", key), UnscrambleTwinChars(u"?", key));
}

TEST(TextHooks, InstalledPromptIsCalled)
{
    // The callback captures asked by reference, so the table must not stay installed after the
    // test; the guard puts the empty one back.
    const ScopedRestore uninstall([] { InstallTextHooks({}); });
    QStringList asked;
    TTextHooks hooks;
    hooks.PasswordPrompt = [&](const QString &caption, const QString &prompt, QString &value,
                               const QString &options) {
        asked << caption + u'|' + prompt + u'|' + options;
        value = u"secret"_s;
        return true;
    };
    InstallTextHooks(hooks);
    EXPECT_TRUE(hasPasswordPromptRoutine());
    EXPECT_EQ(ResolvePasswordValue(u"?", 1), u"secret"_s);
    EXPECT_EQ(asked, QStringList{u"Pro přístup je nutné heslo|Zadej heslo|1"_s});
}
