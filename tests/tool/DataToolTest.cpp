/*
 * Feeds the `csv`, `i18n`, `keywords` and `resinfo` subcommands from shared data files, from files
 * made on the spot or from text passed to `run`, then checks what they print. JSON output is
 * mostly parsed before comparing, so spacing and key order don't matter. Malformed CSV or JSON
 * content is expected to end with status 2, a file that is not there with status 1.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tool/ToolFixture.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class DataTool : public velmo::test::ToolTest {
protected:
    DataTool() : ToolTest("velmo_datatool_") {}
    std::string file(const std::string& name, const std::string& bytes) {
        put(dir / name, bytes);
        return (dir / name).string();
    }
    static std::string data(const std::string& name) { return std::string(VELMO_TEST_DATA_DIR) + "/data/" + name; }
};

TEST_F(DataTool, CsvParseAndBuild) {
    velmo::test::ToolResult r = run({"csv", "parse", data("items.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out), json::parse(R"([["id","name"],["1","Sword, long"],["2","say \"hi\""]])"));

    r = run({"csv", "build"}, R"([["a,b"," c","d"],[],["x",null]])");
    ASSERT_EQ(r.status, 0) << r.err;
    // Only fields that need it are quoted: `a,b` for its comma and ` c` for its leading space, but
    // not `d`. The empty row becomes an empty line, and null an empty field, hence `x,`.
    EXPECT_EQ(r.out, "\"a,b\",\" c\",d\n\nx,\n");

    // Round trip through both subcommands.
    const std::string back = file("back.csv", run({"csv", "build"}, run({"csv", "parse", data("items.csv")}).out).out);
    EXPECT_EQ(json::parse(run({"csv", "parse", back}).out), json::parse(run({"csv", "parse", data("items.csv")}).out));
}

TEST_F(DataTool, CsvErrors) {
    // The short first line makes the oversized one number 2, which checks the line count in the
    // message as well as the limit.
    velmo::test::ToolResult r = run({"csv", "parse", file("long.csv", "a\n" + std::string(40000, 'x') + "\n")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("CSV line #2 length exceedes buffer size (32768)"), std::string::npos) << r.err;
    // The first row was fine, yet nothing is printed: a failed parse leaves no partial output.
    EXPECT_TRUE(r.out.empty());

    // Correctly balanced but 100000 levels deep, so it must be turned down with an ordinary error
    // and not exhaust the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& bad : {std::string("[[\"a\"]"), std::string("{}"), std::string("[[1]]"),
                                   std::string("[\"a\"]"), std::string(), deep}) {
        r = run({"csv", "build"}, bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_FALSE(r.err.empty()) << bad;
    }
    EXPECT_EQ(run({"csv", "parse", (dir / "missing.csv").string()}).status, 1);
}

TEST_F(DataTool, I18nParse) {
    velmo::test::ToolResult r = run({"i18n", "parse", data("lang_en.txt"), "--prefix", "ui."});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out),
              json::parse(R"({"ui.bye":"See you {0}","ui.intro":"Line one\nLine two","ui.title":"Again"})"));
    // A repeated key is only a warning, since the status above is still 0, and it is named without
    // the `ui.` prefix.
    EXPECT_NE(r.err.find("Reperted i18n key : title"), std::string::npos);
    // UTF-16 with a byte-order mark.
    std::string utf16 = "\xFF\xFE";
    // A zero byte after each ASCII character gives little-endian UTF-16, as the mark FF FE
    // announces. The braces matter: they build a two-character string from a list.
    for (char c : std::string("#k=v\n")) utf16 += std::string{c, '\0'};
    r = run({"i18n", "parse", file("u16.txt", utf16)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out), json::parse(R"({"k":"v"})"));
}

TEST_F(DataTool, Keywords) {
    const std::string words = file("words.txt", "ab\r\nabc\n\n坏\n");
    velmo::test::ToolResult r = run({"keywords", "--words", words, "xabcx 𝄞坏"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Positions count UTF-16 units: `𝄞` takes 6 and 7, so `坏` is at 8. At position 1 both `ab` and
    // `abc` fit, and the longer one wins.
    EXPECT_EQ(json::parse(r.out), json::parse(R"([{"pos":1,"length":3,"keyword":"abc"},{"pos":8,"length":1,"keyword":"坏"}])"));
    EXPECT_EQ(run({"keywords", "--words", words}, "nothing here").out, "[]\n");
    EXPECT_EQ(run({"keywords", "--words", words, "--replace", "*"}, "xabcx\n").out, "x*x\n");
    // An empty replacement deletes the keyword. The output ends in one line feed whether or not
    // the input had one.
    EXPECT_EQ(run({"keywords", "--words", words, "--replace", "", "ab-ab"}).out, "-\n");
    EXPECT_EQ(run({"keywords", "--words", (dir / "none").string(), "x"}).status, 1);
}

TEST_F(DataTool, ResInfo) {
    const std::string a = file("a.bin", "123456789");
    velmo::test::ToolResult r = run({"resinfo", a, data("ui.bundle"), "--bundle", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json list = json::parse(r.out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "a.bin");
    // The standard check value of CRC-32 for the text `123456789`; the plain output below shows
    // the same number in decimal.
    EXPECT_EQ(list[0]["crc"], 0xCBF43926u);
    EXPECT_EQ(list[0]["id"], "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225");
    EXPECT_EQ(list[1]["files"], json::parse(R"(["icon.png","Hero.prefab","hit.wav"])"));
    EXPECT_NE(r.err.find("Cannot find " + a + ".manifest"), std::string::npos);

    r = run({"resinfo", a});
    ASSERT_EQ(r.status, 0) << r.err;
    // Cut before the time, which differs from run to run.
    EXPECT_EQ(r.out.substr(0, r.out.find("\ntime:")),
              "id:15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225\nname:a.bin\ncrc:3421780262\nsize:9");

    // One missing file suppresses the output for the good one too.
    r = run({"resinfo", a, (dir / "missing").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
}

}  // namespace
