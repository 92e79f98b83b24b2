// A loaded bundle reopened from a new build of its file (live reload): the
// same bundle object hands out the new assets, what was loaded before stays
// with its holders, and a file that is not this bundle leaves it as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/assets/AssetBundle.h"
#include "host/core/EngineLog.h"

using namespace Tech::Velmo::Host;
namespace fs = std::filesystem;

namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string textOf(const std::shared_ptr<Asset>& asset) {
    auto t = std::dynamic_pointer_cast<TextAsset>(asset);
    return t ? t->Text() : "<none>";
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("velmo_ab_reload_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(AssetBundleReloadTest, ANewBuildOfTheFileGivesNewAssetsToTheSameBundle) {
    TempDir dir;
    const auto file = dir.path / "ui_login";
    AssetBundleWriter("ui_login").Add("welcome", "TextAsset", bytesOf("first build")).WriteFile(file);
    auto bundle = AssetBundle::LoadFromFile(file);
    ASSERT_TRUE(bundle);
    auto before = bundle->LoadAsset("welcome", "TextAsset");
    ASSERT_EQ(textOf(before), "first build");

    // The build renames its new file over the old one.
    AssetBundleWriter("ui_login")
        .Add("welcome", "TextAsset", bytesOf("second build"))
        .Add("extra", "TextAsset", bytesOf("new asset"))
        .WriteFile(file);
    ASSERT_TRUE(bundle->Reload(file));
    EXPECT_EQ(AssetBundle::FindLoaded("ui_login"), bundle);
    EXPECT_EQ(textOf(bundle->LoadAsset("welcome", "TextAsset")), "second build");
    EXPECT_EQ(textOf(bundle->LoadAsset("extra", "TextAsset")), "new asset");
    EXPECT_EQ(textOf(before), "first build") << "an asset loaded before stays as its holder has it";
    EXPECT_FALSE(before->IsDestroyed());
    bundle->Unload(true);
}

TEST(AssetBundleReloadTest, AFileThatIsNotThisBundleLeavesItAsItWas) {
    TempDir dir;
    const auto file = dir.path / "ui_login";
    AssetBundleWriter("ui_login").Add("welcome", "TextAsset", bytesOf("kept")).WriteFile(file);
    auto bundle = AssetBundle::LoadFromFile(file);
    ASSERT_TRUE(bundle);

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> write;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"another bundle's file", [](const fs::path& f) { AssetBundleWriter("font").Add("welcome", "TextAsset", bytesOf("x")).WriteFile(f); },
         "that file is the bundle 'font'"},
        {"not an archive", [](const fs::path& f) { std::ofstream(f, std::ios::binary) << "half a build"; }, "Cannot open asset bundle"},
        {"no file", [](const fs::path& f) { fs::remove(f); }, "Unable to open archive file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto other = dir.path / "next";
        c.write(other);
        ScopedEngineLogCapture log;
        EXPECT_FALSE(bundle->Reload(other));
        EXPECT_EQ(log->Count(c.logged), 1u);
        EXPECT_TRUE(bundle->IsLoaded());
        EXPECT_EQ(textOf(bundle->LoadAsset("welcome", "TextAsset")), "kept");
        std::error_code ec;
        fs::remove(other, ec);
    }
    bundle->Unload(true);
    ScopedEngineLogCapture log;
    EXPECT_FALSE(bundle->Reload(file)) << "an unloaded bundle is not reopened";
    EXPECT_EQ(log->Count("it is not loaded"), 1u);
}

TEST(AssetBundleReloadTest, TheSameContentPacksToTheSameBytes) {
    // Unchanged bundles of a rebuild are left alone by the install packer (and by a watching client).
    auto pack = [] { return AssetBundleWriter("same").Add("a", "TextAsset", bytesOf("content")).AddDependency("font").ToBytes(); };
    const Bytes first = pack();
    ::sleep(2);  // the archive's time stamps have a resolution of two seconds
    EXPECT_EQ(pack(), first);
}
