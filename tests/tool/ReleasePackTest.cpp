// Release packing (cmake/VelmoPackInstall.cmake, as velmo_pack_install runs
// it): the shipped module has no debug information, the debug part lands
// beside the build with the same build id, never in the install folder, and
// a signature covers the stripped bytes that ship.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "tests/tool/ToolFixture.h"

namespace fs = std::filesystem;

namespace {

// Standard output of a shell command line (the tests' own, fixed, commands).
std::string capture(const std::string& command, int* status = nullptr) {
    // Error output is merged in, so the text also holds the messages of a failing command, which
    // the refusal test searches.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    std::string text;
    std::array<char, 512> chunk{};
    while (pipe && std::fgets(chunk.data(), chunk.size(), pipe)) text += chunk.data();
    // If popen fails, rc is -1, which WIFEXITED does not take for a normal exit, so the reported
    // status is -1 too.
    const int rc = pipe ? ::pclose(pipe) : -1;
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return text;
}

// Gives an empty string when readelf shows no build id, so check for that before relying on two
// ids being equal.
std::string buildId(const fs::path& file) {
    std::smatch m;
    // The text needs a named variable because the match holds iterators into it.
    const std::string notes = capture("readelf -n '" + file.string() + "'");
    return std::regex_search(notes, m, std::regex("Build ID: ([0-9a-f]+)")) ? m[1].str() : std::string();
}

// Section names with their types, one "name type" per line.
std::string sections(const fs::path& file) { return capture("readelf -SW '" + file.string() + "'"); }

// Looks for the section with contents of its own. If readelf cannot read the file the answer is
// also false, so the tests assert that a file exists before they expect no debug information in
// it.
bool hasDebugInfo(const fs::path& file) {
    return std::regex_search(sections(file), std::regex(R"(\.debug_info\s+PROGBITS)"));
}

// ToolTest supplies the scratch folder dir, put for writing files and run for calling the tool.
class ReleasePack : public velmo::test::ToolTest {
protected:
    ReleasePack() : ToolTest("velmo_releasepack_") {}

    // The pack script over a one-bundle content folder; its exit status.
    int pack(const fs::path& out, const fs::path& debugFile, const std::string& key, std::string* log = nullptr) {
        put(dir / "content/ui/hello.txt", "hi");
        // The -D definitions have to stand before -P, since cmake defines variables for a script
        // only from what precedes it. With an empty key, SIGNING_KEY is left undefined.
        std::string command = std::string("'") + VELMO_CMAKE_COMMAND + "' -DTOOL=" + VELMO_TOOL_PATH +
                              " -DMODULE=" + VELMO_CRASH_MODULE_UNSTRIPPED + " -DSRC=" + (dir / "content").string() +
                              " -DOUT=" + out.string() + " -DPLATFORMS=android,ios -DDEBUG_FILE=" + debugFile.string() +
                              (key.empty() ? "" : " -DSIGNING_KEY=" + key) + " -P " + VELMO_PACK_SCRIPT;
        int status = 0;
        std::string text = capture(command, &status);
        if (log) *log = text;
        return status;
    }
};

}  // namespace

TEST_F(ReleasePack, ShipsTheStrippedModuleSignedAndKeepsTheDebugPartBesideTheBuild) {
    // Shows that there is something to strip and that readelf works here; otherwise the checks for
    // missing debug information below would prove nothing.
    ASSERT_TRUE(hasDebugInfo(VELMO_CRASH_MODULE_UNSTRIPPED));
    const std::string key = (dir / "signing.key").string();
    ASSERT_EQ(run({"module", "keygen", "-o", key}).status, 0);
    // The debug file must lie outside the install folder, or the script refuses to pack.
    const fs::path out = dir / "install", debug = dir / "build/module.debug";
    std::string log;
    ASSERT_EQ(pack(out, debug, key, &log), 0) << log;

    const std::string id = buildId(VELMO_CRASH_MODULE_UNSTRIPPED);
    // Without this, files that all lack a build id would count as matching.
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(fs::exists(debug));
    EXPECT_TRUE(hasDebugInfo(debug));
    EXPECT_EQ(buildId(debug), id);
    for (const char* platform : {"android", "ios"}) {
        SCOPED_TRACE(platform);
        const fs::path shipped = out / "dlls" / platform / "Assembly-Update.dll.bytes";
        ASSERT_TRUE(fs::exists(shipped));
        EXPECT_FALSE(hasDebugInfo(shipped)) << sections(shipped);
        // This section names the separate debug file, which is how a debugger finds it from the
        // stripped module.
        EXPECT_NE(sections(shipped).find(".gnu_debuglink"), std::string::npos);
        EXPECT_NE(sections(shipped).find(".symtab"), std::string::npos);  // names stay readable
        EXPECT_EQ(buildId(shipped), id);
        EXPECT_LT(fs::file_size(shipped), fs::file_size(VELMO_CRASH_MODULE_UNSTRIPPED));
        // The signature is over the bytes that ship.
        auto verified = run({"module", "verify", shipped.string(), "-p", key + ".pub"});
        // The public key is read from the private key's path with .pub added.
        EXPECT_EQ(verified.status, 0) << verified.err;
    }
    // Walks every level of the install folder, so a debug or intermediate file is found wherever
    // it landed.
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        EXPECT_NE(e.path().extension(), ".debug") << e.path();
        EXPECT_EQ(e.path().string().find(".stripped"), std::string::npos) << e.path();
    }
    // The intermediate file must not stay behind in the build folder either.
    EXPECT_FALSE(fs::exists(debug.string() + ".stripped"));
}

TEST_F(ReleasePack, RefusesADebugFileInsideTheInstallFolder) {
    std::string log;
    // No signing key is passed, and the debug path lies two levels below the output folder, so the
    // check has to cover nested paths and not just the folder itself.
    EXPECT_NE(pack(dir / "install", dir / "install/dlls/module.debug", "", &log), 0);
    EXPECT_NE(log.find("must not be inside the install folder"), std::string::npos) << log;
}

// Checks an install that already exists rather than calling pack, so the demo has to be installed
// before this test runs.
TEST_F(ReleasePack, TheDemoInstallShipsItsModuleStripped) {
    const fs::path shipped = fs::path(VELMO_DEMO_INSTALL_DIR) / "dlls/android/Assembly-Update.dll.bytes";
    ASSERT_TRUE(fs::exists(shipped));
    ASSERT_TRUE(fs::exists(VELMO_DEMO_DEBUG_FILE));
    EXPECT_FALSE(hasDebugInfo(shipped));
    EXPECT_TRUE(hasDebugInfo(VELMO_DEMO_DEBUG_FILE));
    // Equal ids tie the shipped module to this debug file.
    EXPECT_EQ(buildId(shipped), buildId(VELMO_DEMO_DEBUG_FILE));
    for (const auto& e : fs::recursive_directory_iterator(VELMO_DEMO_INSTALL_DIR))
        EXPECT_NE(e.path().extension(), ".debug") << e.path();
}
