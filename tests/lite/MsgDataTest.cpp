/*
 * Checks how a MsgData record stores named values of mixed types and gives them back. The record
 * tests build one from a name and key/value pairs, then read it through the typed getters; a
 * failed read shows up as a default result plus one logged error, so a LogCapture has to exist
 * before the reads whose lines are counted. The small class tree below serves the reads of shared
 * pointers through a class or one of its bases, inside and outside the Object root. The last test
 * looks at MsgValue directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Msg/MsgData.h"

using Tech::Velmo::Msg::MsgData;
using Tech::Velmo::Msg::MsgValue;
using velmo::test::LogCapture;

namespace {

struct Shape : Tech::Velmo::Sys::Object {
    std::string ToString() const override { return "Shape"; }
};
struct Circle : Shape {
    std::string ToString() const override { return "Circle"; }
};
struct IRound {
    virtual ~IRound() = default;
};
// Inherits ToString from Shape, so a Ball prints as "Shape" although its type name is "Ball". The
// second base lets a read ask for a class that is not on the path to Object.
struct Ball : Shape, IRound {};
// Outside the Object root.
struct PlainBase {
    int a = 1;
};
struct PlainDerived : PlainBase {
    int b = 2;
};

TEST(MsgData, EmptyRecord) {
    LogCapture cap;
    MsgData msg("Tap");
    EXPECT_FALSE(msg.HasData("x"));
    EXPECT_EQ(msg.ToString(), "MsgData(Tap)");
    // HasData and ToString must have logged nothing, so that the single record counted below can
    // come from GetData alone.
    EXPECT_TRUE(cap.records.empty());
    EXPECT_TRUE(msg.GetData("x").IsNull());
    ASSERT_EQ(cap.records.size(), 1u);
    EXPECT_EQ(cap.records[0].msg, "MsgData(Tap).x not found");
    EXPECT_EQ(cap.records[0].type, Tech::Velmo::Logger::VelmoLogType::Error);
    EXPECT_EQ(msg.GetInt("x"), 0);  // logs "not found" once more, no type error
    EXPECT_EQ(cap.records.size(), 2u);
    EXPECT_EQ(cap.Count("type not"), 0u);
}

TEST(MsgData, NullValueIsPresentAndSilent) {
    LogCapture cap;
    // Two kinds of null: a bare nullptr and an empty shared_ptr. Both keep their key in the
    // record, so reads give the default without a "not found" line, and ToString prints nothing
    // after the equals sign.
    MsgData msg("Tap", "x", nullptr, "obj", std::shared_ptr<Shape>());
    EXPECT_TRUE(msg.HasData("x"));
    EXPECT_TRUE(msg.HasData("obj"));
    EXPECT_TRUE(msg.GetData("x").IsNull());
    EXPECT_EQ(msg.GetInt("x"), 0);
    EXPECT_EQ(msg.GetString("x"), "");
    EXPECT_EQ(msg.GetData<std::shared_ptr<Shape>>("obj"), nullptr);
    EXPECT_TRUE(cap.records.empty());
    EXPECT_EQ(msg.ToString(), "MsgData(Tap,x=,obj=)");
}

TEST(MsgData, ConstructorPairsAndChaining) {
    // Five pairs but four keys: "x" comes twice, so 7 replaces 1 instead of adding an entry.
    MsgData msg("Move", "x", 1, "y", 2.5f, "x", 7, "name", "hero", "d", 0.25);
    EXPECT_EQ(msg.Size(), 4u);
    EXPECT_EQ(msg.GetInt("x"), 7);  // the later value wins
    EXPECT_EQ(msg.GetFloat("y"), 2.5f);
    EXPECT_EQ(msg.GetString("name"), "hero");
    EXPECT_EQ(msg.GetDouble("d"), 0.25);

    MsgData chained("Tap");
    // Overwriting may change the type, here "a" from int to bool, and the entry keeps its first
    // place: the text still shows a before b.
    MsgData& same = chained.SetData("a", 1).SetData("b", std::string("s")).SetData("a", true);
    EXPECT_EQ(&same, &chained);
    EXPECT_TRUE(chained.GetData<bool>("a"));
    EXPECT_EQ(chained.ToString(), "MsgData(Tap,a=True,b=s)");
    chained.Name = "Renamed";
    EXPECT_EQ(chained.ToString(), "MsgData(Renamed,a=True,b=s)");
}

TEST(MsgData, TypedGettersNeverConvert) {
    struct Case {
        const char* key;
        const char* wantedName;
        const char* realName;
        bool (*read)(const MsgData&);  // true when the getter gave the default
    };
    // Even a read that would lose nothing has to fail: the int 3 read as long gives 0 and an
    // error, not 3.
    MsgData msg("Tap", "i", 3, "f", 1.5f, "d", 2.5, "s", "txt", "u", 3u);
    const std::vector<Case> cases = {
        {"i", "float", "int", [](const MsgData& m) { return m.GetFloat("i") == 0.0f; }},
        {"i", "double", "int", [](const MsgData& m) { return m.GetDouble("i") == 0.0; }},
        {"f", "int", "float", [](const MsgData& m) { return m.GetInt("f") == 0; }},
        {"f", "double", "float", [](const MsgData& m) { return m.GetDouble("f") == 0.0; }},
        {"d", "float", "double", [](const MsgData& m) { return m.GetFloat("d") == 0.0f; }},
        {"s", "int", "string", [](const MsgData& m) { return m.GetInt("s") == 0; }},
        {"i", "std.string", "int", [](const MsgData& m) { return m.GetString("i").empty(); }},
        {"u", "int", "unsigned int", [](const MsgData& m) { return m.GetInt("u") == 0; }},
        {"i", "long", "int", [](const MsgData& m) { return m.GetData<long>("i") == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + std::string(" as ") + c.wantedName);
        // A fresh capture for each case keeps the expected count at one, whatever the cases before
        // it logged.
        LogCapture cap;
        EXPECT_TRUE(c.read(msg));
        ASSERT_EQ(cap.records.size(), 1u);
        EXPECT_EQ(cap.records[0].msg, fmt::format("MsgData(Tap).{0}'s type not {1}, real type : {2}", c.key,
                                                  c.wantedName, c.realName));
    }
    LogCapture cap;
    EXPECT_EQ(msg.GetInt("i"), 3);
    EXPECT_EQ(msg.GetFloat("f"), 1.5f);
    EXPECT_EQ(msg.GetDouble("d"), 2.5);
    EXPECT_EQ(msg.GetData<unsigned>("u"), 3u);
    EXPECT_TRUE(cap.records.empty());
}

TEST(MsgData, ClassValuesReadAsTheirClassOrAnyBase) {
    auto circle = std::make_shared<Circle>();
    auto ball = std::make_shared<Ball>();
    MsgData msg("Hit", "circle", circle, "ball", ball, "asShape", std::shared_ptr<Shape>(circle), "plain",
                std::make_shared<PlainDerived>());
    LogCapture cap;
    EXPECT_EQ(msg.GetData<std::shared_ptr<Circle>>("circle"), circle);
    EXPECT_EQ(msg.GetData<std::shared_ptr<Shape>>("circle"), circle);
    EXPECT_EQ(msg.GetData<std::shared_ptr<Tech::Velmo::Sys::Object>>("circle"), circle);
    // A Ball seen as IRound may have another address than the Ball itself, so the expected pointer
    // goes through static_cast too.
    EXPECT_EQ(msg.GetData<std::shared_ptr<IRound>>("ball").get(), static_cast<IRound*>(ball.get()));
    // Stored through a base pointer: the object's real class still counts.
    EXPECT_EQ(msg.GetData<std::shared_ptr<Circle>>("asShape"), circle);
    ASSERT_NE(msg.GetData<std::shared_ptr<PlainBase>>("plain"), nullptr);
    EXPECT_EQ(msg.GetData<std::shared_ptr<PlainBase>>("plain")->a, 1);
    EXPECT_TRUE(cap.records.empty());

    // Three reads that must fail: a sibling class, an interface Circle lacks, and a number. Each
    // gives null or 0 and logs one line.
    EXPECT_EQ(msg.GetData<std::shared_ptr<Circle>>("ball"), nullptr);
    EXPECT_EQ(msg.GetData<std::shared_ptr<IRound>>("circle"), nullptr);
    EXPECT_EQ(msg.GetInt("circle"), 0);
    ASSERT_EQ(cap.records.size(), 3u);
    // The wanted class is written with its full name, the real one with its short name.
    EXPECT_EQ(cap.records[0].msg, "MsgData(Hit).ball's type not " +
                                      Tech::Velmo::Sys::TypeNames::FullNameOf<Circle>() +
                                      ", real type : Ball");
    // Just the start is compared, which leaves the text of the PlainDerived value open.
    EXPECT_EQ(msg.ToString().find("MsgData(Hit,circle=Circle,ball=Shape,asShape=Circle"), 0u);
}

TEST(MsgData, ValueKnowsItsNames) {
    EXPECT_EQ(MsgValue::Of(3).TypeName(), "int");
    EXPECT_EQ(MsgValue::Of(std::string("a")).TypeFullName(), "std.string");
    // A literal is kept as a std::string, not as a pointer to characters.
    EXPECT_EQ(MsgValue::Of("lit").Type(), typeid(std::string));
    EXPECT_EQ(MsgValue::Of(std::make_shared<Circle>()).TypeFullName(),
              Tech::Velmo::Sys::TypeNames::FullNameOf<Circle>());
    // A null character pointer becomes a null value, not an empty string.
    EXPECT_TRUE(MsgValue::Of(static_cast<const char*>(nullptr)).IsNull());
    EXPECT_EQ(MsgValue::Of(1.5f).ToString(), "1.5");
}

}  // namespace
