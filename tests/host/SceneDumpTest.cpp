/*
 * Builds a small scene inside a HostApp, lets SceneDump turn it into JSON, and parses that text
 * again to compare it with values worked out by hand. The first test takes the string from ToJson,
 * while the second goes through WriteFile and looks at the file, its leftovers and the error text.
 * In both, the application has to exist before a node is created.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/render/Camera.h"
#include "host/scene/SceneDump.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;
using Json = nlohmann::json;

namespace {

TEST(SceneDump, TreeWithWorldValues) {
    ApplicationOptions options;
    options.ScreenWidth = 640;
    options.ScreenHeight = 480;
    velmo::test::HostApp host(options);
    auto world = SceneNode::Create("World");
    world->SetLocalPosition({10, 0, 0});
    world->SetLocalEulerAngles({0, 90, 0});
    world->SetLocalScale({2, 2, 2});
    auto hero = SceneNode::Create("Hero", world.get());
    hero->SetLocalPosition({0, 0, 1});
    hero->SetLayer(5);
    hero->SetActive(false);
    hero->AddComponent<Camera>();
    // Held in a variable so that the template is still alive when the dump runs; a dropped one
    // would be freed, and the node count below would prove nothing.
    auto tpl = SceneNode::CreateTemplate("NotInAScene");
    auto kept = SceneNode::Create("Kept");
    kept->SetLocalEulerAngles({0, 0, -0.00001f});  // reads back as 359.99999...
    kept->MarkSurviveSceneChange();

    const Json doc = Json::parse(SceneDump::ToJson(*host.app));
    EXPECT_EQ(doc["screen"]["width"], 640);
    EXPECT_EQ(doc["screen"]["dpi"], 320);
    ASSERT_EQ(doc["scenes"].size(), 2u);
    const Json& nodes = doc["scenes"][0]["nodes"];
    ASSERT_EQ(nodes.size(), 1u) << "templates are in no scene";
    const Json& h = nodes[0]["children"][0];
    EXPECT_EQ(h["fullName"], "World.Hero");
    EXPECT_EQ(h["active"], false);
    EXPECT_EQ(h["activeInHierarchy"], false);
    EXPECT_EQ(h["layer"], 5);
    // Turned 90 degrees about y and scaled 2: local +z lands on world +x, twice as far.
    EXPECT_EQ(h["position"], Json::array({12, 0, 0}));
    EXPECT_EQ(h["rotation"], Json::array({0, 90, 0}));
    EXPECT_EQ(h["scale"], Json::array({2, 2, 2}));
    EXPECT_EQ(h["components"], Json::array({"Tech.Velmo.Host.Camera"}));
    EXPECT_EQ(doc["scenes"][1]["name"], "DontDestroyOnLoad");
    // The JSON comparison is exact, so the tiny negative angle has to come out as 0, not as 360 or
    // 359.99999.
    EXPECT_EQ(doc["scenes"][1]["nodes"][0]["rotation"], Json::array({0, 0, 0}));
}

TEST(SceneDump, WriteFileReplacesAtomicallyOrReportsWhy) {
    velmo::test::HostApp host;
    // The returned pointer is dropped on purpose: the scene itself keeps the node alive, and the
    // dump below still finds it.
    SceneNode::Create("A");
    const auto dir = std::filesystem::temp_directory_path() / ("velmo_dump_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "scene.json").string();
    std::string error;
    ASSERT_TRUE(SceneDump::WriteFile(*host.app, path, error)) << error;
    // The second write meets an existing scene.json, so replacing a file is covered as well as
    // creating one.
    ASSERT_TRUE(SceneDump::WriteFile(*host.app, path, error)) << error;
    EXPECT_EQ(Json::parse(std::ifstream(path))["scenes"][0]["nodes"][0]["name"], "A");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // Missing parent folders are not created; the call fails and puts the reason in error.
    EXPECT_FALSE(SceneDump::WriteFile(*host.app, (dir / "no/such/dir/x.json").string(), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

}  // namespace
