/*
 * Tests the resource record, the named set of such records, and their two text forms: line-based
 * descriptions and JSON. Records are built by hand, from files or from bytes, printed, and parsed
 * back for comparison. Bad input must not throw: it is logged and leaves the record or set empty,
 * or skips just the bad part, so many tests check the log next to the result. Tags and files are
 * optional lists, and a list that was never set differs from an empty one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Data/ResInfo.h"
#include "velmo_lite/Data/ResInfoSet.h"

using Tech::Velmo::Data::ResInfo;
using Tech::Velmo::Data::ResInfoSet;
using velmo::test::LogCapture;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Crc is above the signed 32-bit maximum and Size is above the unsigned one, so a narrower type
// anywhere on the way would change the output.
ResInfo sample() {
    ResInfo r;
    r.Id = std::string(64, 'a');
    r.Name = "ui.bundle";
    r.Crc = 4000000000u;
    r.Size = 5000000000;
    r.Time = 1700000000;
    return r;
}

TEST(ResInfo, DescriptionText) {
    ResInfo r = sample();
    EXPECT_EQ(r.ToDescText(), "id:" + r.Id + "\nname:ui.bundle\ncrc:4000000000\nsize:5000000000\ntime:1700000000");
    r.AddTag({"a", "b"});
    r.AddFile({"x.png"});
    // Compares only the tail that starts at the tags line; the lines before it were checked above.
    EXPECT_EQ(r.ToDescText().substr(r.ToDescText().find("\ntags")), "\ntags:a,b\nfiles:x.png");

    // Reads back, also with CR LF line ends and surrounding blank lines.
    ResInfo back(r.ToDescText());
    EXPECT_EQ(back, r);
    std::string crlf = "\r\n\r\n";
    // Each LF becomes CR LF, and the added blank lines surround the whole text.
    for (char c : r.ToDescText()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(*ResInfo::FromDescText(crlf + "\r\n"), r);
}

TEST(ResInfo, DescriptionParser) {
    LogCapture cap;
    // A bad value leaves the field as it was: abc is skipped, 12 is stored, then -1 and
    // 99999999999 do not replace it. Likewise 1.5 leaves Time at 0. The later empty tags line does
    // not clear the earlier list.
    const auto r = ResInfo::FromDescText("id: x \ncrc:abc\ncrc:12\ncrc:-1\ncrc:99999999999\nsize:-3\ntime:1.5\n"
                                         "foo:1\ntags: a,,b \ntags:\nfiles:f\nname:n");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->Id, "x");
    EXPECT_EQ(r->Crc, 12u);
    EXPECT_EQ(r->Size, -3);
    EXPECT_EQ(r->Time, 0u);
    // Splitting keeps the empty item between the two commas, while spaces around the whole value
    // are trimmed.
    EXPECT_EQ(r->Tags, (Strings{"a", "", "b"}));
    EXPECT_EQ(r->Files, (Strings{"f"}));
    EXPECT_EQ(r->Name, "n");
    EXPECT_EQ(cap.Count("Unknow ResInfo data : foo:1"), 1u);

    EXPECT_FALSE(ResInfo::FromDescText("").has_value());
    // Text of only white space counts as empty and logs the same line, which makes two in all.
    EXPECT_FALSE(ResInfo::FromDescText(" \n ").has_value());
    EXPECT_EQ(cap.Count("Cannot create ResInfo from empty data"), 2u);
}

TEST(ResInfo, JsonForm) {
    ResInfo r = sample();
    // Lists that were never set are left out of the output.
    EXPECT_EQ(r.ToString(), "{\"id\":\"" + r.Id +
                                "\",\"name\":\"ui.bundle\",\"crc\":4000000000,\"size\":5000000000,\"time\":1700000000}");
    r.AddTag({"t"});
    r.AddFile({"a.png", "b.mat"});
    EXPECT_EQ(ResInfo(r.ToJson()), r);
    EXPECT_EQ(ResInfo("  " + r.ToString() + "\n"), r);

    // Missing members read as empty; lists become empty lists.
    ResInfo partial(std::string_view(R"({"name":"n","extra":true})"));
    EXPECT_EQ(partial.Name, "n");
    EXPECT_EQ(partial.Crc, 0u);
    // Reading JSON without tags gives a list that is present but empty, and printing leaves it out
    // again.
    EXPECT_EQ(partial.Tags, Strings{});
    EXPECT_EQ(partial.ToString(), R"({"id":"","name":"n","crc":0,"size":0,"time":0})");
}

TEST(ResInfo, BadJsonIsLoggedAndLeavesTheInfoEmpty) {
    struct Case {
        const char* text;
        const char* log;
    };
    // The first two are not valid JSON at all: one is cut off, the other has a trailing comma. The
    // rest parse but hold a member of the wrong type or range, and the log names that member. One
    // list element that is not a string is enough to reject files.
    for (const Case& c : {Case{R"({"name":"n")", "Bad ResInfo json data : "},
                          Case{R"({"name":"n",})", "Bad ResInfo json data : "},
                          Case{R"({"crc":-1,"name":"n"})", "Bad ResInfo json member \"crc\""},
                          Case{R"({"time":1.5,"name":"n"})", "Bad ResInfo json member \"time\""},
                          Case{R"({"name":7})", "Bad ResInfo json member \"name\""},
                          Case{R"({"name":"n","tags":"t"})", "Bad ResInfo json member \"tags\""},
                          Case{R"({"name":"n","files":[1,"f"]})", "Bad ResInfo json member \"files\""}}) {
        // A new capture for each case, so one case's line cannot satisfy another.
        LogCapture cap;
        ResInfo r{std::string_view(c.text)};
        EXPECT_EQ(cap.Count(c.log), 1u) << c.text;
        EXPECT_EQ(r.Crc, 0u);
        EXPECT_EQ(r.Time, 0u);
    }
    LogCapture cap;
    // Valid JSON that is not an object is refused as a whole.
    ResInfo arr{ResInfo::Json::array()};
    EXPECT_EQ(cap.Count("Bad ResInfo json data : []"), 1u);
    // Names with invalid UTF-8 still print.
    ResInfo bad;
    bad.Name = "a\xFF";
    // The invalid byte is printed as the replacement character U+FFFD, whose UTF-8 form is EF BF
    // BD.
    EXPECT_EQ(bad.ToString().find("a\xEF\xBF\xBD") != std::string::npos, true);
}

class ResInfoFiles : public ::testing::Test {
protected:
    // The process id and the test's name keep folders of parallel runs apart.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmo_resinfo_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ResInfoFiles, FromFileAndFromData) {
    const auto p = (dir / "abc.bin").string();
    std::ofstream(p, std::ios::binary) << "123456789";
    // A fixed write time lets Time be checked exactly, in whole seconds since 1970.
    const auto stamp = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1600000000)));
    fs::last_write_time(p, stamp);
    const auto r = ResInfo::FromFile(p);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->Name, "abc.bin");
    EXPECT_EQ(r->Size, 9);
    EXPECT_EQ(r->Crc, 0xCBF43926u);
    EXPECT_EQ(r->Id, "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225");
    EXPECT_EQ(r->Time, 1600000000u);

    const std::string bytes = "123456789";
    // The same nine bytes must give the same id and checksum as the file, since neither depends on
    // the name or the time.
    const auto d = ResInfo::FromData("mem", {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_EQ(d.Id, r->Id);
    EXPECT_EQ(d.Crc, r->Crc);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Data in memory has no write time, so the current time is used; the tolerance covers the
    // delay between the two clock reads.
    EXPECT_NEAR(static_cast<double>(d.Time), static_cast<double>(now), 5.0);

    const auto e = (dir / "empty").string();
    // Opening the stream creates the file; nothing is written to it.
    std::ofstream(e, std::ios::binary).flush();
    const auto empty = ResInfo::FromFile(e);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->Crc, 0u);
    EXPECT_EQ(empty->Id, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    LogCapture cap;
    EXPECT_FALSE(ResInfo::FromFile((dir / "missing").string()).has_value());
    // A directory exists but cannot be read as a file, so it fails with the same log line as a
    // missing path.
    EXPECT_FALSE(ResInfo::FromFile(dir.string()).has_value());
    EXPECT_EQ(cap.Count("Cannot read file : "), 2u);
}

TEST_F(ResInfoFiles, AssetBundleManifest) {
    const std::string bundle = std::string(VELMO_TEST_DATA_DIR) + "/data/ui.bundle";
    const auto r = ResInfo::FromAssetBundle(bundle);
    ASSERT_TRUE(r.has_value());
    // The files come from the manifest next to the bundle, reduced to plain names and kept in
    // order.
    EXPECT_EQ(r->Files, (Strings{"icon.png", "Hero.prefab", "hit.wav"}));

    const auto lone = (dir / "lone.bundle").string();
    std::ofstream(lone, std::ios::binary) << "x";
    LogCapture cap;
    const auto noManifest = ResInfo::FromAssetBundle(lone);
    ASSERT_TRUE(noManifest.has_value());
    // A missing manifest is logged but does not fail the call: the record is returned with its
    // list unset rather than empty.
    EXPECT_FALSE(noManifest->Files.has_value());
    EXPECT_EQ(cap.Count("Cannot find " + lone + ".manifest"), 1u);
}

// Builds a record with just the fields the set looks at.
ResInfo named(const char* name, const char* id, Strings tags = {}) {
    ResInfo r;
    r.Name = name;
    r.Id = id;
    r.AddTag(tags);
    return r;
}

TEST(ResInfoSet, AddReplaceAndQueries) {
    ResInfoSet set;
    LogCapture cap;
    // The name is the set's key, so a record without one is logged and not added.
    set.Add(named("", "x"));
    EXPECT_EQ(cap.Count("ResInfo's name is empty : \n {\"id\":\"x\""), 1u);
    EXPECT_EQ(set.Count(), 0u);
    set.Add(named("b", "1", {"ui"}));
    set.Add(named("a", "2", {"ui", "hd"}));
    set.Add(named("c", "3", {"sd"}));
    set.Add(named("b", "4", {"hd"}));  // replaces b, keeps its place
    ASSERT_EQ(set.Count(), 3u);
    EXPECT_EQ(set.Get("b")->Id, "4");
    EXPECT_EQ(set.GetById("3")->Name, "c");
    // Replacing b also removed its old id from the lookup.
    EXPECT_EQ(set.GetById("1"), nullptr);
    // b keeps its first place with the new id 4, followed by a and c.
    EXPECT_EQ(set.ToIdsText(";"), "4;2;3");

    auto names = [](const std::vector<ResInfo>& v) {
        std::string s;
        for (const auto& r : v) s += r.Name;
        return s;
    };
    // One matching tag is enough. a carries both tags but is returned once, and the order is that
    // of the set.
    EXPECT_EQ(names(set.FindWithTag({"hd", "ui"})), "ba");
    EXPECT_EQ(names(set.FindWithTag({})), "");
    // Here the order follows the request, not the set. The unknown zz is logged and skipped.
    EXPECT_EQ(names(set.FindWithName({"c", "zz", "a"})), "ca");
    EXPECT_EQ(cap.Count("Cannot find ResInfo : zz"), 1u);
    // Both b and a carry hd, so only c is left.
    set.RemoveWithTag({"hd"});
    EXPECT_EQ(names(set.AllRes()), "c");
    set.Remove("c");
    // Removing a name that is already gone does nothing.
    set.Remove("c");
    EXPECT_EQ(set.Count(), 0u);
}

TEST(ResInfoSet, TextForms) {
    ResInfoSet set(std::vector<ResInfo>{named("a", "1", {"t"}), named("b", "2")});
    // A blank line separates the records.
    EXPECT_EQ(set.ToDescText(), named("a", "1", {"t"}).ToDescText() + "\n\n" + named("b", "2").ToDescText());
    ResInfoSet back(set.ToString());
    EXPECT_EQ(back.ToString(), set.ToString());
    EXPECT_EQ(back.Get("a")->Tags, (Strings{"t"}));

    // A single object is accepted as a set of one, with white space around it.
    ResInfoSet one(std::string_view(R"( {"name":"solo","crc":5} )"));
    EXPECT_EQ(one.Get("solo")->Crc, 5u);

    LogCapture cap;
    ResInfoSet bad1(std::string_view("[{\"name\":\"a\"}"));
    ResInfoSet bad2(std::string_view("[{\"name\":\"a\"},]"));
    ResInfoSet bad3(std::string_view("id:x\nname:y"));
    // An element that is not an object is logged and skipped, and the valid one after it is still
    // added.
    ResInfoSet bad4(std::string_view("[1, {\"name\":\"ok\"}]"));
    ResInfoSet empty(std::string_view("  "));
    EXPECT_EQ(bad1.Count() + bad2.Count() + bad3.Count(), 0u);
    EXPECT_EQ(bad4.Count(), 1u);
    // Only the first three inputs are refused whole. The blank text gives an empty set without a
    // log, otherwise this count would be 4.
    EXPECT_EQ(cap.Count("Bad resources info data : "), 3u);
    EXPECT_EQ(cap.Count("Bad ResInfo json data : 1"), 1u);
    EXPECT_EQ(empty.Count(), 0u);

    // Deep nesting is refused before it reaches the recursive printer and destructor.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The brackets are balanced, so only the depth can be the reason for refusal; the same limit
    // applies to a single record.
    ResInfoSet nested(deep);
    ResInfo nestedInfo("{\"a\":" + deep + "}");
    EXPECT_EQ(nested.Count(), 0u);
    EXPECT_EQ(cap.Count("Bad resources info data : [[["), 1u);
    EXPECT_EQ(cap.Count("Bad ResInfo json data : {\"a\":[[["), 1u);
    // Brackets inside strings do not count.
    ResInfoSet quoted(std::string_view(R"([{"name":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\""}])"));
    // The name also ends with an escaped quote, so a depth scan must handle the backslash or it
    // would lose track of where the string ends.
    EXPECT_EQ(quoted.Count(), 1u);
}

}  // namespace
