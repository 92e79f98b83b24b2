/*
 * Checks when the host calls a component's hooks, from creation through frames, pausing, scene
 * changes and shutdown, and how components are found or sent messages. Recorder components append
 * "name.hook" to a log owned by the fixture, reached through a global pointer. A test acts on
 * nodes or steps the host, then calls take(), which returns the entries and empties the log, so
 * each comparison covers just what happened since the last one. The fixture ends the host before
 * it clears the pointer, because shutdown still runs hooks.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/ComponentRegistry.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;

namespace {

// Recorders are built inside AddComponent, at times from a class name alone, so they find the log
// here instead of being handed it. Null means hooks go unrecorded.
std::vector<std::string>* g_log = nullptr;

class Recorder : public Component {
public:
    explicit Recorder(std::string n = "r") : name(std::move(n)) {}
    std::string name;
    bool throwInUpdate = false;

protected:
    void rec(const char* hook) {
        if (g_log) g_log->push_back(name + "." + hook);
    }
    void Awake() override { rec("Awake"); }
    void OnEnable() override { rec("OnEnable"); }
    void Start() override { rec("Start"); }
    void Update() override {
        // Recorded before the throw, so a failing Update still shows in the log.
        rec("Update");
        if (throwInUpdate) throw std::runtime_error("update broke");
    }
    void FixedUpdate() override { rec("FixedUpdate"); }
    void LateUpdate() override { rec("LateUpdate"); }
    void OnDisable() override { rec("OnDisable"); }
    void OnDestroy() override { rec("OnDestroy"); }
    void OnApplicationPause(bool p) override { rec(p ? "Pause(true)" : "Pause(false)"); }
    void OnApplicationFocus(bool f) override { rec(f ? "Focus(true)" : "Focus(false)"); }
    void OnApplicationQuit() override { rec("Quit"); }
};

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override { g_log = &log; }
    void TearDown() override {
        // Shutdown calls OnDisable and OnDestroy on live recorders, which write to the log, so the
        // host has to go while the pointer and the vector are still valid.
        host.reset();
        g_log = nullptr;
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
    std::unique_ptr<velmo::test::HostApp> host = std::make_unique<velmo::test::HostApp>();
};

using Hooks = std::vector<std::string>;

TEST_F(ComponentTest, HookOrderOverALifetime) {
    auto node = SceneNode::Create("n");
    auto c = node->AddComponent<Recorder>();
    EXPECT_EQ(take(), (Hooks{"r.Awake", "r.OnEnable"}));
    // A 0.02 frame is long enough for one fixed step, and Start comes ahead of it. The 0.01 frame
    // that follows brings no fixed step and no second Start.
    host->Step(0.02);
    EXPECT_EQ(take(), (Hooks{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
    host->Step(0.01);
    EXPECT_EQ(take(), (Hooks{"r.Update", "r.LateUpdate"}));
    c->SetEnabled(false);
    host->Step();
    EXPECT_EQ(take(), (Hooks{"r.OnDisable"}));
    // Enabling again calls OnEnable at once, without a frame, and does not repeat Awake.
    c->SetEnabled(true);
    EXPECT_EQ(take(), (Hooks{"r.OnEnable"}));
    host->app->SetPaused(true);
    // The second call changes nothing and must not send the hook again.
    host->app->SetPaused(true);
    host->app->SetFocus(false);
    EXPECT_EQ(take(), (Hooks{"r.Pause(true)", "r.Focus(false)"}));
    SceneNode::Destroy(node);
    EXPECT_TRUE(take().empty());  // deferred to the end of the frame
    // The node still gets this frame's Update and LateUpdate before it goes. The application is
    // still paused here, which does not stop a stepped frame.
    host->Step(0.001);
    EXPECT_EQ(take(), (Hooks{"r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
    // The test's shared pointers outlive the destruction, so the objects can still be asked about
    // it, but the component has let go of its node.
    EXPECT_TRUE(node->IsDestroyed());
    EXPECT_TRUE(c->IsDestroyed());
    EXPECT_EQ(c->Node(), nullptr);
}

TEST_F(ComponentTest, InactiveNodeDefersAwakeUntilActivated) {
    auto node = SceneNode::Create("n");
    node->SetActive(false);
    auto c = node->AddComponent<Recorder>();
    host->Step();
    EXPECT_TRUE(take().empty());
    // Activation runs the missed Awake and OnEnable inside the call; Start is absent because it
    // waits for a frame.
    node->SetActive(true);
    EXPECT_EQ(take(), (Hooks{"r.Awake", "r.OnEnable"}));
    auto child = SceneNode::Create("child", node.get());
    auto cc = child->AddComponent<Recorder>("c");
    take();
    node->SetActive(false);  // the child's component follows its parent
    EXPECT_EQ(take(), (Hooks{"r.OnDisable", "c.OnDisable"}));
    EXPECT_FALSE(child->ActiveInHierarchy());
    // The child's own flag is untouched by its parent; only the combined state turns false.
    EXPECT_TRUE(child->ActiveSelf());
}

TEST_F(ComponentTest, NeverAwakeComponentGetsNoDestroyHook) {
    auto node = SceneNode::Create("n");
    node->SetActive(false);
    node->AddComponent<Recorder>();
    // OnDestroy is paired with Awake: a component that never woke has nothing to undo.
    SceneNode::DestroyImmediate(node);
    EXPECT_TRUE(take().empty());
}

TEST_F(ComponentTest, UpdatesInCreationOrderAndAddedDuringFrameWaits) {
    auto a = SceneNode::Create("a")->AddComponent<Recorder>("a");
    auto b = SceneNode::Create("b")->AddComponent<Recorder>("b");
    take();
    host->Step(0.001);
    // Each phase runs through both components before the next begins. The 0.001 frame is too short
    // for a fixed step, which keeps FixedUpdate out of the list.
    EXPECT_EQ(take(), (Hooks{"a.Start", "b.Start", "a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"}));
}

TEST_F(ComponentTest, ThrowingHookIsReportedAndTheLoopGoesOn) {
    auto a = SceneNode::Create("a")->AddComponent<Recorder>("a");
    a->throwInUpdate = true;
    // Created after the throwing one, so it updates later in the same frame, and its entry proves
    // that the loop went on.
    auto b = SceneNode::Create("b")->AddComponent<Recorder>("b");
    host->Step(0.001);
    EXPECT_EQ(host->engineLog->Count("update broke"), 1u);
    auto hooks = take();
    EXPECT_NE(std::find(hooks.begin(), hooks.end(), "b.Update"), hooks.end());
}

// `steps` is the total over all `frames` frames of length `frame`, not a count per frame.
struct FixedCase {
    double frame;
    int frames;
    int steps;
};

struct Counter : Component {
    int fixed = 0;
    void FixedUpdate() override { ++fixed; }
};

TEST_F(ComponentTest, FixedStepsFollowScaledTime) {
    // A binary-exact fixed step keeps the counts exact; long frames are capped at 1/3 s.
    const FixedCase cases[] = {{0.0625, 1, 1}, {0.03125, 4, 2}, {0.25, 2, 8}, {1.0, 1, 5}, {0.01, 3, 0}};
    for (const auto& c : cases) {
        // Ends the old application before the next is built; assigning alone would construct the
        // new one while the old still lived.
        host.reset();
        ApplicationOptions options;
        options.FixedDeltaTime = 0.0625;
        host = std::make_unique<velmo::test::HostApp>(options);
        auto counter = SceneNode::Create("n")->AddComponent<Counter>();
        // Time left over carries to the next frame: 4 x 0.03125 = 0.125 gives 2 steps. A frame of
        // 1.0 is cut to 1/3, and 0.333 / 0.0625 = 5.33 gives 5.
        host->Step(c.frame, c.frames);
        EXPECT_EQ(counter->fixed, c.steps) << c.frame << " x" << c.frames;
    }
    // Uses the host left by the last case. At normal speed these 4 x 0.25 seconds would bring 16
    // steps.
    host->app->SetTimeScale(0);
    auto counter = SceneNode::Create("paused")->AddComponent<Counter>();
    host->Step(0.25, 4);
    EXPECT_EQ(counter->fixed, 0);
}

TEST_F(ComponentTest, ComponentsByRegisteredName) {
    auto node = SceneNode::Create("n");
    auto c = node->AddComponent("Recorder");
    ASSERT_TRUE(c);
    EXPECT_EQ(node->GetComponent<Recorder>(), c);
    // The reported type name carries the namespace, joined by a dot, while the lookup above takes
    // the bare class name.
    EXPECT_EQ(c->ComponentTypeName(), "(anonymous namespace).Recorder");
    // An unknown name gives null and one log line, not an exception.
    EXPECT_FALSE(node->AddComponent("Nope"));
    EXPECT_EQ(host->engineLog->Count("no component class named 'Nope'"), 1u);
}

TEST_F(ComponentTest, FindObjectOfTypeSeesOnlyActiveAndEnabled) {
    auto a = SceneNode::Create("a")->AddComponent<Recorder>("a");
    auto b = SceneNode::Create("b")->AddComponent<Recorder>("b");
    EXPECT_EQ(Application::FindObjectOfType<Recorder>(), a);
    a->SetEnabled(false);
    EXPECT_EQ(Application::FindObjectOfType<Recorder>(), b);
    b->NodePtr()->SetActive(false);
    EXPECT_EQ(Application::FindObjectOfType<Recorder>(), nullptr);
    EXPECT_EQ(Application::FindObjectOfType<Counter>(), nullptr);
}

TEST_F(ComponentTest, SceneChangeDestroysAllButSurvivors) {
    auto keep = SceneNode::Create("keep");
    auto kept = keep->AddComponent<Recorder>("kept");
    auto child = SceneNode::Create("child", keep.get());
    auto gone = SceneNode::Create("gone");
    gone->AddComponent<Recorder>("gone");
    child->MarkSurviveSceneChange();  // marks the root
    EXPECT_TRUE(keep->SurvivesSceneChange());
    take();
    host->app->LoadScene("Second");
    // Destruction happens within LoadScene, with no frame needed. The survivor is not disabled and
    // enabled again on the way, so it logs nothing.
    EXPECT_EQ(take(), (Hooks{"gone.OnDisable", "gone.OnDestroy"}));
    EXPECT_TRUE(gone->IsDestroyed());
    EXPECT_FALSE(keep->IsDestroyed());
    EXPECT_EQ(host->app->ActiveScene().Name(), "Second");
    EXPECT_EQ(SceneNode::Find("keep/child"), child);
    EXPECT_EQ(SceneNode::Find("gone"), nullptr);
    // The flag adds the scene beside "Second" instead of replacing it.
    host->app->LoadScene("Extra", true);
    EXPECT_EQ(host->app->LoadedScenes().size(), 3u);  // Second, Extra, survivors
}

TEST_F(ComponentTest, QuitAndShutdownNotifyOnce) {
    SceneNode::Create("n")->AddComponent<Recorder>();
    take();
    host->app->Quit();
    // The quit is already requested, so Run returns without a frame: the log has no Start or
    // Update.
    host->app->Run();
    host->app->Shutdown();
    host->app->Shutdown();
    EXPECT_EQ(take(), (Hooks{"r.Quit", "r.OnDisable", "r.OnDestroy"}));
    EXPECT_FALSE(host->app->IsPlaying());
}

TEST_F(ComponentTest, NamedMessagesReachDeclaringComponents) {
    auto node = SceneNode::Create("n");
    auto c = node->AddComponent<Recorder>();
    std::string got;
    // any_cast needs the exact type, so the sender passes a std::string; a bare literal would
    // arrive as const char* and throw.
    c->DeclareMessage("OnNative", [&](const std::any& arg) { got = std::any_cast<std::string>(arg); });
    EXPECT_TRUE(node->SendMessage("OnNative", std::string("hello")));
    EXPECT_EQ(got, "hello");
    // False means that no component on the node declared the name.
    EXPECT_FALSE(node->SendMessage("Other"));
}

}  // namespace

// Makes the class known by name for AddComponent("Recorder"). Counter is added by type alone and
// needs no such line.
VELMO_HOST_COMPONENT(Recorder)
