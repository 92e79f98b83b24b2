// TextSaveObj and JsonSaveObj on their own, with a recording owner.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velmo_stage/Persist/SaveObjs/JsonSaveObj.h"
#include "velmo_stage/Persist/SaveObjs/TextSaveObj.h"

using namespace Tech::Velmo::Stage::Persist::SaveObjs;

namespace {

// Counts reports and nothing else, so the objects' own reporting rules can be tested without an
// archive or a source.
struct CountingOwner : ISaveObjOwner {
    int updates = 0, deletes = 0;
    void Update(ISaveObj*) override { ++updates; }
    void Delete(ISaveObj*) override { ++deletes; }
};

TEST(SaveObjsText, EverySetReportsAndLoadingDoesNot) {
    CountingOwner owner;
    TextSaveObj t;
    t.Owner(&owner);
    t.FromSaveData("loaded");
    EXPECT_EQ(owner.updates, 0);
    EXPECT_EQ(t.ToSaveData(), "loaded");
    t.Text("x");
    t.Text("x");  // unchanged, still reported
    EXPECT_EQ(owner.updates, 2);
    t.FromSaveData(std::nullopt);  // absent: empty, reported
    EXPECT_EQ(t.Text(), "");
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(owner.updates, 3);
    // Absent and empty differ when saved: after Text(nullopt) there is no save data at all, after
    // Clear there is an empty string. IsEmpty is true for the absent text as well as for the empty
    // one.
    t.Text(std::nullopt);
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_FALSE(t.ToSaveData().has_value());
    t.Clear();
    EXPECT_EQ(t.ToSaveData(), "");
    t.Delete();
    // Two sets of "x", the absent load, Text(nullopt) and Clear make 2 + 1 + 1 + 1 = 5. Delete is
    // reported separately and adds no update.
    EXPECT_EQ(owner.updates, 5);
    EXPECT_EQ(owner.deletes, 1);
    TextSaveObj lone;  // no owner: nothing to report to
    lone.Text("y");
    lone.Delete();
}

TEST(SaveObjsJson, SettersWriteOnlyWhatTheGetterWouldNotRead) {
    CountingOwner owner;
    JsonSaveObj j;
    j.Owner(&owner);
    // Each of these four values is what the getter returns for a missing member, so the setters
    // find nothing to change.
    j.SetInt("n", 0);
    j.SetString("s", std::nullopt);
    j.SetBool("b", false);
    j.SetDouble("d", 0.0);
    EXPECT_TRUE(j.IsEmpty());  // no member created
    EXPECT_EQ(owner.updates, 0);
    j.SetInt("n", 3);
    j.SetInt("n", 3);
    j.SetString("s", "x");
    j.SetString("s", "x");
    // The getter now reads "x", so nullopt is a real change, unlike the same call on the missing
    // member above. The key stays in the object with a null value.
    j.SetString("s", std::nullopt);  // member becomes null
    // The first n, the first "x" and the null count; the two repeated sets do not.
    EXPECT_EQ(owner.updates, 3);
    EXPECT_TRUE(j.Has("s"));
    EXPECT_FALSE(j.GetString("s").has_value());
    EXPECT_EQ(j.ToSaveData(), R"({"n":3,"s":null})");
}

TEST(SaveObjsJson, MembersKeepTheirOrderAndTypes) {
    JsonSaveObj j;
    j.SetString("z", "last?");
    // Needs 63 bits, more than a double can hold exactly, so a detour through floating point would
    // show after loading.
    j.SetLong("big", std::numeric_limits<std::int64_t>::max());
    j.SetFloat("f", 0.1f);
    j.SetDouble("d", 2.5);
    j.SetBool("ok", true);
    j.SetInt("a", -7);
    EXPECT_EQ(j.Keys(), (std::vector<std::string>{"z", "big", "f", "d", "ok", "a"}));
    JsonSaveObj back;
    // Goes through the saved text, so back knows only what the JSON carries.
    back.FromSaveData(*j.ToSaveData());
    EXPECT_EQ(back.Keys(), j.Keys());
    EXPECT_EQ(back.GetLong("big"), std::numeric_limits<std::int64_t>::max());  // all 64 bits kept
    EXPECT_EQ(back.GetFloat("f"), 0.1f);
    EXPECT_EQ(back.GetDouble("d"), 2.5);
    EXPECT_TRUE(back.GetBool("ok"));
    EXPECT_EQ(back.GetInt("a"), -7);
    EXPECT_EQ(back.GetString("z"), "last?");
    EXPECT_EQ(back.GetString("a"), "-7");  // a number's JSON text
    EXPECT_EQ(back.GetInt("missing"), 0);
    EXPECT_EQ(back.GetInt("z"), 0);    // not a number
    EXPECT_EQ(back.GetInt("big"), 0);  // does not fit 32 bits
}

TEST(SaveObjsJson, ArraysAreCommaJoinedStrings) {
    JsonSaveObj j;
    j.SetIntArray("i", {1, 2, 3});
    j.SetLongArray("l", {std::numeric_limits<std::int64_t>::min(), 0});
    j.SetFloatArray("f", {0.5f, -1e-3f});
    j.SetDoubleArray("d", {0.1, 1e300});
    // Stored as "a,b,c", so two strings go in and three come out; an element that contains a comma
    // does not survive the round trip.
    j.SetStringArray("s", {"a", "b,c"});
    // An empty array is stored as "" and reads back as an empty array. Setting nullopt on a
    // missing member leaves the getter without a value, just as for a key that was never set.
    j.SetIntArray("e", {});
    j.SetIntArray("n", std::nullopt);
    EXPECT_EQ(j.GetString("i"), "1,2,3");
    EXPECT_EQ(j.GetIntArray("i"), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(j.GetLongArray("l"), (std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), 0}));
    EXPECT_EQ(j.GetFloatArray("f"), (std::vector<float>{0.5f, -1e-3f}));
    EXPECT_EQ(j.GetDoubleArray("d"), (std::vector<double>{0.1, 1e300}));
    EXPECT_EQ(j.GetStringArray("s"), (std::vector<std::string>{"a", "b", "c"}));  // a comma splits
    EXPECT_EQ(j.GetString("e"), "");
    EXPECT_EQ(j.GetIntArray("e"), std::vector<std::int32_t>{});
    EXPECT_FALSE(j.GetIntArray("n").has_value());
    EXPECT_FALSE(j.GetIntArray("missing").has_value());
    j.SetString("bad", "1,x,3");
    // One bad element fails the whole read; no partial {1, 3} is returned.
    EXPECT_THROW(j.GetIntArray("bad"), std::invalid_argument);
    EXPECT_THROW(j.GetDoubleArray("bad"), std::invalid_argument);
}

TEST(SaveObjsJson, FromSaveDataNeedsAJsonObject) {
    JsonSaveObj j;
    j.SetInt("keep", 1);
    // Absent or empty text leaves the members as they are, whereas a TextSaveObj becomes empty
    // when it loads an absent text.
    j.FromSaveData(std::nullopt);
    j.FromSaveData("");
    EXPECT_EQ(j.GetInt("keep"), 1);
    // Valid JSON that is no object gives invalid_argument, while malformed text lets the JSON
    // library's own parse_error through, so a caller has two exception types to expect. Either way
    // the old members stay.
    EXPECT_THROW(j.FromSaveData("[1,2]"), std::invalid_argument);
    EXPECT_THROW(j.FromSaveData("{broken"), nlohmann::json::parse_error);
    EXPECT_EQ(j.GetInt("keep"), 1);
    // A successful load replaces the content: keep is gone, and b stays before a as in the text
    // instead of being sorted.
    j.FromSaveData(R"({"b":2,"a":1})");
    EXPECT_EQ(j.Keys(), (std::vector<std::string>{"b", "a"}));
    j.Clear();
    EXPECT_EQ(j.ToSaveData(), "{}");
}

}  // namespace
