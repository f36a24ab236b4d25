/*
 * Checks LazyLibrary with a library that cannot be loaded, a loaded one without the wanted
 * function, and one where the function is found and called.
 */
#include "platform/lazylibrary.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Qt::StringLiterals;

TEST(LazyLibrary, ReportsWhatIsMissing)
{
    struct Case
    {
        const char *soName;
        const char *function;
        bool loaded;
        bool resolved;
        QString error;
    };
    const Case cases[] = {
        {"libtessmar-absent.so.9", "curl_easy_init", false, false,
         u"libtessmar-absent.so.9 cannot be loaded: "_s},
        {"libc.so.6", "curl_easy_init", true, false, u"libc.so.6 has no function curl_easy_init"_s},
        {"libc.so.6", "strlen", true, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.soName) + " " + c.function);
        LazyLibrary lib(c.soName);
        EXPECT_EQ(lib.isLoaded(), c.loaded);
        // The type fits strlen only, which is enough because the other two cases never resolve and
        // so are never called.
        decltype(&std::strlen) function = nullptr;
        EXPECT_EQ(lib.resolve(c.function, function), c.resolved);
        EXPECT_EQ(function != nullptr, c.resolved);
        // Every string starts with an empty one, so a case without an expected error needs its own
        // check.
        EXPECT_TRUE(c.error.isEmpty() ? lib.error().isEmpty() : lib.error().startsWith(c.error))
            << lib.error().toStdString();
        if (function) {
            EXPECT_EQ(function("abc"), 3u);
        }
    }
}
