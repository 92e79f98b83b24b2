/*
 * Tests the caching text source on its own, with a backing that only records calls. Each change is
 * checked on both sides: what the cache answers afterwards and which calls went through. Refused
 * or pointless changes must leave the record untouched.
 */
#include <gtest/gtest.h>

#include "tests/lite/LogCapture.h"
#include "tests/lite/PersistTestSource.h"

using velmo::test::LogCapture;
using velmo::test::RecordingTextSource;
using Strings = std::vector<std::string>;

namespace {

TEST(PersistCacheSource, CreateUpdateDeleteReachTheBacking) {
    LogCapture log;
    RecordingTextSource src;
    src.Create("a", "1");
    // Creating an existing id is not an error and reaches the backing as a create, not as an
    // update.
    src.Create("a", "2");  // replaces and writes again
    src.Update("a", "3");
    src.Create("b", std::nullopt);
    src.Delete("a");
    // Deleting an unknown id is silent: no call and no log.
    src.Delete("missing");
    EXPECT_EQ(src.calls, (Strings{"create a=1", "create a=2", "update a=3", "create b=", "delete a"}));
    EXPECT_FALSE(src.Has("a"));
    EXPECT_EQ(src.Get("b"), "");
    EXPECT_TRUE(log.records.empty());
}

TEST(PersistCacheSource, UpdateOfAnUnknownIdLogsAndWritesNothing) {
    LogCapture log;
    RecordingTextSource src;
    // An update never creates an entry, so the id stays absent afterwards.
    src.Update("ghost", "x");
    EXPECT_TRUE(src.calls.empty());
    EXPECT_FALSE(src.Has("ghost"));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].msg, "No updated key exist: ghost");
    EXPECT_EQ(log.records[0].type, Tech::Velmo::Logger::VelmoLogType::Error);
}

TEST(PersistCacheSource, AbsentValueLogsAtDebugAndBecomesEmpty) {
    LogCapture log;
    // Needed to see the debug line, which the first test in this file shows is not captured by
    // default.
    Tech::Velmo::Logger::Log::AddConfig("", Tech::Velmo::Logger::LogConst::LOG_TYPE_ALL);
    RecordingTextSource src;
    src.Create("a", std::nullopt);
    src.Update("a", std::nullopt);
    // One line from Create and one from Update; both store an empty text.
    EXPECT_EQ(log.Count("Update value is null: a"), 2u);
    EXPECT_EQ(src.calls, (Strings{"create a=", "update a="}));
}

TEST(PersistCacheSource, EmptyIdIsRefused) {
    RecordingTextSource src;
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one list.
    for (auto op : {+[](RecordingTextSource& s) { s.Create("", "x"); },
                    +[](RecordingTextSource& s) { s.Update("", "x"); },
                    +[](RecordingTextSource& s) { s.Delete(""); }}) {
        try {
            op(src);
            // Reached only if the operation returned without throwing.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Key cannot be empty");
        }
    }
    EXPECT_TRUE(src.calls.empty());
    // Reads accept the empty id and report it as absent.
    EXPECT_FALSE(src.Has(""));
    EXPECT_FALSE(src.Get("").has_value());
}

TEST(PersistCacheSource, IdsKeepInsertionOrderAndFilterByPrefix) {
    RecordingTextSource src;
    for (const char* id : {"pz", "a", "pa", "b", "p"}) src.Create(id, "v");
    // Replacing a text does not move its id to the end.
    src.Create("pz", "again");  // keeps its place
    src.Delete("b");
    EXPECT_EQ(src.Ids(), (Strings{"pz", "a", "pa", "p"}));
    // The prefix also matches an id equal to it, so p is included, and the filtered list keeps
    // insertion order.
    EXPECT_EQ(src.Ids("p"), (Strings{"pz", "pa", "p"}));
    EXPECT_EQ(src.Ids("pa"), (Strings{"pa"}));
    EXPECT_TRUE(src.Ids("q").empty());
}

}  // namespace
