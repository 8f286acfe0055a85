/*
 * Pins the operator table to known totals, sizes and categories, then tests the lookups by type
 * number and by name. A registry must go through FillRegistry before it is queried, while the name
 * lookups work without one. Changing the set of operators means changing the expected numbers here
 * too.
 */
#include <gtest/gtest.h>

#include <set>

#include "project/registry.h"

using namespace project;

TEST(Registry, SizesCategoriesAndUnregisteredTypes) {
    OperatorRegistry r;
    FillRegistry(r);
    EXPECT_EQ(r.typeCount, 246);
    EXPECT_EQ(r.trackerSiblings[0], 188);
    EXPECT_EQ(r.trackerSiblings[1], 189);
    for (int t = 0; t < kTypeCount; ++t) EXPECT_EQ(RecordSizeOf(r, t), t == 225 ? 65'792 : 256) << t;

    // These ten types have no name, group or handler, yet still report a size; 246 - 10 leaves the
    // 236 named ones counted below.
    const std::set<int> unregistered = {0, 9, 24, 25, 27, 29, 30, 59, 66, 75};
    int named = 0;
    for (int t = 0; t < kTypeCount; ++t) {
        const OperatorInfo& info = r.entries[t];
        EXPECT_EQ(info.name == nullptr, unregistered.count(t) == 1) << t;
        if (info.name) ++named;
        if (unregistered.count(t)) {
            EXPECT_EQ(info.group, 0);
            EXPECT_EQ(HandlerOf(r, t), nullptr);
        } else {
            EXPECT_NE(GroupLabel(info.group)[0], '\0') << t;
        }
    }
    EXPECT_EQ(named, 236);
    EXPECT_EQ(r.entries[1].group, 1044);
    EXPECT_EQ(HandlerOf(r, 1), nullptr);

    for (int t : {2, 82, 83}) EXPECT_EQ(CategoryOf(r, t), kRoot) << t;
    // The modifiers, spot-checked across families, and the actions around them.
    for (int t : {15, 18, 28, 34, 122, 128, 160, 178, 203, 215, 224, 226, 227, 229, 236, 245})
        EXPECT_EQ(CategoryOf(r, t), kModifier) << t;
    for (int t : {3, 31, 32, 33, 127, 137, 187, 225, 228, 230, 244}) EXPECT_EQ(CategoryOf(r, t), kAction) << t;
    // The total catches a wrongly categorised type that the spot checks above do not list.
    int modifiers = 0;
    for (int t = 0; t < kTypeCount; ++t) modifiers += CategoryOf(r, t) == kModifier;
    EXPECT_EQ(modifiers, 70);
}

TEST(Registry, LookupsOutsideTheTableAreSafe) {
    OperatorRegistry r;
    FillRegistry(r);
    // 246 is the first index past the table; the other large values are the limits of a 16-bit
    // type field.
    for (int t : {-1, 246, 32767, -32768}) {
        EXPECT_EQ(HandlerOf(r, t), nullptr);
        EXPECT_EQ(RecordSizeOf(r, t), 256);
        EXPECT_EQ(CategoryOf(r, t), kRoot);
    }
}

TEST(Registry, NamesAndParameters) {
    int type = -1;
    ASSERT_TRUE(TypeOfName("SceneCall", &type));
    EXPECT_EQ(type, 31);
    ASSERT_TRUE(TypeOfName("op9", &type));
    EXPECT_EQ(type, 9);
    // Numeric names accept types outside the table, but not values beyond 16 bits such as 40000.
    ASSERT_TRUE(TypeOfName("op-300", &type));
    EXPECT_EQ(type, -300);
    EXPECT_FALSE(TypeOfName("op", &type));
    EXPECT_FALSE(TypeOfName("op40000", &type));
    EXPECT_FALSE(TypeOfName("NoSuchOp", &type));
    EXPECT_EQ(TypeName(9), "op9");
    EXPECT_EQ(TypeName(500), "op500");
    EXPECT_EQ(TypeName(225), "ShaderSource");

    const OperatorInfo& call = OperatorTable()[31];
    EXPECT_EQ(ParamIndex(call, "scene"), 1);
    EXPECT_EQ(ParamIndex(call, "length"), 5);
    EXPECT_EQ(ParamIndex(call, "p4"), 4);
    EXPECT_EQ(ParamIndex(call, "p110"), 110);
    // 0 means "no such parameter". It cannot clash with a real index, because the record's type
    // occupies position 0.
    EXPECT_EQ(ParamIndex(call, "p111"), 0);
    EXPECT_EQ(ParamIndex(call, "p0"), 0);
    EXPECT_EQ(ParamIndex(call, "-"), 0);
    EXPECT_EQ(ParamIndex(call, ""), 0);
}
