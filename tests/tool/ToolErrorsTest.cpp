// Whatever goes wrong, every subcommand ends with a message on standard error
// and exit status 1 or 2: never an abort, a signal or a silent success.
#include <gtest/gtest.h>

#include "tests/tool/ToolFixture.h"

namespace fs = std::filesystem;

namespace {

// Adds nothing but the prefix for the scratch folder's name; dir, put and run come from ToolTest.
class ToolErrors : public velmo::test::ToolTest {
protected:
    ToolErrors() : ToolTest("velmo_toolerrors_") {}
};

// Goes through a table of failing command lines. A new case needs its arguments, the expected
// status and a piece of the message that standard error must contain.
TEST_F(ToolErrors, BadInputIsAMessageAndStatusOneOrTwo) {
    const fs::path folder = dir / "folder";
    fs::create_directories(folder);
    // One keyword line longer than the keyword table can hold.
    put(dir / "huge_words", std::string(17u << 20, 'k') + "\n");
    // Serves twice: as the key file for module sign, and as a plain file where archive inspect
    // wants a folder.
    put(dir / "key.hex", std::string(64, 'a') + "\n");
    const std::string f = folder.string();
    struct Case {
        std::vector<std::string> args;
        int status;  // 0: either 1 or 2
        std::string message;
    };
    // Paths of the wrong kind or with missing parents give status 1; an unknown subcommand, a
    // number that does not parse and too many keyword bytes give 2. The list is not const because
    // the keyword case is appended below, except under TSan.
    std::vector<Case> cases = {
        {{"csv", "parse", f}, 1, "it is a folder"},
        {{"i18n", "parse", f}, 1, "it is a folder"},
        {{"keywords", "--words", f, "text"}, 1, "it is a folder"},
        {{"resinfo", f}, 1, "velmo-tool"},
        {{"packet", "decode", f}, 1, "cannot read " + f + ": Is a directory"},
        {{"hash", "sha256", f}, 1, "cannot read " + f + ": Is a directory"},
        {{"hash", "inthash", f}, 1, "cannot read " + f + ": Is a directory"},
        {{"hash", "crc32", (dir / "missing").string()}, 0, "cannot read"},
        {{"bundle", "list", f}, 1, ""},
        {{"module", "sign", f, "-k", (dir / "key.hex").string()}, 1, "is a folder"},
        {{"module", "verify", f}, 1, ""},
        {{"datafile", "read", f}, 1, "Cannot find data"},
        {{"datafile", "write", f}, 1, "Save data file error"},
        {{"archive", "inspect", (dir / "key.hex").string()}, 1, "Archive folder not found"},
        // Only the last folder of an output path is made.
        {{"archive", "init", (dir / "a/b/c").string(), "--ver", "1", "--ucid", "c9a646d3-9c61-4cb7-bfcd-ee2522c8f633"}, 1, "does not exist"},
        {{"bundle", "pack", f, "-o", (dir / "x/y/z.bundle").string()}, 1, "does not exist"},
        {{"module", "metadata", "--all", "-o", (dir / "m/n").string()}, 1, "does not exist"},
        {{"prefs", "--dir", (dir / "p/q").string(), "list"}, 1, "does not exist"},
        {{"csv", "nope"}, 2, "A subcommand is required"},
        {{"archive", "init", f, "--ver", "many"}, 2, "--ver"},
    };
#if !defined(__SANITIZE_THREAD__)
    // Sixteen million trie nodes take minutes under TSan, and the tool has no threads to check.
    cases.push_back({{"keywords", "--words", (dir / "huge_words").string(), "text"}, 2, "too many keyword bytes"});
#endif
    // The checks are EXPECT, so one failing case does not hide those after it.
    for (const Case& c : cases) {
        std::string line;
        // The joined arguments show in a failure message which command line it was.
        for (const auto& a : c.args) line += a + " ";
        const velmo::test::ToolResult r = run(c.args);
        if (c.status == 0) {
            EXPECT_TRUE(r.status == 1 || r.status == 2) << line << "\n" << r.status << " " << r.err;
        } else {
            EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        }
        EXPECT_FALSE(r.err.empty()) << line;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << line << "\n" << r.err;
    }
    // These are the topmost missing folders of the output paths above. For a/b/c, not even a may
    // have been made before the command gave up.
    for (const char* missing : {"a", "x", "m", "p"}) EXPECT_FALSE(fs::exists(dir / missing)) << missing;
}

// An output path that names a folder is refused before anything is written:
// no FOLDER.tmp is left behind (for keygen that file would be the private key).
TEST_F(ToolErrors, OutputNamingAFolderIsRefusedAndLeavesNoTemporary) {
    const fs::path content = dir / "content";
    put(content / "hello.txt", "hi");
    const fs::path target = dir / "target";
    // The target starts out empty, so the is_empty check below shows that nothing was written into
    // it.
    fs::create_directories(target);
    const std::string t = target.string();
    const std::vector<std::vector<std::string>> cases = {
        {"bundle", "pack", content.string(), "-o", t},
        {"module", "keygen", "-o", t},
        {"module", "metadata", "VelmoStage.dll", "-o", t},
    };
    // args[1] is the subcommand, which names the case in failure messages.
    for (const auto& args : cases) {
        const velmo::test::ToolResult r = run(args);
        EXPECT_EQ(r.status, 1) << args[1] << "\n" << r.err;
        EXPECT_NE(r.err.find(t + " is a folder"), std::string::npos) << args[1] << "\n" << r.err;
        // The temporary would stand beside the folder, not in it, so both places are checked.
        EXPECT_FALSE(fs::exists(t + ".tmp")) << args[1];
        EXPECT_TRUE(fs::is_empty(target)) << args[1];
    }
}

TEST_F(ToolErrors, ArchiveConversionsOfAMissingFolderOrAFileSayWhy) {
    // A plain file where a folder is needed gets the same message as a path that does not exist,
    // with the path at its end.
    put(dir / "file", "not a folder");
    for (const char* verb : {"encode", "decode"}) {
        for (const fs::path& p : {dir / "missing", dir / "file"}) {
            const velmo::test::ToolResult r = run({"archive", verb, p.string()});
            EXPECT_EQ(r.status, 1) << verb << " " << p;
            EXPECT_NE(r.err.find("Archive folder not found : " + p.string()), std::string::npos)
                << verb << " " << p << "\n" << r.err;
        }
    }
    // Neither conversion may create the folder it was asked to read.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The other side of the missing-parent cases in the first test: when just one folder is missing,
// it is made.
TEST_F(ToolErrors, OutputFoldersWhoseParentExistsAreMade) {
    const fs::path content = dir / "content";
    put(content / "hello.txt", "hi");
    // dir exists and out does not, so one folder is made; x/y/z.bundle in the first test lacks two
    // and is refused.
    ASSERT_EQ(run({"bundle", "pack", content.string(), "-o", (dir / "out" / "b.bundle").string()}).status, 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "b.bundle"));
    // Here the -o path is itself the folder to make, not a file within it.
    ASSERT_EQ(run({"module", "metadata", "--all", "-o", (dir / "meta").string()}).status, 0);
    EXPECT_TRUE(fs::is_directory(dir / "meta"));
    ASSERT_EQ(run({"archive", "init", (dir / "arc").string(), "--ver", "1", "--ucid", "c9a646d3-9c61-4cb7-bfcd-ee2522c8f633"}).status,
              0);
    // The ucid file shows that the new folder was also filled, not just created.
    EXPECT_TRUE(fs::is_regular_file(dir / "arc" / "ucid"));
}

}  // namespace
