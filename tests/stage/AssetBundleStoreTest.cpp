// The bundle store: descriptions, dependencies, delayed unloading on real time.
#include <gtest/gtest.h>

#include <map>

#include "host/core/Application.h"
#include "tests/stage/AssetsFixture.h"

using namespace Tech::Velmo;
using namespace Tech::Velmo::Stage::Assets;
using namespace Tech::Velmo::Stage::Assets::Stores;
using velmo::test::Text;

namespace {

class AssetBundleStoreTest : public velmo::test::AssetsTest {
protected:
    // The base set-up runs first, then the static unloader hook is pointed at a recorder. Each
    // unload is noted with its real time, and the flag must be true every time.
    void SetUp() override {
        AssetsTest::SetUp();
        AssetBundleWrapper::AssetBundleUnloader = [this](const std::string& name, bool all) {
            unloads.push_back({name, Host::Time::RealtimeSinceStartup()});
            EXPECT_TRUE(all);
        };
    }
    // Steps quarter-second frames until `seconds` of real time have passed.
    void runFor(double seconds) { Step(0.25, static_cast<int>(seconds / 0.25 + 0.5)); }
    double now() const { return Host::Time::RealtimeSinceStartup(); }

    // One call of the unloader hook, with the real time in seconds at which it came.
    struct Unload {
        std::string name;
        double at;
    };
    std::vector<Unload> unloads;
};

}  // namespace

TEST_F(AssetBundleStoreTest, ChainLoadsDependenciesFirstAndUnloadsTenSecondsApart) {
    EnableDebug();
    addTextBundle("c", {"c1"}, {}, true);
    addTextBundle("b", {"b1"}, {"c"}, true);
    addTextBundle("a", {"a1"}, {"b"}, true);
    runFor(1);
    auto r = AssetBus::LoadAsset("a1");
    ASSERT_TRUE(r);
    std::vector<std::string> order;
    for (const auto& rec : log.records)
        if (rec.msg.starts_with("Load AssetBundle ") && rec.msg.find(" from ") != std::string::npos) order.push_back(rec.msg.substr(17, 1));
    EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a"}));
    // The store's dump has the bundle, handle and instance lines only; owners are the explicit form's.
    EXPECT_EQ(AssetBundleStore::Dump(), "c:\n\t[AB]b\nb:\n\t[AB]a\na:\n\ta1 (1)\n");
    EXPECT_EQ(AssetBundleStore::DumpWithOwners(), "c:\n\t[AB]b\nb:\n\t[AB]a\na:\n\ta1 (1)\n\t\t<- (no owner)\n");

    const double idle = now();
    r->Dispose();
    runFor(9.5);
    EXPECT_TRUE(unloads.empty());
    runFor(30);
    ASSERT_EQ(unloads.size(), 3u);
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(unloads[i].name, names[i]);
        // Each one unloads at its first poll (once a second) more than ten seconds after it became idle.
        EXPECT_GT(unloads[i].at - idle, 10.0 * (i + 1)) << names[i];
        EXPECT_LT(unloads[i].at - idle, 10.0 * (i + 1) + 1.5 * (i + 1)) << names[i];
    }
    EXPECT_FALSE(loaded("a") || loaded("b") || loaded("c"));
    EXPECT_EQ(AssetBundleStore::Dump(), "");
}

TEST_F(AssetBundleStoreTest, UseWithinTheDelayCancelsTheUnload) {
    addTextBundle("ui", {"title"});
    auto r = AssetBus::LoadAsset("title");
    auto first = wrapper("ui")->AssetBundle();
    r->Dispose();
    // Half of the delay: the bundle waits to be unloaded but is still there.
    runFor(5);
    EXPECT_TRUE(wrapper("ui")->IsUnloadPending());
    auto again = AssetBus::LoadAsset("title");
    // Twice the delay counted from the first release, so an unload that was not cancelled would
    // show here.
    runFor(20);
    EXPECT_TRUE(unloads.empty());
    EXPECT_EQ(wrapper("ui")->AssetBundle(), first);  // not loaded a second time
    EXPECT_FALSE(wrapper("ui")->IsUnloadPending());
    again->Dispose();
    // The delay starts again at this release. 11.5 s covers the ten seconds, up to one second
    // until the next poll, and some margin.
    runFor(11.5);
    EXPECT_EQ(unloads.size(), 1u);
}

TEST_F(AssetBundleStoreTest, ABundleIdleAtTimeZeroStillUnloads) {
    // Nothing has advanced the clock: the bundle becomes idle at real time 0.
    addTextBundle("boot", {"splash"});
    ASSERT_EQ(now(), 0.0);
    AssetBus::LoadAsset("splash")->Dispose();
    EXPECT_TRUE(wrapper("boot")->IsUnloadPending());
    // Zero is a real idle time here, so it cannot double as a mark for a bundle that is not idle;
    // the pending state has to be known separately.
    EXPECT_EQ(wrapper("boot")->ZeroRefTime(), 0.0);
    runFor(11.5);
    ASSERT_EQ(unloads.size(), 1u);
    EXPECT_EQ(unloads[0].name, "boot");
}

TEST_F(AssetBundleStoreTest, StreamedSceneBundleUnloadsAtOnce) {
    addBundle(Host::AssetBundleWriter("scene_main", true).AddScene("Scenes/Main"), "scene_main", {"Main"});
    auto scene = AssetBus::LoadAsset("Main");
    ASSERT_TRUE(scene);
    // The pointer is kept so that the object can still be examined after its bundle is gone.
    auto placeholder = scene->Asset();
    EXPECT_EQ(placeholder->ClassName(), "SceneReference");
    scene->Dispose();
    // No frame is stepped after Dispose, so the unload must happen within that call and not
    // through the delayed poll.
    ASSERT_EQ(unloads.size(), 1u);
    EXPECT_EQ(unloads[0].name, "scene_main");
    EXPECT_TRUE(placeholder->IsDestroyed());
}

TEST_F(AssetBundleStoreTest, DependencyCycleLoadsEachBundleOnce) {
    EnableDebug();
    // x and y need each other. Loading has to notice a bundle that is already on its way, or the
    // recursion would not end.
    addTextBundle("x", {"x1"}, {"y"}, true);
    addTextBundle("y", {"y1"}, {"x"}, true);
    auto r = AssetBus::LoadAsset("x1");
    ASSERT_TRUE(r);
    EXPECT_EQ(log.Count("Load AssetBundle x from"), 1u);
    EXPECT_EQ(log.Count("Load AssetBundle y from"), 1u);
    EXPECT_TRUE(loaded("x") && loaded("y"));
    EXPECT_TRUE(AssetBus::LoadAsset("y1"));
}

TEST_F(AssetBundleStoreTest, BundleHandlesKeepABundleLoaded) {
    addTextBundle("fonts", {"main"});
    // The name is matched in lower case and without its suffix, so this finds "fonts".
    auto h = AssetBundleStore::GetAssetBundleRef("game code", "Fonts.AssetBundle");
    ASSERT_TRUE(h);
    EXPECT_TRUE(loaded("fonts"));
    // A direct holder is listed by its owner text, without the [AB] mark of a dependent bundle.
    EXPECT_EQ(AssetBundleStore::Dump(), "fonts:\n\tgame code\n");
    // No asset was loaded from the bundle, so the handle alone keeps it for twice the delay.
    runFor(20);
    EXPECT_TRUE(unloads.empty());
    h->Dispose();
    runFor(11.5);
    EXPECT_EQ(unloads.size(), 1u);
    EXPECT_EQ(AssetBundleStore::GetAssetBundleRef("x", "nope"), nullptr);
    EXPECT_EQ(log.Count("Cannot find AssetBundle : nope"), 1u);
}

TEST_F(AssetBundleStoreTest, MissingPiecesAreLoggedAndGiveNull) {
    addTextBundle("lonely", {"l1"}, {"ghost"});
    EXPECT_TRUE(AssetBus::LoadAsset("l1"));  // loads without the missing dependency
    EXPECT_EQ(log.Count("Cannot find AssetBundle : ghost"), 1u);

    // The description is accepted, but no file or bytes were added for this bundle, so only the
    // load fails.
    AssetBundleStore::InitDesc(R"([{"name": "unfiled", "assets": ["u1"]}])");
    EXPECT_EQ(AssetBus::LoadAsset("u1"), nullptr);
    EXPECT_EQ(log.Count("Load AssetBundle fail : "), 1u);
    // Maps an asset to a bundle that has neither a description nor a file, which gives a different
    // message from the case before.
    AssetBundleStore::ResMapping()["orphan"] = "nobundle";
    EXPECT_EQ(AssetBus::LoadAsset("orphan"), nullptr);
    EXPECT_EQ(log.Count("Cannot find AssetBundle file : nobundle"), 1u);
    // The bytes are found but cannot be opened as a bundle, and the failed load must not leave the
    // bundle marked as loaded.
    AssetBundleStore::AddAssetBundleBytes("broken", Text("not a zip"));
    AssetBundleStore::InitDesc(R"([{"name": "broken", "assets": ["b1"]}])");
    EXPECT_EQ(AssetBus::LoadAsset("b1"), nullptr);
    EXPECT_FALSE(loaded("broken"));
    EXPECT_EQ(AssetBus::LoadAsset("l2"), nullptr);
    EXPECT_EQ(AssetBus::LoadAsset("", ""), nullptr);
}

TEST_F(AssetBundleStoreTest, DescriptionsAndNamesFromOutside) {
    // 100000 nested arrays are well-formed JSON, yet they must be refused with the usual message
    // instead of using up the stack.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string text, message;
    };
    for (const auto& c : std::vector<Case>{{"", "Desc josn is empty"},
                                           {R"({"name": "x"})", "Desc josn format error : {\"name\": \"x\"}"},
                                           {"[1, 2", "Desc josn format error : [1, 2"},
                                           {deep, "Desc josn format error : [[[["}}) {
        AssetBundleStore::InitDesc(c.text);
        EXPECT_EQ(log.Count(c.message), 1u) << c.message;
    }
    EXPECT_TRUE(AssetBundleStore::AssetBundles().empty());
    // A bad element is refused alone, and nothing of it is registered.
    AssetBundleStore::InitDesc(R"([{"name": "ok", "assets": ["o1"]}, {"name": "bad", "assets": ["b1", 7]}, {"deps": []}])");
    // One error for the number among the asset names and one for the element without a name.
    EXPECT_EQ(log.Count("Init AssetBundleStore error : "), 2u);
    EXPECT_EQ(AssetBundleStore::AssetBundles().size(), 1u);
    // b1 stands before the faulty 7, so an element has to be checked as a whole before its assets
    // are mapped.
    EXPECT_FALSE(AssetBundleStore::ResMapping().contains("b1"));

    AssetBundleStore::AddAssetBundleFile("UI_Main.AssetBundle", "/tmp/ui_main");
    EXPECT_EQ(AssetBundleStore::FindAssetBundleFile("ui_main"), std::optional<std::string>("/tmp/ui_main"));
    // A bundle name counts as an asset here, in any case, although no description lists it.
    EXPECT_TRUE(AssetBundleStore::HasAsset("UI_MAIN"));
    // Both spellings reduce to "ui_main", so the second path is refused and does not replace the
    // first.
    EXPECT_THROW(AssetBundleStore::AddAssetBundleFile("ui_main", "/tmp/other"), std::invalid_argument);
    // The finder is asked for names without an added file and receives the normalised name, so
    // "Extra" gives "/found/extra".
    AssetBundleStore::AssetBundlePathFinder() = [](const std::string& n) { return std::optional<std::string>("/found/" + n); };
    EXPECT_EQ(AssetBundleStore::FindAssetBundleFile("Extra"), std::optional<std::string>("/found/extra"));
    EXPECT_EQ(AssetBundleStore::normalAssetBundleName(""), "");
    // A name that consists of the suffix alone reduces to an empty one.
    EXPECT_EQ(AssetBundleStore::normalAssetBundleName(".assetbundle"), "");
}

// A bundle list names bundles that the path finder turns into files below the
// asset folders: a name that climbs out must never reach the finder or a load.
TEST_F(AssetBundleStoreTest, BundleNamesThatCouldLeaveTheAssetFoldersAreRefusedEverywhere) {
    namespace fs = std::filesystem;
    dir = fs::temp_directory_path() / ("velmo_assets_" + std::to_string(::getpid()));
    const fs::path assets = dir / "install" / "bundles";
    fs::create_directories(assets);
    fs::create_directories(dir / "outside");
    Host::AssetBundleWriter evil("evil");
    evil.Add("coin", "TextAsset", Text("from outside"));
    evil.WriteFile(dir / "outside" / "evil");
    std::vector<std::string> asked;
    AssetBundleStore::AssetBundlePathFinder() = [&](const std::string& n) -> std::optional<std::string> {
        asked.push_back(n);
        return (assets / n).string();
    };

    const std::vector<std::string> bad = {"../../outside/evil", "../x", "a/../../b", "/etc/passwd", "a\\..\\b", "a\nb",
                                          "a\rb", std::string("a\0b", 3), "a//b", "./a", "a/", std::string(300, 'a')};
    for (const auto& name : bad) {
        log.records.clear();
        AssetBundleStore::InitDesc(nlohmann::json::array({{{"name", name}, {"assets", {"coin"}}}}).dump());
        AssetBundleStore::InitDesc(nlohmann::json::array({{{"name", "ok"}, {"deps", {name}}, {"assets", {"okcoin"}}}}).dump());
        EXPECT_FALSE(AssetBundleStore::AssetBundles().contains(name)) << name;
        EXPECT_FALSE(AssetBundleStore::AssetBundles().contains("ok")) << "a bad dependency refuses its bundle: " << name;
        EXPECT_EQ(log.Count("Refused AssetBundle name "), 2u) << name;
        EXPECT_EQ(AssetBundleStore::Load("coin", "TextAsset"), nullptr) << name;

        AssetBundleStore::AddAssetBundleFile(name, (dir / "outside" / "evil").string());
        AssetBundleStore::AddAssetBundleBytes(name, Host::Bytes{1, 2, 3});
        EXPECT_FALSE(AssetBundleStore::FindAssetBundleFile(name)) << name;
        EXPECT_EQ(AssetBundleStore::FindAssetBundleBytes(name), nullptr) << name;
        EXPECT_EQ(AssetBundleStore::GetAssetBundleRef("test", name), nullptr) << name;
    }
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_TRUE(AssetBundleStore::AssetBundleFiles().empty());
    EXPECT_TRUE(AssetBundleStore::AssetBundleBytes().empty());

    std::map<std::string, std::vector<std::string>> info{{"../evil", {}}, {"fine", {"../x"}}, {"good", {"fine_too"}}};
    AssetBundleStore::Init(info, {{"coin", "../evil"}}, AssetBundleStore::AssetBundlePathFinder());
    EXPECT_EQ(AssetBundleStore::Wrappers().size(), 1u);
    EXPECT_TRUE(AssetBundleStore::AssetBundles().contains("good"));

    // Folders inside the asset folders stay usable.
    EXPECT_EQ(AssetBundleStore::FindAssetBundleFile("ui/login"), std::optional<std::string>((assets / "ui/login").string()));
}

