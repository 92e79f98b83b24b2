/*
 * Exercises LinesFile on real files and on line lists held in memory. The fixture gives a test its
 * own temporary folder and removes it afterwards, while `of` builds a file named mem.txt without
 * touching the disk, so log texts can be predicted. Line indexes start at 0. Edits are checked
 * twice, by the resulting Lines and by the messages in a LogCapture, and tests that look for
 * detailed messages set the mask to LOG_TYPE_ALL first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Data/LinesFile.h"

using Tech::Velmo::Data::LinesFile;
using Tech::Velmo::Logger::Log;
using Tech::Velmo::Logger::LogConst;
using velmo::test::LogCapture;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

class LinesFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run in parallel out of each other's
        // folder.
        dir = fs::temp_directory_path() /
              ("velmo_lines_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& bytes) {
        const auto p = (dir / name).string();
        // Binary mode keeps "\r\n" as written. The unnamed stream closes at the end of the
        // statement, so the bytes are in the file before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static LinesFile of(Lines lines) {
        LinesFile f;
        f.filename = "mem.txt";
        f.Lines = std::move(lines);
        return f;
    }

    fs::path dir;
};

TEST_F(LinesFileTest, ReadKeepsLineEndsAndWriteRestoresBytes) {
    const std::string bytes = "a\r\nb\n  c\n";
    const auto p = write("x.txt", bytes);
    LogCapture cap;
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    LinesFile f(p);
    // Only "\n" splits, so "\r" stays on its line, and the text after the last "\n" counts as an
    // empty fourth line. Joining with "\n" therefore gives back the same bytes.
    EXPECT_EQ(f.Lines, (Lines{"a\r", "b", "  c", ""}));
    EXPECT_EQ(cap.Count("Read 4 lines from " + p), 1u);
    f.filename = (dir / "y.txt").string();
    ASSERT_TRUE(f.Write());
    EXPECT_EQ(read(f.filename), bytes);
    EXPECT_EQ(fs::directory_iterator(dir) != fs::directory_iterator(), true);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 2u);  // no temporary file left beside the result
}

TEST_F(LinesFileTest, MissingOrEmptyFileIsLogged) {
    LogCapture cap;
    LinesFile missing((dir / "none.txt").string());
    LinesFile empty(write("e.txt", ""));
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(cap.Count("Bad lines file : "), 2u);
    EXPECT_EQ(missing.ToString(), "");
}

TEST_F(LinesFileTest, WriteToAMissingFolderFails) {
    LinesFile f = of({"a"});
    // A regular file in the path stops the creation of the folder even for a user whom permissions
    // would not stop.
    write("plain", "x");
    f.filename = (dir / "plain" / "sub" / "f.txt").string();  // a file stands where the folder would go
    LogCapture cap;
    EXPECT_FALSE(f.Write());
    EXPECT_EQ(read((dir / "plain").string()), "x");
}

TEST_F(LinesFileTest, Matching) {
    LinesFile f = of({"alpha", "  beta", "gamma", "beta"});
    LogCapture cap;
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    // A pattern may match anywhere in the line, so the indented "  beta" at 1 is found first. With
    // anchors only the bare "beta" at 3 fits.
    EXPECT_EQ(f.MatchLine("beta"), 1);
    EXPECT_EQ(f.MatchLine("^beta$"), 3);
    EXPECT_EQ(f.MatchLine("beta", 2), 3);
    // The range from 2 to 2 holds only "gamma". An end past the last line, such as 99 below, is
    // accepted.
    EXPECT_EQ(f.MatchLine("beta", 2, 2), -1);
    EXPECT_EQ(f.MatchLine("a$", 0, 99), 0);
    EXPECT_EQ(f.MatchLastLine("beta"), 3);
    // The search runs backwards from index 2, so it passes "gamma" and stops at 1.
    EXPECT_EQ(f.MatchLastLine("beta", 2), 1);
    EXPECT_EQ(f.MatchLastLine("zeta", 2), -1);
    // A valid pattern without a hit: no line has white space after a letter.
    EXPECT_EQ(f.MatchLine("\\p{L}+\\s"), -1);
    // The two records come from MatchLine("beta") and from MatchLastLine("beta", 2), the calls
    // that end at index 1.
    EXPECT_EQ(cap.Count("Match /beta/ at mem.txt:1"), 2u);
    EXPECT_EQ(cap.Count("Cannot match /beta/ at mem.txt"), 1u);
    EXPECT_EQ(cap.Count("Cannot match /zeta/"), 1u);
    EXPECT_EQ(f.GetIndent(1), "  ");
    EXPECT_EQ(f.GetIndent(0), "");
    EXPECT_THROW(f.Get(4), std::out_of_range);
}

TEST_F(LinesFileTest, BadPatternsAreLoggedAndMatchNothing) {
    // The lines hold the same text as two of the bad patterns, so a fallback to a plain text
    // search would show up as a match.
    LinesFile f = of({"a(b", "[x"});
    LogCapture cap;
    for (const char* bad : {"a(b", "[x", "*", "(?<n", "\\"}) {
        EXPECT_EQ(f.MatchLine(bad), -1) << bad;
        EXPECT_EQ(f.Replace(bad, "z"), 0) << bad;
        EXPECT_FALSE(f.Replace(bad, "x", Lines{"q"})) << bad;
    }
    // Five patterns times three calls, with one record for a call.
    EXPECT_EQ(cap.Count("Bad regular expression /"), 5u * 3u);
    EXPECT_EQ(f.Lines, (Lines{"a(b", "[x"}));
}

TEST_F(LinesFileTest, CatastrophicBacktrackingIsBounded) {
    // The run of "a" can be split into ones and twos in exponentially many ways, and the final "!"
    // rules them all out. An unbounded matcher would hang here instead of returning -1.
    LinesFile f = of({std::string(5000, 'a') + "!"});
    LogCapture cap;
    EXPECT_EQ(f.MatchLine("^(a|aa)+$"), -1);
}

TEST_F(LinesFileTest, InsertAndAppend) {
    struct Case {
        Lines start;
        int at;
        Lines add;
        bool keep;
        Lines result;
    };
    // With `keep` set, new lines take the indent of the line above the insertion point, as "    x"
    // does under "    a". At index 0 there is no line above, so the tab of the first line is used.
    // An index equal to the line count adds at the end.
    const std::vector<Case> cases = {
        {{"    a", "b"}, 1, {"x"}, true, {"    a", "    x", "b"}},
        {{"    a", "b"}, 1, {"x"}, false, {"    a", "x", "b"}},
        {{"\ta", "b"}, 0, {"x", "y"}, true, {"\tx", "\ty", "\ta", "b"}},
        {{"a", "  b"}, 2, {"x"}, true, {"a", "  b", "  x"}},
        {{}, 0, {"x"}, true, {"x"}},
    };
    for (const auto& c : cases) {
        LinesFile f = of(c.start);
        f.InsertLine(c.at, c.add, c.keep);
        EXPECT_EQ(f.Lines, c.result);
    }
    LinesFile f = of({"a", "b"});
    LogCapture cap;
    // Two lines allow the indexes 0 to 2, so 3 and -1 are refused and the list stays as it is.
    f.InsertLine(3, Lines{"x"});
    f.InsertLine(-1, Lines{"x"});
    EXPECT_EQ(cap.Count("Bad line number 3 at mem.txt:0-1"), 1u);
    EXPECT_EQ(f.Lines, (Lines{"a", "b"}));
    // The string form splits the text at both "\r\n" and "\n".
    f.InsertLine(1, "p\r\nq\nr");
    EXPECT_EQ(f.Lines, (Lines{"a", "p", "q", "r", "b"}));

    LinesFile g = of({"x", "  y"});
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    g.AppendLine(Lines{"z"});
    EXPECT_EQ(g.Lines, (Lines{"x", "  y", "  z"}));
    EXPECT_EQ(cap.Count("Append lines at mem.txt:2\n[+]   z"), 1u);
    g.InsertBefore("^x", "w", false);
    g.InsertAfter("y$", "v");
    g.InsertAfter("nothing", "u");
    EXPECT_EQ(g.Lines, (Lines{"w", "x", "  y", "  v", "  z"}));
    EXPECT_EQ(cap.Count("Insert lines at mem.txt:1\n[+] w"), 1u);
}

TEST_F(LinesFileTest, DeleteAndCopy) {
    LinesFile f = of({"0", "1", "2", "3", "4", "5"});
    LogCapture cap;
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    // The second argument is a count, not an end index: three lines from 2 on are 2, 3 and 4.
    f.DeleteLine(2, 3);
    EXPECT_EQ(f.Lines, (Lines{"0", "1", "5"}));
    EXPECT_EQ(cap.Count("Remove lines at mem.txt:2-4\n[-] 2\n[-] 3\n[-] 4"), 1u);
    f.DeleteLine(2, 2);  // leaves the file: nothing
    f.DeleteLine(-1);
    EXPECT_EQ(f.Lines, (Lines{"0", "1", "5"}));
    EXPECT_EQ(cap.Count("Bad lines range"), 2u);

    LinesFile g = of({"a", "b"});
    // Start and end are both included, and the copy goes in before the target line.
    EXPECT_TRUE(g.CopyLines(0, 1, 0));
    EXPECT_EQ(g.Lines, (Lines{"a", "b", "a", "b"}));
    struct Bad {
        int s, e, t;
        const char* msg;
    };
    // The list has four lines by now, so 4 is the first index out of range. It is refused as a
    // target too, although InsertLine takes the line count as a position.
    for (const Bad& b : {Bad{-1, 0, 0, "Bad start line : -1"}, Bad{0, 4, 0, "Bad end line : 4"},
                         Bad{2, 1, 0, "Bad lines scope : 2 > 1"}, Bad{0, 1, 4, "Bad target : 4"}}) {
        EXPECT_FALSE(g.CopyLines(b.s, b.e, b.t));
        EXPECT_EQ(cap.Count(b.msg), 1u) << b.msg;
    }
    EXPECT_EQ(g.Count(), 4);
}

TEST_F(LinesFileTest, ReplaceText) {
    LinesFile f = of({"foo boo", "bar", "o"});
    LogCapture cap;
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    // The result counts changed lines, not replaced places: "foo boo" has two but adds one.
    EXPECT_EQ(f.Replace("o+", "0"), 2);
    EXPECT_EQ(f.Lines, (Lines{"f0 b0", "bar", "0"}));
    EXPECT_EQ(cap.Count("Line 1 : \n[-] foo boo\n[+] f0 b0"), 1u);
    // The first match's text is replaced everywhere in the line, literally.
    LinesFile g = of({"a.b a.b axb"});
    EXPECT_EQ(g.Replace("a.b", "#"), 1);
    EXPECT_EQ(g.Lines[0], "# # axb");
    // A first match of the empty text changes nothing.
    EXPECT_EQ(g.Replace("z*", "#"), 0);
    EXPECT_EQ(g.Lines[0], "# # axb");
}

TEST_F(LinesFileTest, ReplaceBlock) {
    LinesFile f = of({"x", "  // begin", "  old1", "old2", "// end", "tail"});
    LogCapture cap;
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    // The marker lines stay and only the lines between them are exchanged. New text gets the
    // two-space indent, but the empty line and the one with a single space go in unchanged.
    EXPECT_TRUE(f.Replace("begin", "end$", Lines{"x", "", " ", "y"}));
    EXPECT_EQ(f.Lines, (Lines{"x", "  // begin", "  x", "", " ", "  y", "// end", "tail"}));
    EXPECT_EQ(cap.Count("Replace lines 1 - 4 at mem.txt\n[*]   // begin\n[*] // end\n[-]   old1\n[-] old2\n[+]   x"),
              1u);

    // Since the markers survive, the same block can be replaced again. With the last argument
    // false the new lines get no indent.
    EXPECT_TRUE(f.Replace("begin", "end$", "a\nb", false));
    EXPECT_EQ(f.Lines, (Lines{"x", "  // begin", "a", "b", "// end", "tail"}));

    // END stands before START as well as after it; the call returns false and leaves the lines
    // alone.
    LinesFile g = of({"END", "START", "END"});
    EXPECT_FALSE(g.Replace("START", "END", Lines{"z"}));
    EXPECT_FALSE(g.Replace("nope", "END", Lines{"z"}));
    EXPECT_EQ(cap.Count("Cannot find replace range /START/ - /END/ in mem.txt"), 1u);
    EXPECT_EQ(g.Lines, (Lines{"END", "START", "END"}));
}

}  // namespace
