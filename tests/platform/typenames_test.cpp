/*
 * Checks that type names come out as C++ source spells them.
 */
#include "platform/typenames.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

TEST(TypeNames, DemangledNamesKeepNamespacesAndArguments)
{
    EXPECT_EQ(demangledTypeName(typeid(std::runtime_error)), u"std::runtime_error"_s);
    EXPECT_EQ(demangledTypeName(typeid(int)), u"int"_s);
    // Only the start is compared, because the allocator argument may follow int.
    EXPECT_TRUE(demangledTypeName(typeid(std::vector<int>)).startsWith(u"std::vector<int"_s));
}
