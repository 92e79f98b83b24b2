/*
 * Boots the application in-process from an install tree built on disk and checks what the Startup
 * component does over its first frames. The fixture writes config files, bundles and metadata,
 * some missing or broken on purpose. A test then adds Startup to a node, steps frames, and reads
 * the outcome from the engine log, the scene and a probe component that the update template
 * creates. The probe's data and Startup::IsDllLoaded are static, so they outlive a test and have
 * to be reset around each one.
 */
#include <any>

#include "boot/AssemblyDefine.h"
#include "boot/Rotate.h"
#include "boot/Startup.h"
#include "boot/VelmoProject.h"
#include "host/assets/AssetBundle.h"
#include "host/core/ComponentRegistry.h"
#include "host/input/EventSystem.h"
#include "host/module/HotUpdateRuntime.h"
#include "host/scene/SceneNode.h"
#include "tests/boot/BootFixture.h"
#include "velmo_stage/Core/VelmoEngineCom.h"

using namespace Tech::Velmo::Host;

// Stands in for the hot-update module's update screen.
class BootProbeView : public Component {
public:
    BootProbeView() {
        // The pointer form of any_cast gives null when the argument has another type, so a message
        // with the wrong payload leaves calls unchanged.
        DeclareMessage("SetLoadedBundles", [this](const std::any& arg) {
            if (const auto* b = std::any_cast<AssetBundleArray>(&arg)) {
                received = *b;
                ++calls;
            }
        });
    }
    // Static because the probe is created from the template by type name, so a test holds no
    // pointer to it.
    static inline AssetBundleArray received;
    static inline int calls = 0;
};
VELMO_HOST_COMPONENT(BootProbeView)

TEST(StartupVersionTest, ComparesFourPartsMissingAndOddPartsAsZero) {
    struct Case {
        const char* installed;
        const char* cached;
        int sign;
    };
    // Odd parts count as zero: 1.0.a equals 1.0.0, and 1.99999999999, too big for a 32-bit int,
    // ranks below 1.5. A minus sign is kept, so 1.0 beats 1.-1. The fifth part is ignored.
    std::vector<Case> cases = {
        {"1.2.0", "1.2", 0},          {"1.10.0.0", "1.9.9.9", 1}, {"2.0.0.0.5", "2.0.0.0.1", 0}, {"1.0.0", "1.0.a", 0},
        {"1.0.1", "1.0.a", 1},        {" 1.2.3\n", "1.2.3", 0},   {"1.2.3", "1.2.4", -1},        {"", "0.0.0.0", 0},
        {"1", "0.99999", 1},          {"1.0", "1.-1", 1},         {"1.99999999999", "1.5", -1},  {"3.0", "10.0", -1},
    };
    for (const auto& c : cases) {
        int got = Startup::CompareVersions(c.installed, c.cached);
        // Reduces the result to -1, 0 or 1, since only its sign matters here.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.installed << " vs " << c.cached;
    }
    EXPECT_STREQ(VelmoProject::Message, "VelmoGame");
    EXPECT_EQ(AssemblyDefine::AOTMetaAssemblyNames.size(), 11u);
    EXPECT_EQ(AssemblyDefine::AOTMetaAssemblyNames[3], "Assembly-Main.dll");
    EXPECT_EQ(AssemblyDefine::AOTMetaAssemblyNames[4], "VelmoStage.dll");
}

class StartupTest : public velmo::test::BootApp {
protected:
    void SetUp() override {
        BootApp::SetUp();
        // Left true by an earlier test, this would make Startup skip the module load, and the log
        // counts of metadata and LoadAssembly lines would be zero.
        Startup::IsDllLoaded = false;
        BootProbeView::received.clear();
        BootProbeView::calls = 0;
        write(install / "platform_config", "debug\n");
        write(install / "version_config", "1.0.0");
        bundles = install / "assetbundles/android/assets";
        for (const auto& name : Startup::UpdateBundleNames) {
            if (name == "font") continue;  // missing on purpose
            AssetBundleWriter(name).Add("x", "TextAsset", {'x'}).WriteFile(bundles / name);
        }
        std::string tpl = R"({"name": "Template", "components": [{"type": "BootProbeView"}], "children": [{"name": "Child"}]})";
        // Written after the loop so that this file, the one with the template, is what remains
        // under the name update.
        AssetBundleWriter("update").Add("UpdateView", "SceneNodeTemplate", Bytes(tpl.begin(), tpl.end())).WriteFile(bundles / "update");
        for (auto name : AssemblyDefine::AOTMetaAssemblyNames) {
            if (name == "VelmoTween.dll") continue;  // missing: logged, the loop goes on
            // The garbage text must yield BadImageFormat in the log, as the absent VelmoTween.dll
            // yields FileMissing; neither may end the loop, so all 11 names are still logged.
            std::string text = name == "VelmoJson.dll" ? "garbage" : HotUpdateRuntime::MakeMetadata(name);
            write(install / "dlls/android" / (std::string(name) + ".bytes"), text);
        }
    }
    void TearDown() override {
        Startup::IsDllLoaded = false;
        BootApp::TearDown();
    }
    std::filesystem::path bundles;
};

TEST_F(StartupTest, BootsToTheUpdateScreenAndRemovesItself) {
    StartApp();
    auto bootNode = SceneNode::Create("Boot");
    bootNode->AddComponent<Startup>();
    // Created: the engine runs, frame rate fixed, an event dispatcher exists, the channel is read.
    EXPECT_TRUE(Tech::Velmo::Stage::Core::VelmoEngineCom::Instance());
    EXPECT_EQ(app->TargetFrameRate(), 60);
    EXPECT_EQ(app->VSyncCount(), 0);
    auto eventSystem = EventSystem::Current();
    ASSERT_TRUE(eventSystem);
    EXPECT_EQ(eventSystem->Node()->Name(), "EventSystem");
    EXPECT_TRUE(eventSystem->Node()->GetComponent<StandaloneInputModule>());
    EXPECT_TRUE(eventSystem->Node()->SurvivesSceneChange());
    EXPECT_EQ(engineLog->Count("<color=cyan>[Startup]</color> ================ Game Startup ================"), 1u);
    // Adding the component has only done the set-up so far; the view appears in the frames stepped
    // below.
    EXPECT_EQ(BootProbeView::calls, 0);

    Step(2);
    EXPECT_EQ(engineLog->Count("LoadMetadataForAOTAssembly:VelmoStage.dll. mode:SuperSet ret:OK"), 1u);
    EXPECT_EQ(engineLog->Count("LoadMetadataForAOTAssembly:VelmoTween.dll. mode:SuperSet ret:FileMissing"), 1u);
    EXPECT_EQ(engineLog->Count("LoadMetadataForAOTAssembly:VelmoJson.dll. mode:SuperSet ret:BadImageFormat"), 1u);
    EXPECT_EQ(engineLog->Count("LoadMetadataForAOTAssembly:"), 11u);
    EXPECT_EQ(engineLog->Count("<color=cyan>[Startup]</color> LoadAssembly Assembly-Update"), 1u);
    EXPECT_EQ(engineLog->Count("Cannot load bundle font from " + (bundles / "font").string()), 1u);

    ASSERT_EQ(BootProbeView::calls, 1);
    ASSERT_EQ(BootProbeView::received.size(), 7u);
    // A bundle that failed to load keeps its slot as null, so the later ones stay at their
    // indexes: update is still number 6.
    EXPECT_FALSE(BootProbeView::received[1]);  // font
    ASSERT_TRUE(BootProbeView::received[0]);
    EXPECT_EQ(BootProbeView::received[0]->Name(), "textkit");
    EXPECT_EQ(BootProbeView::received[6]->Name(), "update");
    auto view = SceneNode::Find("UpdateView");
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->FindChild("Child"));
    EXPECT_TRUE(bootNode->IsDestroyed());

    // A second boot component in the same process does not load the module again.
    auto again = SceneNode::Create("Boot2");
    again->AddComponent<Startup>();
    BootProbeView::received.clear();
    // The first boot's bundles are still loaded; unloading them makes the second boot load its
    // own.
    for (auto& b : AssetBundle::GetAllLoadedAssetBundles()) b->Unload(true);
    Step(2);
    // The log was not cleared, so these are totals for both boots: the start line doubles while
    // the assembly and metadata counts stay at 1 and 11.
    EXPECT_EQ(engineLog->Count("================ Game Startup ================"), 2u);
    EXPECT_EQ(engineLog->Count("LoadAssembly Assembly-Update"), 1u);
    EXPECT_EQ(engineLog->Count("LoadMetadataForAOTAssembly:"), 11u);
    EXPECT_EQ(Application::FindObjectsOfType<EventSystem>().size(), 1u);
    EXPECT_EQ(BootProbeView::calls, 2);
}

TEST_F(StartupTest, MissingTemplateStopsTheBootAndKeepsTheNode) {
    // Replaces the fixture's bundle before the boot, so the bundle loads but holds no UpdateView.
    AssetBundleWriter("update").Add("Other", "TextAsset", {'x'}).WriteFile(bundles / "update");
    StartApp();
    auto bootNode = SceneNode::Create("Boot");
    bootNode->AddComponent<Startup>();
    Step(2);
    EXPECT_EQ(engineLog->Count("<color=cyan>[Startup]</color> Cannot load asset UpdateView from update"), 1u);
    EXPECT_FALSE(bootNode->IsDestroyed());
    EXPECT_EQ(BootProbeView::calls, 0);
}

TEST_F(StartupTest, RotateTurnsAboutTheVerticalAxisOnly) {
    StartApp();
    auto node = SceneNode::Create("Spinner");
    node->SetLocalEulerAngles({10, 20, 30});
    node->AddComponent<Rotate>();
    Step(1, 0.1);
    Step(1, 0.25);
    auto e = node->LocalEulerAngles();
    EXPECT_FLOAT_EQ(e.x, 10);
    // 100 degrees a second over 0.1 s and 0.25 s adds 35, so y goes from 20 to 55 whatever the
    // frame lengths.
    EXPECT_NEAR(e.y, 20 + 100 * 0.35, 1e-3);
    EXPECT_FLOAT_EQ(e.z, 30);
}

TEST_F(StartupTest, FirstFrameClearsOnlyACacheOlderThanThePackage) {
    struct Case {
        std::string cached;
        bool cleared;
        std::string shown;  // the cached version as the log line gives it
    };
    std::vector<Case> cases = {
        {"0.9", true, "0.9"},
        {"\xEF\xBB\xBF" "0.9.0\n", true, "0.9.0"},
        {"1.0.0\r\n", false, ""},
        {"\xEF\xBB\xBF" "1.0.0", false, ""},  // a byte-order mark is not part of the version
        {"1.0.0.1", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cached);
        // Each pass starts from an empty data folder, as a kept cache would otherwise carry over
        // into the next case.
        std::filesystem::remove_all(data);
        write(data / "version_config", c.cached);
        write(data / "GDS/Hero.dat", "hero");
        app.reset();
        StartApp();
        for (auto& b : AssetBundle::GetAllLoadedAssetBundles()) b->Unload(true);
        // Drops the lines of earlier passes so the counts below belong to this case alone.
        engineLog->Clear();
        SceneNode::Create("Boot")->AddComponent<Startup>();
        Step(2);
        EXPECT_EQ(std::filesystem::exists(data / "GDS/Hero.dat"), !c.cleared);
        // The version file goes together with the cached files, or stays with them.
        EXPECT_EQ(std::filesystem::exists(data / "version_config"), !c.cleared);
        EXPECT_EQ(engineLog->Count("高于热更缓存版本"), c.cleared ? 1u : 0u);
        if (c.cleared) {
            EXPECT_EQ(engineLog->Count("<color=cyan>[Startup]</color> 安装包版本 1.0.0 高于热更缓存版本 " + c.shown + "，清理热更缓存后使用安装包资源。"), 1u);
        }
    }
}
