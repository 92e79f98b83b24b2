/*
 * Packs small bundles with AssetBundleWriter, loads them back from memory or from temporary files,
 * and checks lookup, unloading, name rules and the download cache. A bundle that cannot be loaded
 * gives null and an engine log entry, while the writer throws. Loaded bundles are known by name
 * across the process, so a name can be loaded again only after the earlier bundle is unloaded or
 * destroyed; the tests reuse names and depend on that. The cache folder and the Android install
 * folder are also process-wide, so the tests that set them put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/assets/AssetBundle.h"
#include "host/assets/AssetBundleName.h"
#include "host/core/EngineLog.h"
#include "host/render/Texture2D.h"
#include "host/web/WebRequest.h"
#include "tests/host/MediaFixtures.h"

using namespace Tech::Velmo::Host;
namespace fs = std::filesystem;

namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The contents are chosen for the lookup tests: the title starts with a UTF-8 byte order mark, and
// two assets share the name Logo. The image has to stay ahead of the text, because a lookup of
// Logo without a class is expected to give the first one.
Bytes sampleBundle(const std::string& name = "ui_login") {
    return AssetBundleWriter(name)
        .Add("Title", "TextAsset", bytesOf("\xEF\xBB\xBFWelcome"), "texts/title.txt")
        .Add("Logo", "Texture2D", velmo::test::Png(3, 2, velmo::test::Coord), "images/logo.png")
        .Add("Logo", "TextAsset", bytesOf("logo as text"), "texts/logo.txt")
        .ToBytes();
}

}  // namespace

TEST(AssetBundleTest, LoadsAssetsByNameClassAndPath) {
    auto bundle = AssetBundle::LoadFromMemory(sampleBundle());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->Name(), "ui_login");
    EXPECT_FALSE(bundle->IsStreamedSceneAssetBundle());
    // Names come in the order they were added, and a shared name is listed once per asset.
    EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Title", "Logo", "Logo"}));

    auto title = std::dynamic_pointer_cast<TextAsset>(bundle->LoadAsset("Title", "TextAsset"));
    ASSERT_TRUE(title);
    // Text() leaves out the byte order mark that the packed bytes begin with.
    EXPECT_EQ(title->Text(), "Welcome");
    EXPECT_EQ(title->ClassName(), "TextAsset");

    // The class decides between two assets of one name; a base class matches derived ones.
    auto texture = bundle->LoadAsset("Logo", "Texture");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->ClassName(), "Texture2D");
    ASSERT_TRUE(std::dynamic_pointer_cast<Texture2D>(texture));
    // A width of 3 shows that the PNG was really decoded and not just stored.
    EXPECT_EQ(std::static_pointer_cast<Texture2D>(texture)->Width(), 3);
    auto logoText = bundle->LoadAsset("Logo", "TextAsset");
    ASSERT_TRUE(logoText);
    EXPECT_EQ(logoText->Data(), bytesOf("logo as text"));
    EXPECT_EQ(bundle->LoadAsset("Logo")->ClassName(), "Texture2D");  // any class: the first

    EXPECT_EQ(bundle->LoadAsset("texts/title.txt", "TextAsset"), title);  // by path, same object
    // The name exists but no asset of that class does; the result is null, just as for an unknown
    // name.
    EXPECT_EQ(bundle->LoadAsset("Title", "Texture2D"), nullptr);
    EXPECT_EQ(bundle->LoadAsset("Nope"), nullptr);
    EXPECT_EQ(bundle->LoadAllAssets("TextAsset").size(), 2u);
}

TEST(AssetBundleTest, UnloadWithOrWithoutItsObjects) {
    auto bundle = AssetBundle::LoadFromMemory(sampleBundle());
    ASSERT_TRUE(bundle);
    auto kept = bundle->LoadAsset("Title");
    // With false, objects already handed out stay alive and only the bundle closes. With true, as
    // further down, they are marked destroyed even though the test still holds them.
    bundle->Unload(false);
    EXPECT_FALSE(bundle->IsLoaded());
    EXPECT_FALSE(kept->IsDestroyed());
    {
        ScopedEngineLogCapture log;
        EXPECT_EQ(bundle->LoadAsset("Title"), nullptr);
        EXPECT_EQ(log->Count("unloaded asset bundle ui_login"), 1u);
    }
    bundle->Unload(false);  // second call does nothing

    // The name is free again because the first bundle was unloaded, although its handle `bundle`
    // still exists.
    auto again = AssetBundle::LoadFromMemory(sampleBundle());
    ASSERT_TRUE(again);
    auto gone = again->LoadAsset("Title");
    again->Unload(true);
    EXPECT_TRUE(gone->IsDestroyed());
}

TEST(AssetBundleTest, OneBundleNameLoadsOnceAtATime) {
    auto first = AssetBundle::LoadFromMemory(sampleBundle("font"));
    ASSERT_TRUE(first);
    {
        ScopedEngineLogCapture log;
        EXPECT_EQ(AssetBundle::LoadFromMemory(sampleBundle("font")), nullptr);
        EXPECT_EQ(log->Count("already loaded"), 1u);
    }
    // Counts the bundles of the whole process, so a test that left one loaded would break this
    // check.
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
    EXPECT_EQ(AssetBundle::FindLoaded("font"), first);
    EXPECT_EQ(AssetBundle::FindLoaded("fonts"), nullptr);
    // This works only because the table of loaded bundles does not itself keep a bundle alive.
    first.reset();  // destroying the handle unloads it
    EXPECT_TRUE(AssetBundle::LoadFromMemory(sampleBundle("font")));
}

TEST(AssetBundleTest, FileRoundTripAndStreamedScenes) {
    auto dir = fs::temp_directory_path() / ("velmo_ab_" + std::to_string(::getpid()));
    // The folder is not created beforehand, so WriteFile has to make it. The second constructor
    // argument marks a bundle of scenes, which lists scene paths and no asset names.
    AssetBundleWriter("scene_main", true).AddScene("Scenes/Main").WriteFile(dir / "scene_main");
    auto bundle = AssetBundle::LoadFromFile(dir / "scene_main");
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->IsStreamedSceneAssetBundle());
    EXPECT_EQ(bundle->GetAllScenePaths(), std::vector<std::string>{"Scenes/Main"});
    EXPECT_TRUE(bundle->GetAllAssetNames().empty());
    // Needed before the next load: the same file carries the same bundle name, which would
    // otherwise be refused as already loaded.
    bundle->Unload(false);
    // The Android form of the install folder reaches the same file.
    WebRequest::SetAndroidInstallFolder(dir);
    // The part after "!/assets/" is looked up in the install folder set above, so this reaches dir
    // / "scene_main".
    auto viaJar = AssetBundle::LoadFromFile("jar:file:///data/app/game.apk!/assets/scene_main");
    WebRequest::SetAndroidInstallFolder(std::nullopt);
    EXPECT_TRUE(viaJar);
    fs::remove_all(dir);
}

TEST(AssetBundleTest, BadInputIsRefusedWithAReason) {
    auto dir = fs::temp_directory_path() / ("velmo_ab_bad_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        std::string what;
        Bytes data;
        std::string message;
    };
    Bytes good = sampleBundle("bad_cases");
    // A zip archive keeps its directory at the end, so the first half alone cannot be opened.
    Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    std::vector<Case> cases = {
        {"not a zip", bytesOf("hello"), "Cannot open asset bundle"},
        {"truncated", truncated, "Cannot open asset bundle"},
        {"empty archive", Bytes{}, "has no index"},
    };
    for (const auto& c : cases) {
        ScopedEngineLogCapture log;
        EXPECT_EQ(AssetBundle::LoadFromMemory(c.data), nullptr) << c.what;
        // At least one entry is asked for, not exactly one, so a refusal may log its reason more
        // than once.
        EXPECT_GE(log->Count(c.message), 1u) << c.what;
    }
    ScopedEngineLogCapture log;
    EXPECT_EQ(AssetBundle::LoadFromFile(dir / "absent"), nullptr);
    EXPECT_EQ(log->Count("Unable to open archive file"), 1u);
    // The second asset's path equals the first one's name. LoadAsset accepts names and paths
    // alike, so "a" would be ambiguous.
    EXPECT_THROW(AssetBundleWriter("dup").Add("a", "TextAsset", {}).Add("b", "TextAsset", {}, "a").ToBytes(), std::runtime_error);
    // An index naming an unknown class is refused as a whole.
    EXPECT_EQ(AssetBundle::LoadFromMemory(AssetBundleWriter("odd").Add("x", "NoSuchClass", bytesOf("1")).ToBytes()), nullptr);
    EXPECT_EQ(log->Count("unknown asset class NoSuchClass"), 1u);
    fs::remove_all(dir);
}

TEST(AssetBundleTest, ClassTableAndLoaders) {
    EXPECT_TRUE(AssetClasses::IsA("Texture2D", "Object"));
    EXPECT_TRUE(AssetClasses::IsA("Texture2D", ""));
    EXPECT_FALSE(AssetClasses::IsA("Texture", "Texture2D"));
    // A class can be registered only below a parent that is already known.
    EXPECT_FALSE(AssetClasses::Register("Orphan", "NoParent"));
    struct Shout : Asset {
        Shout(std::string n, Bytes d) : Asset(std::move(n), "ShoutText", std::move(d)) {}
    };
    // The registration outlives this test and its local struct's scope, which is fine because the
    // factory captures nothing. The asset is then asked for by its base class, and the
    // dynamic_cast proves that this factory built it.
    ASSERT_TRUE(AssetClasses::Register("ShoutText", "TextAsset",
                                       [](const std::string& n, Bytes d) { return std::make_shared<Shout>(n, std::move(d)); }));
    auto bundle = AssetBundle::LoadFromMemory(AssetBundleWriter("shout").Add("s", "ShoutText", bytesOf("HI")).ToBytes());
    ASSERT_TRUE(bundle);
    auto a = bundle->LoadAsset("s", "TextAsset");
    ASSERT_TRUE(a);
    EXPECT_TRUE(dynamic_cast<Shout*>(a.get()));
}

TEST(AssetBundleTest, DownloadedBundleCacheClears) {
    auto dir = fs::temp_directory_path() / ("velmo_abcache_" + std::to_string(::getpid()));
    AssetBundleCache::SetFolder(dir);
    EXPECT_TRUE(AssetBundleCache::Store("ui_common", sampleBundle()));
    EXPECT_FALSE(AssetBundleCache::Store("../escape", sampleBundle()));
    ASSERT_TRUE(AssetBundleCache::Find("ui_common"));
    EXPECT_TRUE(AssetBundleCache::ClearCache());
    EXPECT_FALSE(AssetBundleCache::Find("ui_common"));
    // Clearing removes the cache folder itself, not just the files in it.
    EXPECT_FALSE(fs::exists(dir));
    AssetBundleCache::SetFolder({});
}

TEST(AssetBundleNameTest, SafeNamesStayBelowTheirFolder) {
    // Problem() gives an empty result for an acceptable name. Dots are refused only when they make
    // up a whole segment, so "..a" and "a.." pass, as do spaces and bytes outside ASCII.
    for (std::string_view good : {"ui_login", "demo_media", "UI Main.assetbundle", "ui/login", "a.b", "..a", "a..", "\xC3\xA9t\xC3\xA9"})
        EXPECT_FALSE(AssetBundleName::Problem(good)) << good;
    // The name with a zero byte needs its length of 3 spelled out, or the string would end after
    // "a". The last entry is one byte over the limit.
    const std::pair<std::string, const char*> bad[] = {
        {"", "is empty"},
        {"..", "path segment"},
        {"../evil", "path segment"},
        {"../../../../outside/evil", "path segment"},
        {"a/../../b", "path segment"},
        {"./a", "path segment"},
        {"a//b", "empty path segment"},
        {"a/", "empty path segment"},
        {"/etc/passwd", "absolute"},
        {"a\\b", "backslash"},
        {"..\\evil", "backslash"},
        {"a\nb", "control character"},
        {"a\tb", "control character"},
        {std::string("a\0b", 3), "control character"},
        {"a\x7F", "control character"},
        {std::string(AssetBundleName::MaxBytes + 1, 'a'), "longer than"},
    };
    for (const auto& [name, why] : bad) {
        const auto problem = AssetBundleName::Problem(name);
        ASSERT_TRUE(problem) << AssetBundleName::Quoted(name);
        EXPECT_NE(problem->find(why), std::string::npos) << *problem;
    }
    EXPECT_FALSE(AssetBundleName::PlainProblem("ui_login"));
    // The plain form is stricter: it also refuses the slash that Problem() accepts in "ui/login".
    EXPECT_TRUE(AssetBundleName::PlainProblem("ui/login"));
    // The newline and the quote are written as \x0A and \x22, so a quoted name stays on one line
    // and its end is clear.
    EXPECT_EQ(AssetBundleName::Quoted("a\nb\""), "\"a\\x0Ab\\x22\"");
}

// A bundle's own index and the writer name bundles too.
TEST(AssetBundleNameTest, IndexesAndWritersRefuseUnsafeNames) {
    EXPECT_THROW(AssetBundleWriter("../evil").ToBytes(), std::runtime_error);
    EXPECT_THROW(AssetBundleWriter("a\nb").ToBytes(), std::runtime_error);
    EXPECT_THROW(AssetBundleWriter("fine").AddDependency("../x").ToBytes(), std::runtime_error);

    const fs::path dir = fs::temp_directory_path() / ("velmo_bundle_names_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // These indexes are written by hand because the writer refuses such names and could not
    // produce them.
    const std::pair<const char*, const char*> indexes[] = {
        {R"({"name": "../../outside/evil", "assets": []})", "bundle name \"../../outside/evil\" has a \"..\" path segment"},
        {R"({"name": "ok", "deps": ["../x"], "assets": []})", "dependency \"../x\" has a \"..\" path segment"},
        {R"({"name": "two\nlines", "assets": []})", "contains a control character"},
    };
    for (const auto& [index, message] : indexes) {
        {
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before zip reads it.
            std::ofstream(dir / "velmo_bundle.json") << index;
        }
        // zip adds to an archive that already exists, so the one from the previous pass is removed
        // first.
        fs::remove(dir / "b.zip");
        // Needs the zip command on the machine. The single quotes keep a temporary path with
        // spaces in one piece.
        ASSERT_EQ(std::system(("cd '" + dir.string() + "' && zip -q b.zip velmo_bundle.json").c_str()), 0);
        ScopedEngineLogCapture log;
        EXPECT_EQ(AssetBundle::LoadFromFile(dir / "b.zip"), nullptr) << index;
        EXPECT_EQ(log->Count(message), 1u) << index;
    }
    AssetBundleCache::SetFolder(dir / "cache");
    // Cache entries need plain names, so "ui/login" is refused here although it is a valid bundle
    // name.
    EXPECT_FALSE(AssetBundleCache::Store("ui/login", sampleBundle()));
    EXPECT_FALSE(AssetBundleCache::Store("a\nb", sampleBundle()));
    // b.zip does exist one level above the cache folder; the name alone must be enough to give
    // nothing.
    EXPECT_FALSE(AssetBundleCache::Find("../b.zip"));
    AssetBundleCache::SetFolder({});
    fs::remove_all(dir);
}

