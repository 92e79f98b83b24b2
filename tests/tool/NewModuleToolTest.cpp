// velmo-tool new-module: the installed generator writes what `./velmo new-module`
// writes, from the template beside the tool, and names the tool's own prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/tool/ToolFixture.h"

namespace {

namespace fs = std::filesystem;

// Generates the same module twice, once with the tool and once with the source tree's script, and
// compares the two results byte for byte. Both tests inspect the disk through one walk that
// reduces a folder to a map from relative path to content. The success test also checks the
// printed next steps, and the refusal test checks exit status, message and that no files were
// added.
class NewModuleTool : public velmo::test::ToolTest {
protected:
    NewModuleTool() : ToolTest("velmo_newmodule_") {}

    // Every file below `root`, by relative path, with its bytes.
    static std::map<std::string, std::string> tree(const fs::path& root) {
        std::map<std::string, std::string> files;
        // A missing root makes the iterator throw, so it cannot pass for an empty tree.
        // Directories get no entry, so an empty one goes unnoticed.
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = slurp(e.path());
        return files;
    }
};

TEST_F(NewModuleTool, WritesWhatTheScriptWritesAndNamesItsPrefix) {
    const fs::path byTool = dir / "tool" / "Game", byScript = dir / "script" / "Game";
    const auto r = run({"new-module", "MyGame", byTool.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string script = std::string("'") + VELMO_SOURCE_DIR + "/velmo' new-module MyGame '" + byScript.string() +
                               "' >/dev/null";
    ASSERT_EQ(std::system(script.c_str()), 0);

    const auto expected = tree(byScript), actual = tree(byTool);
    // With nothing expected, the loop below would check nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(expected.count("src/MyGamePlugin.cpp"));
    EXPECT_TRUE(expected.count("content/font/DejaVuSans.ttf"));
    for (const auto& [path, bytes] : expected) {
        auto it = actual.find(path);
        ASSERT_NE(it, actual.end()) << path << " is missing";
        // Comparing inside EXPECT_TRUE keeps a mismatch from dumping whole files, such as the
        // font, into the log.
        EXPECT_TRUE(it->second == bytes) << path << " differs";
        // A placeholder left unreplaced by both generators would still compare equal.
        EXPECT_EQ(it->second.find("@NAME@"), std::string::npos) << path;
    }
    // The loop finds missing files only; equal counts then rule out extra ones.
    EXPECT_EQ(actual.size(), expected.size());

    // The next steps name the prefix above the tool's bin folder.
    const std::string prefix = fs::path(VELMO_TOOL_PATH).parent_path().parent_path().string();
    const std::string d = byTool.string();
    // The newline added in the search pins the end of each line, so trailing text fails; the order
    // of the lines is not checked.
    for (const std::string& line : {"velmo: wrote the module project MyGame in " + d + ". Next:",
                                    "  cmake -S " + d + " -B " + d + "/build -DCMAKE_PREFIX_PATH=" + prefix,
                                    "  cmake --build " + d + "/build && ctest --test-dir " + d + "/build",
                                    "  " + prefix + "/bin/velmo-client --install " + d + "/build/install --frames 60"})
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\nin:\n" << r.out;
}

TEST_F(NewModuleTool, RefusesBadInputAndWritesNothing) {
    put(dir / "full" / "keep.txt", "mine");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"new-module", "9Game", (dir / "a").string()}, 2, "NAME must be letters"},
        {{"new-module", "My-Game", (dir / "a").string()}, 2, "NAME must be letters"},
        {{"new-module", "Game", (dir / "full").string()}, 2, "exists and is not empty"},
        {{"new-module", "Game", (dir / "a").string(), "--template", (dir / "none").string()}, 1, "template"},
    };
    // Three cases share the target "a", so one check after the loop covers them all.
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(tree(dir / "full").size(), 1u);
}

}  // namespace
