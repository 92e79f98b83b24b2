/*
 * Checks file handling through IOUtils against a real temporary folder: path joining, wildcards,
 * text and byte files, listing, copying, moving, time stamps, serialization and text decoding. The
 * tests on IOUtilsTest each get a fresh folder, build their input with put, call the function
 * under test, then read the disk back with slurp or std::filesystem, so a wrong return value and a
 * wrong disk state are caught separately. Many also hold a LogCapture and count messages, which
 * makes the log wording part of what is tested. The working folder and TimeUtils::TIME_MS_OFFSET
 * are shared by the whole process, so a test that changes one puts it back before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cereal/types/map.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "LogCapture.h"
#include "velmo_lite/Utils/IOUtils.h"
#include "velmo_lite/Utils/TimeUtils.h"

namespace fs = std::filesystem;
using Tech::Velmo::Logger::Log;
using Tech::Velmo::Logger::LogConst;
using Tech::Velmo::Logger::VelmoLogType;
using Tech::Velmo::Utils::IOUtils;
using Tech::Velmo::Utils::TimeUtils;

namespace {

// Gives each test its own scratch folder. Paths should be built with at(), because only what lies
// under root is removed afterwards.
class IOUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs in parallel processes apart, and the test name keeps
        // tests within one process apart.
        root = fs::temp_directory_path() / ("velmo_io_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A crashed run may have left a folder of the same name, and the tests that count
        // directory entries need it empty.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        // The error_code overloads keep cleanup from throwing when the folder is already gone or
        // cannot be removed.
        std::error_code ec;
        // Removal needs write and search rights on the folder, so the owner's are added back
        // first. This touches root itself and not the folders below it.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    // The relative part must not start with a slash: path's operator/ would then drop root and
    // point outside the scratch folder. An empty part yields root with a trailing separator.
    std::string at(const std::string& rel) const { return (root / rel).string(); }
    // Reads raw bytes without going through IOUtils, so a write is not checked by the matching
    // read. A missing file also gives an empty string, so existence has to be tested separately.
    static std::string slurp(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Creates parent folders and replaces earlier content. The stream is a temporary that closes
    // at the end of the statement, so the bytes are in the file before the code under test opens
    // it.
    static void put(const std::string& file, const std::string& text) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    fs::path root;
};

}  // namespace

// A part that starts with a slash discards everything before it, as {"a", "/b"} gives "/b".
// Backslashes count as separators and come out as forward slashes, while empty and absent parts
// add no separator of their own.
TEST(IOUtilsPathsTest, Joining) {
    EXPECT_EQ(IOUtils::Paths({"a", "b"}), "a/b");
    EXPECT_EQ(IOUtils::Paths({"a/", "b"}), "a/b");
    EXPECT_EQ(IOUtils::Paths({"a\\", "b"}), "a/b");
    EXPECT_EQ(IOUtils::Paths({"a", "/b"}), "/b");
    EXPECT_EQ(IOUtils::Paths({"a", "", "b\\c"}), "a/b/c");
    EXPECT_EQ(IOUtils::Paths({}), "");
    std::vector<std::optional<std::string>> parts{"a", std::nullopt, "b"};
    EXPECT_EQ(IOUtils::Paths(parts), "a/b");
    EXPECT_EQ(parts[1], std::optional<std::string>(""));  // absent parts become empty in place
    // The cast selects the pointer overload; a bare nullptr would not say which form is meant. A
    // null list joins to an empty string.
    EXPECT_EQ(IOUtils::Paths(static_cast<std::vector<std::optional<std::string>>*>(nullptr)), "");
    // The expected value is built from the current folder at run time, since FullPath resolves
    // relative input against it. Rooted input is only normalised.
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(IOUtils::FullPath(""), cwd);
    EXPECT_EQ(IOUtils::FullPath("x/y"), cwd + "/x/y");
    EXPECT_EQ(IOUtils::FullPath("/x\\y"), "/x/y");
}

TEST(IOUtilsPathsTest, Wildcards) {
    EXPECT_TRUE(IOUtils::WildcardMatch("*", "anything.txt"));
    EXPECT_TRUE(IOUtils::WildcardMatch("*.txt", "a.txt"));
    EXPECT_FALSE(IOUtils::WildcardMatch("*.txt", "a.txt.bak"));
    EXPECT_TRUE(IOUtils::WildcardMatch("a?c", "abc"));
    // The middle character takes three bytes in UTF-8, so matching byte by byte would fail here.
    // The literal is split before "c" because c is a hex digit and would otherwise be read as part
    // of the \xAD escape.
    EXPECT_TRUE(IOUtils::WildcardMatch("a?c", "a\xE4\xB8\xAD" "c"));  // '?' is one character
    EXPECT_FALSE(IOUtils::WildcardMatch("a?c", "ac"));
    EXPECT_TRUE(IOUtils::WildcardMatch("*a*b*", "xxaxxbxx"));
    EXPECT_FALSE(IOUtils::WildcardMatch("[ab]", "a"));  // brackets are plain characters
}

TEST_F(IOUtilsTest, WriteAndReadText) {
    velmo::test::LogCapture capture;
    // Tests that count bracketed lines such as "[write]" register LOG_TYPE_ALL first; those that
    // look only for errors or missing sources do without it.
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    const std::string file = at("sub/dir/t.txt");
    ASSERT_TRUE(IOUtils::WriteTextFile(file, "h\xC3\xA9llo"));
    EXPECT_EQ(slurp(file), "h\xC3\xA9llo");
    EXPECT_EQ(capture.Count("[Create] " + at("sub/dir")), 1u);
    // The count is in characters, not bytes: the text is six bytes long, but its two-byte é counts
    // once, giving 5.
    EXPECT_EQ(capture.Count("[write] " + file + ", 5 characters"), 1u);
    EXPECT_EQ(*IOUtils::ReadTextFile(file), "h\xC3\xA9llo");
    EXPECT_EQ(capture.Count("[read] " + file), 1u);

    ASSERT_TRUE(IOUtils::WriteTextFile(file, "x", true));
    // The third argument puts the three-byte UTF-8 mark in front, and the read below must strip it
    // again.
    EXPECT_EQ(slurp(file), "\xEF\xBB\xBFx");
    EXPECT_EQ(*IOUtils::ReadTextFile(file, true), "x");

    // No temporary files are left beside the target.
    EXPECT_EQ(IOUtils::FindFiles(at("sub/dir")).size(), 1u);
    // Counts entries straight from the file system, so a leftover would show even if FindFiles
    // passed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(at("sub/dir")), fs::directory_iterator()), 1);
}

TEST_F(IOUtilsTest, ReadTextHonoursUnicodeMarks) {
    // The explicit lengths are needed because the data holds zero bytes, at which a plain literal
    // would be cut off. After the little-endian mark, 2D 4E is the unit 0x4E2D, which becomes E4
    // B8 AD in UTF-8.
    put(at("le.txt"), std::string("\xFF\xFE" "A\0\x2D\x4E", 6));
    put(at("be.txt"), std::string("\xFE\xFF\0A", 4));
    // The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 one, so the longer mark has
    // to be recognised first. The remaining 00 F6 01 00 is U+1F600.
    put(at("u32.txt"), std::string("\xFF\xFE\0\0" "\x00\xF6\x01\x00", 8));
    EXPECT_EQ(*IOUtils::ReadTextFile(at("le.txt"), true), "A\xE4\xB8\xAD");
    EXPECT_EQ(*IOUtils::ReadTextFile(at("be.txt"), true), "A");
    EXPECT_EQ(*IOUtils::ReadTextFile(at("u32.txt"), true), "\xF0\x9F\x98\x80");
    velmo::test::LogCapture capture;
    EXPECT_FALSE(IOUtils::ReadTextFile(at("missing.txt")).has_value());
    ASSERT_EQ(capture.Count("Read text file error : " + at("missing.txt")), 1u);
    EXPECT_EQ(capture.records.back().type, VelmoLogType::Error);
    EXPECT_TRUE(capture.records.back().ex);
}

TEST_F(IOUtilsTest, BareFileNamesResolveAgainstTheWorkingFolder) {
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process. The checks up to the restoring call are
    // EXPECT, not ASSERT, so a failed one does not return early and leave later tests in a deleted
    // folder.
    fs::current_path(root);
    velmo::test::LogCapture capture;
    // A bare name has an empty parent path, and creating an empty folder path is an error, so each
    // operation has to cope with having no parent to create.
    const std::uint8_t b[] = {1, 2};
    EXPECT_TRUE(IOUtils::WriteTextFile("bare.txt", "x"));
    EXPECT_TRUE(IOUtils::WriteFile("bare.bin", b));
    EXPECT_TRUE(IOUtils::CopyFile("bare.txt", "copy.txt"));
    EXPECT_TRUE(IOUtils::MoveFile("copy.txt", "moved.txt"));
    EXPECT_EQ(slurp(at("bare.txt")), "x");
    EXPECT_EQ(slurp(at("bare.bin")), std::string("\1\2"));
    EXPECT_EQ(slurp(at("moved.txt")), "x");
    EXPECT_FALSE(fs::exists(at("copy.txt")));
    // Must run before the deliberate failures below, which do log errors.
    for (const auto& r : capture.records) EXPECT_NE(r.type, VelmoLogType::Error) << r.msg;

    // A failure of a bare name is logged like any other.
    fs::create_directories(root / "taken");
    EXPECT_FALSE(IOUtils::WriteFile("taken", b));
    EXPECT_EQ(capture.Count("Write file error : taken"), 1u);
    EXPECT_FALSE(IOUtils::WriteTextFile("taken", "x"));
    EXPECT_EQ(capture.Count("Write text file error : taken"), 1u);
    fs::current_path(before);
}

TEST_F(IOUtilsTest, WriteAndReadBytes) {
    const std::uint8_t data[] = {0, 1, 2, 255};
    ASSERT_TRUE(IOUtils::WriteFile(at("b.bin"), data));
    auto read = IOUtils::ReadFile(at("b.bin"));
    ASSERT_TRUE(read);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    EXPECT_EQ(*read, (IOUtils::Bytes{0, 1, 2, 255}));
    EXPECT_EQ(IOUtils::FileSize(at("b.bin")), 4);
    // A size of -1 marks a missing file, which keeps it distinct from the 0 of an empty one below.
    EXPECT_EQ(IOUtils::FileSize(at("none")), -1);
    EXPECT_FALSE(IOUtils::ReadFile(at("none")).has_value());
    // Writing no bytes still succeeds and must truncate the four bytes already there.
    ASSERT_TRUE(IOUtils::WriteFile(at("b.bin"), {}));
    EXPECT_EQ(IOUtils::FileSize(at("b.bin")), 0);
}

TEST_F(IOUtilsTest, WriteFailureIsLoggedAndFalse) {
    velmo::test::LogCapture capture;
    fs::create_directories(at("taken"));  // a folder where the file should go
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(IOUtils::WriteTextFile(at("taken"), "x"));
    // A failing write is retried with pauses in between, which add up to at least 1100 ms. Each
    // failure case of this kind therefore costs the suite over a second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100));
    EXPECT_EQ(capture.Count("Write text file error : " + at("taken")), 1u);
    EXPECT_EQ(capture.records.back().type, VelmoLogType::Error);
    EXPECT_TRUE(capture.records.back().ex);
    EXPECT_TRUE(fs::is_directory(at("taken")));
    // The one entry is the folder "taken" itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);  // no temporary left
}

TEST_F(IOUtilsTest, ExistCreateDelete) {
    velmo::test::LogCapture capture;
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    EXPECT_FALSE(IOUtils::ExistDir(""));
    EXPECT_FALSE(IOUtils::CreateDir(""));
    EXPECT_TRUE(IOUtils::CreateDir(at("a/b/c")));
    EXPECT_TRUE(IOUtils::ExistDir(at("a/b/c")));
    // Drops the messages of the first creation, so the emptiness check below sees only the second
    // call.
    capture.records.clear();
    EXPECT_TRUE(IOUtils::CreateDir(at("a/b/c")));  // existing: no log
    EXPECT_TRUE(capture.records.empty());

    put(at("a/f.txt"), "1");
    EXPECT_TRUE(IOUtils::ExistFile(at("a/f.txt")));
    EXPECT_FALSE(IOUtils::ExistFile(at("a/b")));
    EXPECT_EQ(capture.Count("[Exist] " + at("a/f.txt")), 1u);

    capture.records.clear();
    // Deleting something absent, or an empty folder name, counts as success and leaves no log
    // line.
    EXPECT_TRUE(IOUtils::DeleteFile(at("a/none.txt")));
    EXPECT_TRUE(IOUtils::DeleteDir(at("nothing")));
    EXPECT_TRUE(IOUtils::DeleteDir(""));
    EXPECT_TRUE(capture.records.empty());

    EXPECT_TRUE(IOUtils::DeleteFile(at("a/f.txt")));
    EXPECT_FALSE(fs::exists(at("a/f.txt")));
    EXPECT_TRUE(IOUtils::DeleteDir(at("a")));
    EXPECT_FALSE(fs::exists(at("a")));
    // One line for the file and one for folder "a": the nested b/c goes with its parent and is not
    // logged by itself.
    EXPECT_EQ(capture.Count("[Delete] "), 2u);

    // A regular file in the middle of the path makes creating a folder beneath it impossible.
    put(at("file"), "x");
    EXPECT_FALSE(IOUtils::CreateDir(at("file/sub")));
    EXPECT_EQ(capture.Count("Create dir error"), 1u);
}

TEST_F(IOUtilsTest, FindFilesAndDirs) {
    // Folder "b" is created before "a" on purpose, so the sorted order expected below cannot come
    // from creation order.
    for (const char* f : {"top.txt", "top.bin", "b/one.txt", "b/c/two.txt", "a/three.txt", "a/x.bin"})
        put(at(f), "x");
    EXPECT_EQ(IOUtils::FindFiles(at(""), false, "*.txt"), (std::vector<std::string>{at("top.txt")}));
    // A folder's own files come before those of its subfolders, and subfolders are visited by
    // name: top.txt first, then a, then b, then b/c.
    EXPECT_EQ(IOUtils::FindFiles(at(""), true, "*.txt"),
              (std::vector<std::string>{at("top.txt"), at("a/three.txt"), at("b/one.txt"), at("b/c/two.txt")}));
    std::vector<std::string> files{"keep"};
    // This overload appends to the caller's list, so the existing entry stays in front.
    IOUtils::FindFiles(files, at("a"), false, "*");
    EXPECT_EQ(files, (std::vector<std::string>{"keep", at("a/three.txt"), at("a/x.bin")}));
    EXPECT_TRUE(IOUtils::FindFiles(at("missing")).empty());
    EXPECT_TRUE(IOUtils::FindFiles("").empty());

    EXPECT_EQ(*IOUtils::FindDirs(at("")), (std::vector<std::string>{at("a"), at("b")}));
    EXPECT_EQ(*IOUtils::FindDirs(at(""), true), (std::vector<std::string>{at("a"), at("b"), at("b/c")}));
    // The pattern is matched against the folder's own name and does not limit the descent: "b"
    // does not match "c", yet b/c is found.
    EXPECT_EQ(*IOUtils::FindDirs(at(""), true, "c"), (std::vector<std::string>{at("b/c")}));
    // FindDirs reports a missing folder as no value, whereas FindFiles above returns an empty
    // list.
    EXPECT_FALSE(IOUtils::FindDirs(at("missing")).has_value());
}

TEST_F(IOUtilsTest, CopyAndMoveFiles) {
    velmo::test::LogCapture capture;
    put(at("src.txt"), "one");
    EXPECT_TRUE(IOUtils::CopyFile(at("src.txt"), at("d/copy.txt")));
    EXPECT_EQ(slurp(at("d/copy.txt")), "one");
    // Changing the source shows that the second copy really replaces the destination, which is the
    // default.
    put(at("src.txt"), "two");
    EXPECT_TRUE(IOUtils::CopyFile(at("src.txt"), at("d/copy.txt")));
    EXPECT_EQ(slurp(at("d/copy.txt")), "two");

    EXPECT_FALSE(IOUtils::CopyFile(at("none"), at("d/x")));
    EXPECT_EQ(capture.Count("Cannot find src file : " + at("none")), 1u);
    // A missing source is reported as a plain message, with no exception attached.
    EXPECT_FALSE(capture.records.back().ex);

    EXPECT_TRUE(IOUtils::MoveFile(at("src.txt"), at("m/moved.txt")));
    EXPECT_FALSE(fs::exists(at("src.txt")));
    EXPECT_EQ(slurp(at("m/moved.txt")), "two");
    put(at("other.txt"), "three");
    EXPECT_TRUE(IOUtils::MoveFile(at("other.txt"), at("m/moved.txt")));  // overwrite
    EXPECT_EQ(slurp(at("m/moved.txt")), "three");
    EXPECT_FALSE(IOUtils::MoveFile(at("gone.txt"), at("m/moved.txt")));
}

TEST_F(IOUtilsTest, Try3RetriesBeforeGivingUp) {
    velmo::test::LogCapture capture;
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    put(at("a.txt"), "a");
    put(at("b.txt"), "b");
    const auto start = std::chrono::steady_clock::now();
    // The destination exists and overwriting is off, so every attempt fails in the same way and
    // the full retry sequence runs.
    EXPECT_FALSE(IOUtils::MoveFile(at("a.txt"), at("b.txt"), false));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1100));
    // The first two failures are logged as retries and the third surfaces as "Move file error".
    // These counts must come before the direct try3 call below, which logs another "error 1" line.
    EXPECT_EQ(capture.Count("Try IO task error 1 : "), 1u);
    EXPECT_EQ(capture.Count("Try IO task error 2 : "), 1u);
    EXPECT_EQ(capture.Count("Move file error"), 1u);
    EXPECT_EQ(slurp(at("b.txt")), "b");
    EXPECT_TRUE(fs::exists(at("a.txt")));

    // A step that succeeds on the second attempt pauses once.
    int calls = 0;
    // The first call raises calls to 1 and throws; the second raises it to 2 and returns, so try3
    // stops there without a third attempt.
    IOUtils::try3([&] {
        if (++calls < 2) throw std::runtime_error("busy");
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(capture.Count("Try IO task error 1 : busy"), 1u);
    IOUtils::try3(nullptr);  // an absent step does nothing
}

TEST_F(IOUtilsTest, CopyWithoutOverwriteKeepsTheDestination) {
    velmo::test::LogCapture capture;
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    put(at("a.txt"), "new");
    put(at("b.txt"), "old");
    EXPECT_FALSE(IOUtils::CopyFile(at("a.txt"), at("b.txt"), false));
    EXPECT_EQ(slurp(at("b.txt")), "old");
    EXPECT_EQ(capture.Count("Try IO task error 2 : "), 1u);
    EXPECT_EQ(capture.Count("Copy file error"), 1u);
    // The "[Copy]" line appears once although the copy failed and was retried, so it announces the
    // attempt and is no proof of success.
    EXPECT_EQ(capture.Count("[Copy] " + at("a.txt") + " => " + at("b.txt")), 1u);

    EXPECT_TRUE(IOUtils::MoveFile(at("a.txt"), at("c.txt")));
    EXPECT_EQ(capture.Count("[Move] " + at("a.txt") + " => " + at("c.txt")), 1u);
    // Only files this call created leave the folder: no temporary copies are left behind.
    EXPECT_EQ(IOUtils::FindFiles(at("")).size(), 2u);
}

// With overwriting on, clearing the destination before the move would destroy the only copy
// whenever both paths name the same entry.
TEST_F(IOUtilsTest, MovingOntoItselfKeepsTheData) {
    put(at("d/f.txt"), "keep");
    put(at("d/sub/g.txt"), "also");
    // Gives the same file a second path whose text differs, so comparing path strings is not
    // enough to notice that source and destination are one.
    fs::create_directory_symlink(at("d"), at("link"));
    const std::pair<std::string, std::string> files[] = {
        {at("d/f.txt"), at("d/f.txt")},
        {at("d/f.txt"), at("d/./f.txt")},
        {at("d/f.txt"), at("link/f.txt")},
    };
    for (const auto& [src, dst] : files) {
        EXPECT_TRUE(IOUtils::MoveFile(src, dst)) << dst;
        EXPECT_EQ(slurp(at("d/f.txt")), "keep") << dst;
    }
    // Folders get the same treatment, with a trailing slash and the symbolic link as the
    // alternative spellings.
    for (const std::string& dst : {at("d/sub"), at("d/sub/"), at("link/sub")}) {
        EXPECT_TRUE(IOUtils::MoveDir(at("d/sub"), dst)) << dst;
        EXPECT_EQ(slurp(at("d/sub/g.txt")), "also") << dst;
    }
    // A second name of the same file is still replaced: the source moves over it.
    fs::create_hard_link(at("d/f.txt"), at("d/hard.txt"));
    // POSIX rename does nothing, yet reports success, when both names are hard links to one file.
    // The source name would then survive, so this case needs handling beyond a plain rename.
    EXPECT_TRUE(IOUtils::MoveFile(at("d/hard.txt"), at("d/f.txt")));
    EXPECT_FALSE(fs::exists(at("d/hard.txt")));
    EXPECT_EQ(slurp(at("d/f.txt")), "keep");
}

TEST_F(IOUtilsTest, CopyAndMoveDirectories) {
    velmo::test::LogCapture capture;
    // Each file holds its own relative path as content, so a copy can be traced back to its
    // source.
    for (const char* f : {"s/a.txt", "s/b.bin", "s/sub/c.txt", "s/skip/d.txt"}) put(at(f), f);
    // A file must pass both the name pattern and the filter. The filter gets the full path, so the
    // scratch folder's own path must not contain "skip", or everything would be rejected.
    EXPECT_TRUE(IOUtils::CopyDir(at("s"), at("t"), true, "*.txt",
                                 [](const std::string& full) { return full.find("skip") == std::string::npos; }));
    EXPECT_TRUE(fs::exists(at("t/a.txt")));
    EXPECT_FALSE(fs::exists(at("t/b.bin")));
    EXPECT_EQ(slurp(at("t/sub/c.txt")), "s/sub/c.txt");
    // d.txt matches "*.txt", but the filter turns it away, and no empty folder is left in its
    // place.
    EXPECT_FALSE(fs::exists(at("t/skip")));

    // Copying a missing folder logs a message and still returns true, while MoveDir below returns
    // false for a missing source.
    EXPECT_TRUE(IOUtils::CopyDir(at("missing"), at("t")));
    EXPECT_EQ(capture.Count("Cannot find source path : " + at("missing")), 1u);

    EXPECT_TRUE(IOUtils::MoveDir(at("t"), at("u/t2")));
    EXPECT_TRUE(fs::exists(at("u/t2/sub/c.txt")));
    EXPECT_FALSE(fs::exists(at("t")));
    put(at("v/old.txt"), "x");
    EXPECT_TRUE(IOUtils::MoveDir(at("u/t2"), at("v")));  // overwrite drops the old folder
    EXPECT_FALSE(fs::exists(at("v/old.txt")));
    EXPECT_TRUE(fs::exists(at("v/a.txt")));

    // CopyDir left "s" in place and "v" exists from the move above, so the refusal here comes from
    // the overwrite flag alone.
    EXPECT_FALSE(IOUtils::MoveDir(at("s"), at("v"), false));
    EXPECT_EQ(capture.Count("Move path error, " + at("s") + " => " + at("v") + ", error : "), 1u);
    EXPECT_FALSE(IOUtils::MoveDir(at("nope"), at("w")));
    EXPECT_EQ(capture.Count("Cannot find src path : " + at("nope")), 1u);
}

TEST_F(IOUtilsTest, FileTimesAreCorrectedTimeStamps) {
    put(at("f.txt"), "x");
    const auto now = static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count());
    // The five seconds of tolerance absorb the time between creating the file and reading the
    // clock, as well as coarse file system stamps.
    EXPECT_NEAR(IOUtils::FileModifyTime(at("f.txt")), now, 5);
    EXPECT_NEAR(IOUtils::FileCreateTime(at("f.txt")), now, 5);
    EXPECT_NEAR(IOUtils::DirModifyTime(at("")), now, 5);
    EXPECT_EQ(IOUtils::FileModifyTime(at("none")), -1);
    EXPECT_EQ(IOUtils::FileModifyTime(""), -1);
    // A path of the wrong kind gives -1 just like a missing one: here a file is asked for as a
    // folder.
    EXPECT_EQ(IOUtils::DirCreateTime(at("f.txt")), -1);
    // The offset is in milliseconds and the result in seconds, so 3600000 shifts the stamp by
    // 3600. It applies when the time is read; the file itself is untouched.
    TimeUtils::TIME_MS_OFFSET = 3600000;
    EXPECT_NEAR(IOUtils::FileModifyTime(at("f.txt")), now + 3600, 5);
    // Static state that outlives the test; left set, it would shift the stamps read by later
    // tests.
    TimeUtils::TIME_MS_OFFSET = 0;
}

TEST_F(IOUtilsTest, SerializerRoundTrip) {
    velmo::test::LogCapture capture;
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    const std::map<std::string, std::vector<int>> value{{"a", {1, 2}}, {"b", {}}};
    // The "ser" folder does not exist yet, so serializing has to create it.
    IOUtils::SerializeMethod(at("ser/v.bin"), value);
    auto back = IOUtils::ReserializeMethod<std::map<std::string, std::vector<int>>>(at("ser/v.bin"));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
    // Both spellings are the log's own, odd capital included.
    EXPECT_EQ(capture.Count("[SErialize] " + at("ser/v.bin")), 1u);
    EXPECT_EQ(capture.Count("[Reserialize] " + at("ser/v.bin")), 1u);
    // Callers face two kinds of failure: a missing file gives no value, while content that does
    // not fit the requested type throws.
    EXPECT_FALSE(IOUtils::ReserializeMethod<int>(at("ser/none.bin")).has_value());
    EXPECT_THROW(IOUtils::ReserializeMethod<std::vector<int>>(at("ser/v.bin")), std::exception);
    // A single byte is too short to hold an int, so reading it back runs out of data.
    put(at("ser/bad.bin"), "\x05");
    EXPECT_THROW(IOUtils::ReserializeMethod<int>(at("ser/bad.bin")), std::exception);
}

// The framework's one text decoder, the boot's file reads included: what
// each leading mark does with and without `bom`, and what becomes of bytes
// that are no text in the chosen encoding.
TEST(IOUtilsDecodeTextTest, MarksAndDamagedText) {
    // The raw input, the flag handed to DecodeText, and the UTF-8 text expected back.
    struct Case {
        std::string bytes;
        bool bom;
        std::string text;
    };
    // Without bom only the UTF-8 mark is recognised, so FF and FE each turn into a three-byte
    // U+FFFD and the four bytes after them pass through, 10 in all. Damage costs only the bad
    // part: in C3 28 the C3 is replaced and the "(" kept. An incomplete final UTF-16 unit is
    // dropped without a replacement.
    const Case cases[] = {
        {"plain", false, "plain"},
        {"\xEF\xBB\xBFmark", false, "mark"},
        {"\xEF\xBB\xBFmark", true, "mark"},
        {std::string("\xFF\xFEo\0k\0", 6), false, std::string("\xEF\xBF\xBD\xEF\xBF\xBDo\0k\0", 10)},  // no mark without bom
        {std::string("\xFF\xFEo\0k\0", 6), true, "ok"},
        {std::string("\xFE\xFF\0o\0k", 6), true, "ok"},
        {std::string("\xFF\xFE\0\0" "\x00\xF6\x01\x00", 8), true, "\xF0\x9F\x98\x80"},
        {std::string("\0\0\xFE\xFF" "\x00\x01\xF6\x00", 8), true, "\xF0\x9F\x98\x80"},  // UTF-32 big-endian
        {"bad \xC3 byte \xFF", false, "bad \xEF\xBF\xBD byte \xEF\xBF\xBD"},
        {"\xEF\xBB\xBF\xC3(", true, "\xEF\xBF\xBD("},
        {std::string("\xFF\xFE\x00\xD8" "A\0", 6), true, "\xEF\xBF\xBD" "A"},  // a lone surrogate
        {std::string("\xFF\xFEo\0k", 5), true, "o"},                           // half a code unit at the end
        {std::string("\xFF\xFE\0\0" "\x00\x00\x11\x00", 8), true, "\xEF\xBF\xBD"},  // past U+10FFFF
        {"", true, ""},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        // PrintToString escapes zero and unprintable bytes, so a failing case can be identified
        // from the output.
        EXPECT_EQ(IOUtils::DecodeText(bytes, c.bom), c.text) << testing::PrintToString(c.bytes) << " bom=" << c.bom;
    }
}
