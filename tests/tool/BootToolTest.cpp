/*
 * Drives the tool's module and bundle commands through run() and judges them by exit status,
 * messages and the files left under dir. Steps inside a test build on one another: keygen makes
 * the key that sign needs, sign makes the signature that verify reads, and list reads what pack
 * wrote. Refused input has to end with status 1, and the message is matched where the status alone
 * would not tell one reason from another.
 */
#include <gtest/gtest.h>

#include "tests/tool/ToolFixture.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class BootTool : public velmo::test::ToolTest {
protected:
    BootTool() : ToolTest("velmo_boottool_") {}
    // Test bodies are members of classes derived from this one, so a plain write() finds this
    // helper before the POSIX function from unistd.h.
    static void write(const fs::path& p, const std::string& text) { put(p, text); }
};

}  // namespace

TEST_F(BootTool, SignAndVerifyAModule) {
    std::string module = (dir / "Assembly-Update.dll.bytes").string();
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the E
    // of ELF would become part of the escape.
    write(module, "\x7f" "ELF pretend module");
    std::string key = (dir / "signing.key").string();
    auto gen = run({"module", "keygen", "-o", key});
    ASSERT_EQ(gen.status, 0) << gen.err;
    EXPECT_NE(gen.out.find("-DVELMO_MODULE_PUBLIC_KEY="), std::string::npos);
    EXPECT_EQ(slurp(key).size(), 65u);  // 64 hex digits and a line feed
    // The mask leaves the nine permission bits, so the private key must be exactly 0600: readable
    // and writable by its owner, closed to the rest.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(run({"module", "sign", module, "-k", key}).status, 0);
    EXPECT_EQ(fs::file_size(module + ".sig"), 64u);
    auto ok = run({"module", "verify", module, "-p", key + ".pub"});
    EXPECT_EQ(ok.status, 0) << ok.err;

    // The .sig file still belongs to the old bytes, so verify now meets a well-formed signature
    // for other content.
    write(module, "\x7f" "ELF pretend module, changed");
    auto bad = run({"module", "verify", module, "-p", key + ".pub"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("the signature does not match"), std::string::npos) << bad.err;
    fs::remove(module + ".sig");
    auto missing = run({"module", "verify", module, "-p", key + ".pub"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no signature"), std::string::npos) << missing.err;
    EXPECT_EQ(run({"module", "sign", module, "-k", (dir / "nokey").string()}).status, 1);
}

TEST_F(BootTool, PackListAndDescribeBundles) {
    write(dir / "ui/welcome.txt", "hi");
    write(dir / "ui/View.template.json", R"({"name": "View"})");
    write(dir / "ui/img/logo.png", "png");
    std::string out = (dir / "bundles/ui").string(), desc = (dir / "bundles/bundles.json").string();
    auto packed = run({"bundle", "pack", (dir / "ui").string(), "-o", out, "--desc", desc});
    ASSERT_EQ(packed.status, 0) << packed.err;
    auto listed = run({"bundle", "list", out});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // A listed line is name, type and path below the packed folder, split by tabs: ui/img/logo.png
    // is listed as logo, Texture2D, img/logo.png.
    EXPECT_NE(listed.out.find("View\tSceneNodeTemplate\tView.template.json"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("logo\tTexture2D\timg/logo.png"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("welcome\tTextAsset\twelcome.txt"), std::string::npos) << listed.out;
    // Packing again replaces the bundle's entry in the description.
    ASSERT_EQ(run({"bundle", "pack", (dir / "ui").string(), "-o", out, "--desc", desc}).status, 0);
    std::string d = slurp(desc);
    ASSERT_NE(d.find("\"name\": \"ui\""), std::string::npos) << d;
    // The first and the last match are the same position, so the name occurs once. The assertion
    // before it rules out that both are npos.
    EXPECT_EQ(d.find("\"name\": \"ui\""), d.rfind("\"name\": \"ui\"")) << d;

    // The path leads to a file that exists, written above, so the refusal must come from leaving
    // the folder and not from a missing asset.
    write(dir / "evil/bundle.json", R"({"assets": [{"path": "../ui/welcome.txt"}]})");
    auto evil = run({"bundle", "pack", (dir / "evil").string(), "-o", (dir / "bundles/evil").string()});
    EXPECT_EQ(evil.status, 1);
    EXPECT_NE(evil.err.find("leaves the folder"), std::string::npos) << evil.err;
    EXPECT_EQ(run({"module", "metadata", "--all", "-o", (dir / "dlls").string()}).status, 0);
    EXPECT_TRUE(fs::exists(dir / "dlls/VelmoStage.dll.bytes"));
    // Counts every entry in the folder, so a metadata file more or less means changing this
    // number.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dlls"), fs::directory_iterator()), 11);
}

TEST_F(BootTool, PackWritesDependenciesAndSpriteSidecars) {
    write(dir / "hud/coin.png", "png");
    // The sidecar makes one image count twice: coin.png is listed as a Texture2D and as a Sprite,
    // both under the name coin.
    write(dir / "hud/coin.sprite.json", R"({"rect": [0, 0, 1, 1]})");
    write(dir / "hud/items.atlas.json", R"({"texture": "coin.png"})");
    std::string out = (dir / "bundles/hud").string(), desc = (dir / "bundles/bundles.json").string();
    auto packed = run({"bundle", "pack", (dir / "hud").string(), "-o", out, "--desc", desc, "--dep", "font", "--dep", "ui_common"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    auto listed = run({"bundle", "list", out});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("  dep font\n  dep ui_common\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("coin\tTexture2D\tcoin.png"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("coin\tSprite\tcoin.png"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("items\tSpriteAtlas\titems.atlas.json"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("coin.sprite.json"), std::string::npos) << "a sidecar is no asset: " << listed.out;
    std::string d = slurp(desc);
    // Matches the line breaks and indentation too, so a change in how the description is laid out
    // fails here even if the data is the same.
    EXPECT_NE(d.find("\"deps\": [\n   \"font\",\n   \"ui_common\"\n  ]"), std::string::npos) << d;

    // "hud" is the bundle's own name, taken from its folder, so it would depend on itself; the
    // other case is an empty name.
    for (std::string bad : {"hud", ""}) {
        auto refused = run({"bundle", "pack", (dir / "hud").string(), "-o", out, "--dep", bad});
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_NE(refused.err.find("bad dependency"), std::string::npos) << refused.err;
    }
}

// The bundle name becomes a file path in every asset folder the bundle is copied to.
TEST_F(BootTool, PackRefusesNamesThatLeaveTheAssetFolders) {
    write(dir / "hud/coin.txt", "coin");
    const std::string out = (dir / "bundles/hud").string();
    // Covers climbing out, an absolute path, a backslash and control characters. "a/../../b" goes
    // down one folder and up two, so it ends outside although it does not start with dots.
    const std::vector<std::string> names = {"../evil", "../../outside/evil", "/abs", "a\\b", "two\nlines", "a/../../b", "a\x01b"};
    for (const auto& bad : names) {
        auto named = run({"bundle", "pack", (dir / "hud").string(), "-o", out, "-n", bad});
        EXPECT_EQ(named.status, 1) << bad;
        EXPECT_NE(named.err.find("bad bundle name"), std::string::npos) << named.err;
        auto dep = run({"bundle", "pack", (dir / "hud").string(), "-o", out, "--dep", bad});
        EXPECT_EQ(dep.status, 1) << bad;
        EXPECT_NE(dep.err.find("bad dependency"), std::string::npos) << dep.err;
        // Holds for the whole loop because no pack has succeeded yet; the accepted names must stay
        // below it.
        EXPECT_FALSE(fs::exists(out)) << bad;
    }
    // A folder inside the asset folders is a fine name, and so is the folder's own with a trailing slash.
    auto nested = run({"bundle", "pack", (dir / "hud").string(), "-o", out, "-n", "ui/hud"});
    ASSERT_EQ(nested.status, 0) << nested.err;
    auto listed = run({"bundle", "list", out});
    // rfind with position 0 tries the start alone, so this means "begins with": the first line of
    // the list is the bundle name.
    EXPECT_EQ(listed.out.rfind("ui/hud\n", 0), 0u) << listed.out;
    auto slash = run({"bundle", "pack", (dir / "hud").string() + "/", "-o", out});
    ASSERT_EQ(slash.status, 0) << slash.err;
    EXPECT_EQ(run({"bundle", "list", out}).out.rfind("hud\n", 0), 0u);
}

