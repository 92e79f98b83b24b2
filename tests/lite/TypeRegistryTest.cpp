/*
 * Checks that registered types are found by name, created through a base type, listed by module or
 * by base, and read or written member by member. The registrations at namespace scope name the
 * direct bases of each type, and the tests reach the types through TypeRegistry.
 */
#include <gtest/gtest.h>

#include "velmo_lite/Sys/Type.h"

namespace regtest {
struct IPlugin {
    virtual ~IPlugin() = default;
    virtual int Id() const = 0;
};
struct INamed {
    virtual ~INamed() = default;
    virtual const char* Name() const { return "named"; }
};
struct BasePlugin : IPlugin {
    int Id() const override { return 1; }
};
struct Padding {
    char pad[24] = {};
    virtual ~Padding() = default;
};
// A second base in front moves the plug-in part away from the object's start.
struct DerivedPlugin : Padding, BasePlugin, INamed {
    int Id() const override { return 2; }
};
struct Record {
    int id = 0;
    std::string name;
};
// Supplies the member names and types that Members and FindMember are tested on; the empty list
// stands for no bases.
BOOST_DESCRIBE_STRUCT(Record, (), (id, name))
}  // namespace regtest

// DerivedPlugin does not list IPlugin, so a cast to it has to go through BasePlugin. The order of
// these lines matters as well, because a test expects the same order from TypesOfModule.
VELMO_REGISTER_TYPE(regtest::BasePlugin, regtest::IPlugin)
VELMO_REGISTER_TYPE(regtest::DerivedPlugin, regtest::BasePlugin, regtest::INamed)
VELMO_REGISTER_TYPE(regtest::Record)

using namespace Tech::Velmo::Sys;

TEST(TypeRegistry, FindsByNameAndCastsThroughBases) {
    const Type* t = TypeRegistry::Find("regtest.DerivedPlugin");
    ASSERT_NE(t, nullptr);
    // The full name and the short name must lead to the same Type object, not to equal copies.
    EXPECT_EQ(t, TypeRegistry::Find("DerivedPlugin"));
    EXPECT_EQ(t->Name(), "DerivedPlugin");
    EXPECT_TRUE(t->Is<regtest::IPlugin>());  // through BasePlugin
    EXPECT_FALSE(t->Is<regtest::Record>());
    auto plugin = t->CreateAs<regtest::IPlugin>();
    ASSERT_NE(plugin, nullptr);
    // The IPlugin part lies behind Padding, so the call works only if the cast moved the pointer
    // there.
    EXPECT_EQ(plugin->Id(), 2);
    auto named = t->CreateAs<regtest::INamed>();
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->Name(), "named");
    EXPECT_EQ(t->CreateAs<regtest::Record>(), nullptr);
}

TEST(TypeRegistry, ModuleOrderAndDerivedTypes) {
    auto mine = TypeRegistry::TypesOfModule(VELMO_MODULE_NAME);
    // A lower bound, so that further registrations in the module do not break the test.
    ASSERT_GE(mine.size(), 3u);
    EXPECT_EQ(mine[0]->Name(), "BasePlugin");
    EXPECT_EQ(mine[1]->Name(), "DerivedPlugin");
    auto plugins = TypeRegistry::TypesDerivedFrom(typeid(regtest::IPlugin));
    // IPlugin itself is not registered, and INamed alone does not count, which leaves the two
    // plug-in types.
    EXPECT_EQ(plugins.size(), 2u);
}

TEST(TypeRegistry, DescribedMembers) {
    const Type* t = TypeRegistry::Of<regtest::Record>();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Members().size(), 2u);
    regtest::Record r;
    const MemberInfo* id = t->FindMember("id");
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(id->Set(&r, std::any(7)));
    EXPECT_FALSE(id->Set(&r, std::any(7L)));  // exact types only
    EXPECT_EQ(std::any_cast<int>(id->Get(&r)), 7);
    EXPECT_TRUE(t->FindMember("name")->Set(&r, std::any(std::string("x"))));
    EXPECT_EQ(r.name, "x");
}
