#include "app/adminrerun.h"

#include "support/scopedsetting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AdminRerun, RootRunsOnOthersGoThroughPkexec)
{
    ScopedEnv display("DISPLAY", QByteArray(":5"));
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv xauth("XAUTHORITY", std::nullopt);
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv appDir("TESSMAR_APPDIR", std::nullopt);
    ScopedEnv reg("KELVO_REGISTRY_DIR", std::nullopt);
    const QStringList args{u"cmd=VER"_s, u"a b"_s};
    EXPECT_FALSE(AdminRerunCommand(0, u"/opt/t/tessmar-admin"_s, args).has_value());
    const auto command = AdminRerunCommand(1000, u"/opt/t/tessmar-admin"_s, args);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(*command, (QStringList{u"pkexec"_s, u"/usr/bin/env"_s, u"DISPLAY=:5"_s,
                                     u"/opt/t/tessmar-admin"_s, u"cmd=VER"_s, u"a b"_s}));
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    EXPECT_EQ(*AdminRerunCommand(1000, u"/opt/t/tessmar-admin"_s, {}),
              (QStringList{u"pkexec"_s, u"/opt/t/tessmar-admin"_s}));
}
