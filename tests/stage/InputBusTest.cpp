// Routing of input messages to handlers on the scene: what is hit, which
// handler takes the event, and what the bus holds afterwards.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/render/Camera.h"
#include "host/scene/Canvas.h"
#include "host/scene/Collider2D.h"
#include "host/input/EventSystem.h"
#include "host/render/Graphic.h"
#include "host/scene/Layers.h"
#include "host/scene/RectTransform.h"
#include "host/scene/SortingLayers.h"
#include "host/render/SpriteRenderer.h"
#include "tests/stage/InputFixture.h"
#include "velmo_lite/Msg/MsgBus.h"
#include "velmo_stage/InputEvent/InputEventBus.h"
#include "velmo_stage/InputEvent/InputEventDispatcher.h"
#include "velmo_stage/InputEvent/InputEventHandler.h"

using namespace Tech::Velmo;
using namespace Tech::Velmo::Stage::InputEvent;
using Host::SceneNode;
using Host::Vector2;
using D = InputEventDispatcher;

namespace {

// Builds small scenes of screen elements and boxed world objects, sends them input and compares
// the text that the callbacks wrote. SetUp makes the camera, event system and canvas, and ui(),
// world() and handler() fill the scene from there. Handlers append to the harness's events list,
// which Take() joins and empties, so a comparison covers just what happened since the previous
// Take(). Many tests call the dispatcher directly with screen points, while the tap and mouse
// tests inject raw input and step frames so that the recognisers run too. The bus keeps its
// targets, limiter and active flag in static state, so steps within a test depend on the ones
// before.
class InputBusTest : public ::testing::Test, public velmo::test::InputHarness {
protected:
    void SetUp() override {
        app->SetScreenSize(1080, 1920);
        // An orthographic main camera that shows one world unit per pixel, origin at the lower-left corner.
        auto cam = SceneNode::Create("Main Camera");
        cam->SetTag(Host::Camera::MainCameraTag);
        cam->SetPosition({540, 960, -10});
        // The orthographic size is half the view height: 960 covers 1920 units on a 1920-pixel
        // screen. With the camera centred at (540, 960), the view starts at (0, 0), so tests can
        // use the same numbers for screen and world points.
        auto c = cam->AddComponent<Host::Camera>();
        c->SetOrthographic(true);
        c->SetOrthographicSize(960);
        SceneNode::Create("EventSystem")->AddComponent<Host::EventSystem>();
        canvas = SceneNode::Create("Canvas");
        canvas->SetLayer(uiLayer());
        canvas->AddComponent<Host::RectTransform>();
        canvas->AddComponent<Host::Canvas>();
        InputEventBus::SetUp();
        // Writes a different entry when the message comes with a record, so a test that expects
        // plain "NoFunctionUI" also checks that the pointer was null.
        D::Msg().AddListener(D::MSG_ClickNoFunctionUI, Msg::MsgListener([this](Msg::MsgData* m) {
                                 events.push_back(m ? "NoFunctionUI(record)" : "NoFunctionUI");
                             }));
    }

    static int uiLayer() { return Host::Layers::NameToLayer("UI"); }

    // A user-interface element at (x, y) with size (w, h), lower-left corner anchored to its parent's.
    std::shared_ptr<SceneNode> ui(const std::string& name, SceneNode* parent, float x, float y, float w, float h, bool graphic = true) {
        // A null parent means the canvas, which makes the element a top-level one; siblings made
        // later are drawn in front.
        auto n = SceneNode::Create(name, parent ? parent : canvas.get());
        n->SetLayer(uiLayer());
        auto r = n->AddComponent<Host::RectTransform>();
        // With both anchors and the pivot at zero, the size delta is the full size and the
        // position is the lower-left corner. An element at (100, 100) sized (200, 80) covers x 100
        // to 300 and y 100 to 180.
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({0, 0});
        r->SetPivot({0, 0});
        r->SetSizeDelta({w, h});
        r->SetAnchoredPosition({x, y});
        if (graphic) n->AddComponent<Host::Graphic>();
        return n;
    }

    // A world object with a box of (w, h) centred at (x, y).
    std::shared_ptr<SceneNode> world(const std::string& name, float x, float y, float w, float h, int sortingLayer = 0) {
        auto n = SceneNode::Create(name);
        n->SetPosition({x, y, 0});
        auto box = n->AddComponent<Host::BoxCollider2D>();
        box->SetSize({w, h});
        box->SetSortingLayerValue(sortingLayer);
        return n;
    }

    // A handler whose callbacks write "<name>.<Event>" and take the event when `takes`.
    std::shared_ptr<InputEventHandler> handler(SceneNode& node, const std::string& name, bool takes = true) {
        auto h = node.AddComponent<InputEventHandler>();
        // Builds one callback per event name. The entry is written before the answer is returned,
        // so a handler that declines still shows up in the timeline. The name is kept as a bare
        // pointer, which works because the callers pass string literals.
        auto taker = [this, name, takes](const char* what) {
            return InputEventHandler::Taker([this, name, takes, what](Msg::MsgData*) {
                events.push_back(name + "." + what);
                return takes;
            });
        };
        // Followers return nothing and so cannot decline: they are told about a press or drag
        // whose target has already been chosen.
        auto follower = [this, name](const char* what) {
            return InputEventHandler::Follower([this, name, what](Msg::MsgData*) { events.push_back(name + "." + what); });
        };
        h->OnClick = taker("Click");
        h->OnPointDown = taker("PointDown");
        h->OnDoubleClick = taker("DoubleClick");
        h->OnLongPress = taker("LongPress");
        h->OnDragStart = taker("DragStart");
        h->OnPointMove = follower("PointMove");
        h->OnPointUp = follower("PointUp");
        h->OnDrag = follower("Drag");
        h->OnDragEnd = follower("DragEnd");
        return h;
    }

    std::shared_ptr<SceneNode> canvas;
};

// The button covers x 100 to 300 and the thing's box x -50 to 350, so (150, 140) lies on both,
// (320, 140) on the thing alone and (900, 1800) on neither.
TEST_F(InputBusTest, UserInterfaceInFrontOfTheWorld) {
    auto button = ui("Button", nullptr, 100, 100, 200, 80);
    handler(*button, "button");
    auto thing = world("Thing", 150, 140, 400, 400);
    handler(*thing, "thing");

    D::onClick({150, 140});
    EXPECT_EQ(Take(), "button.Click");
    EXPECT_TRUE(InputEventBus::IsTouchOnUI());
    EXPECT_TRUE(InputEventBus::IsTouchOnAny());

    D::onClick({320, 140});  // beside the button, still on the thing
    EXPECT_EQ(Take(), "thing.Click");
    EXPECT_FALSE(InputEventBus::IsTouchOnUI());

    D::onClick({900, 1800});
    EXPECT_EQ(Take(), "");
    EXPECT_FALSE(InputEventBus::IsTouchOnAny());
}

// The label has no handler of its own, so the event climbs to the panel. The panel declines, yet
// the hit on the user interface is enough to keep the event from the thing behind it.
TEST_F(InputBusTest, AUserInterfaceChainWithoutTheHandlerStillBlocksTheWorld) {
    auto panel = ui("Panel", nullptr, 0, 0, 500, 500);
    handler(*panel, "panel", false);  // declines everything
    ui("Label", panel.get(), 100, 100, 200, 80);
    auto thing = world("Thing", 150, 140, 400, 400);
    handler(*thing, "thing");

    D::onPointDown({150, 140});
    EXPECT_EQ(Take(), "panel.PointDown");
    // A press that was declined leaves no target, although the touch still counts as being on the
    // user interface.
    EXPECT_EQ(InputEventBus::PointTarget(), nullptr);
    EXPECT_TRUE(InputEventBus::IsTouchOnUI());

    // A declined click is followed by the NoFunctionUI message; the declined press above sent
    // none.
    D::onClick({150, 140});
    EXPECT_EQ(Take(), "panel.Click NoFunctionUI") << "sent without a record";

    // Hiding the panel hides its label with it, so nothing on the canvas is hit at this point and
    // the click passes to the world.
    panel->SetActive(false);
    D::onClick({150, 140});
    EXPECT_EQ(Take(), "thing.Click");
    world("Empty", 900, 900, 10, 10);
    D::onClick({900, 900});
    EXPECT_EQ(Take(), "") << "no handler in empty world space, and no NoFunctionUI";
}

// Front covers 50 to 150 on both axes and Back 0 to 400, so (60, 60) is on both. They are
// siblings, so when Front declines, the climb through its parents never meets Back. At (300, 300)
// only Back is hit.
TEST_F(InputBusTest, OnlyTheFrontUserInterfaceHitIsTried) {
    auto back = ui("Back", nullptr, 0, 0, 400, 400);
    handler(*back, "back");
    auto front = ui("Front", nullptr, 50, 50, 100, 100);  // later sibling: drawn over Back
    handler(*front, "front", false);
    D::onClick({60, 60});
    EXPECT_EQ(Take(), "front.Click NoFunctionUI");
    D::onClick({300, 300});
    EXPECT_EQ(Take(), "back.Click");
}

TEST_F(InputBusTest, BoundObjectsLimitersAndThrowingHandlers) {
    auto panel = ui("Panel", nullptr, 0, 0, 500, 500);
    auto panelHandler = handler(*panel, "panel");
    auto button = ui("Button", panel.get(), 100, 100, 200, 80);
    auto buttonHandler = handler(*button, "button");
    auto other = SceneNode::Create("Other");
    auto bound = handler(*other, "bound");

    // The other node has neither a rectangle nor a collider, so no point can hit it; its handler
    // is reached solely through this binding, which stands in for the button's own handler.
    buttonHandler->BoundObject = bound;
    D::onPointDown({150, 140});
    EXPECT_EQ(Take(), "bound.PointDown");
    EXPECT_EQ(InputEventBus::PointTarget(), bound);
    // Move and release go to the handler that took the press, here the bound one, and the release
    // then clears the target.
    D::onPointMove({151, 140});
    D::onPointUp({151, 140});
    EXPECT_EQ(Take(), "bound.PointMove bound.PointUp");
    EXPECT_EQ(InputEventBus::PointTarget(), nullptr);
    // Without this the clicks below would still be sent to the bound handler instead of the
    // button's.
    buttonHandler->BoundObject.reset();

    // The limiter rejects the button's node: the parent is still tried.
    InputEventBus::ClickLimiter = [&](SceneNode* n) { return n != button.get(); };
    D::onClick({150, 140});
    EXPECT_EQ(Take(), "panel.Click");
    // The limiter is static and refers to a local of this test, so it is emptied before the button
    // is meant to receive clicks again.
    InputEventBus::ClickLimiter = {};

    // An exception counts as taking the event: it is logged once, and the panel, which would have
    // accepted the click, hears nothing.
    buttonHandler->OnClick = [](Msg::MsgData*) -> bool { throw std::runtime_error("boom"); };
    D::onClick({150, 140});
    EXPECT_EQ(Take(), "") << "the throwing handler took the click; its parent is not tried";
    EXPECT_EQ(log.Count("On click event error : boom"), 1u);

    buttonHandler->OnDragStart = [](Msg::MsgData*) -> bool { throw std::runtime_error("bad drag"); };
    // A drag start that throws still makes its handler the drag target, so the later drag end is
    // delivered to it.
    D::onDragStart({150, 140}, {20, 0});
    EXPECT_EQ(InputEventBus::DragTarget(), buttonHandler);
    EXPECT_EQ(log.Count("On drag start event error : bad drag"), 1u);
    buttonHandler->OnDragEnd = [](Msg::MsgData*) { throw std::runtime_error("bad end"); };
    // The target is cleared even though the drag end callback throws; otherwise the bus would stay
    // stuck in a drag.
    D::onDragEnd({150, 140});
    EXPECT_EQ(log.Count("On drag end event error : bad end"), 1u);
    EXPECT_EQ(InputEventBus::DragTarget(), nullptr);
}

// Low covers x 50 to 150 and High x 70 to 170, so (110, 100) is inside both boxes and their
// layers, 1 and 5, set the order. Unlike on the canvas, a world object that declines lets the next
// hit behind it be tried.
TEST_F(InputBusTest, WorldHitsGoByTheirSortingLayer) {
    auto low = world("Low", 100, 100, 100, 100, 1);
    auto lowHandler = handler(*low, "low");
    auto high = world("High", 120, 100, 100, 100, 5);
    auto highHandler = handler(*high, "high", false);
    D::onClick({110, 100});
    EXPECT_EQ(Take(), "high.Click low.Click") << "the higher layer first; it declines, the lower one takes it";
    highHandler->OnClick = [this](Msg::MsgData*) {
        events.push_back("high.Click");
        return true;
    };
    D::onClick({110, 100});
    EXPECT_EQ(Take(), "high.Click");

    // A sprite renderer's sorting layer decides over the collider's own value.
    Host::SortingLayers::Add("Front", 10);
    // Low's collider value is still 1, below High's 5, but the renderer's layer has value 10 and
    // puts Low first.
    low->AddComponent<Host::SpriteRenderer>()->SetSortingLayerName("Front");
    D::onClick({110, 100});
    EXPECT_EQ(Take(), "low.Click");
    // The layer table is shared by the whole process, so the added layer is taken out again before
    // other tests run.
    Host::SortingLayers::Reset();
}

// A covers x 0 to 100 and B x 200 to 300, so points at x 50 hit A and points at x 250 hit B.
TEST_F(InputBusTest, PressAndDragTargets) {
    auto a = ui("A", nullptr, 0, 0, 100, 100);
    auto ha = handler(*a, "a");
    auto b = ui("B", nullptr, 200, 0, 100, 100);
    auto hb = handler(*b, "b");

    D::onLongPress({50, 50});
    EXPECT_EQ(Take(), "") << "no long press without a press target";
    D::onPointDown({50, 50});
    // The press on A only permits the long press; who receives it is decided by its own position,
    // which is on B. Neither the press target nor the last press message changes.
    D::onLongPress({250, 50});
    EXPECT_EQ(Take(), "a.PointDown b.LongPress") << "a fresh routing that keeps the press target";
    EXPECT_EQ(InputEventBus::PointTarget(), ha);
    EXPECT_EQ(InputEventBus::LastPointMsg().Name, D::MSG_PointDown);

    D::onPointDown({250, 50});
    EXPECT_EQ(Take(), "b.PointDown") << "a new press replaces the target without a release";
    // Setting a different target sends PointUp to the old one, B, and nothing to the new one.
    // Setting the same target again, as below, sends nothing.
    InputEventBus::PointTarget(ha);
    EXPECT_EQ(Take(), "b.PointUp") << "the setter releases the old target";
    InputEventBus::PointTarget(ha);
    EXPECT_EQ(Take(), "");

    D::onDragStart({50, 50}, {20, 0});
    D::onDragStart({250, 50}, {20, 0});
    EXPECT_EQ(Take(), "a.DragStart") << "a second drag start is ignored";
    EXPECT_EQ(InputEventBus::LastDragMsg().Name, D::MSG_DragStart);
    // The drag goes to the handler that took the drag start, which is still A because the second
    // start was ignored.
    D::onDrag({60, 50});
    EXPECT_EQ(Take(), "a.Drag");

    InputEventBus::Active(false);
    EXPECT_EQ(Take(), "") << "the targets are dropped without a release or a drag end";
    EXPECT_EQ(InputEventBus::DragTarget(), nullptr);
    EXPECT_EQ(InputEventBus::PointTarget(), nullptr);
    // While the bus is inactive, drags and clicks are dropped, even the click at (50, 50) that
    // lies on A.
    D::onDrag({70, 50});
    D::onDragEnd({70, 50});
    D::onClick({50, 50});
    EXPECT_EQ(Take(), "");
    InputEventBus::Active(true);
    // A fresh start is accepted because no drag target survived the pause; had A's drag still been
    // held, this one would be ignored.
    D::onDragStart({250, 50}, {0, 20});
    D::onDragEnd({250, 70});
    EXPECT_EQ(Take(), "b.DragStart b.DragEnd");
}

TEST_F(InputBusTest, MessagesCarryScreenAndWorldPositions) {
    std::vector<std::string> seen;
    // Four names are listened to but five messages arrive, since onScale and onScaleMobile both
    // send MSG_Scale. The null check is needed for Escape, which carries no record.
    for (auto name : {D::MSG_Click, D::MSG_DragStart, D::MSG_Scale, D::MSG_Escape})
        D::Msg().AddListener(name, Msg::MsgListener([&seen](Msg::MsgData* m) { seen.push_back(m ? m->ToString() : "null"); }));
    D::onClick({1, 2});
    D::onDragStart({3, 4}, {5, 6});
    D::onScale(1.5f);
    D::onScaleMobile(-2);
    D::onEscape();
    ASSERT_EQ(seen.size(), 5u);
    // Both positions show the same numbers because SetUp's camera maps pixel (1, 2) to world point
    // (1, 2).
    EXPECT_EQ(seen[0], "MsgData(Click@InputEventBus,scenePos=(1.00, 2.00),gamePos=(1.00, 2.00))");
    EXPECT_EQ(seen[1], "MsgData(DragStart@InputEventBus,scenePos=(3.00, 4.00),gamePos=(3.00, 4.00),offset=(5.00, 6.00))");
    EXPECT_EQ(seen[2], "MsgData(Scale@InputEventBus,value=1.5)");
    EXPECT_EQ(seen[3], "MsgData(Scale@InputEventBus,value=-2)");
    EXPECT_EQ(seen[4], "null");
}

// Clicks go out on the input dispatcher, not on the message bus: a module
// that listens on the bus hears nothing.
TEST_F(InputBusTest, ClickListenersBelongOnTheInputDispatcher) {
    std::vector<std::string> heard;
    Msg::MsgListener onBus([&heard](Msg::MsgData*) { heard.push_back("bus"); });
    Msg::MsgBus::AddListener(D::MSG_Click, onBus);
    // As the module author's guide shows it.
    Msg::MsgListener clickListener([&heard](Msg::MsgData* msg) {
        // The screen position is read from the record by its key and must be asked for as the
        // vector type it was stored as.
        auto pos = msg->GetData<Host::Vector2>(InputEventDispatcher::STR_ScenePos);
        heard.push_back("click at " + std::to_string(int(pos.x)) + "," + std::to_string(int(pos.y)));
    });
    InputEventDispatcher::Msg().AddListener(InputEventDispatcher::MSG_Click, clickListener);
    D::onClick({12, 34});
    // Removal is given the same listener object that was added. The click at (56, 78) then adds
    // nothing, so a single entry proves both the removal and the silence of the bus.
    InputEventDispatcher::Msg().RemoveListener(InputEventDispatcher::MSG_Click, clickListener);
    D::onClick({56, 78});
    Msg::MsgBus::RemoveListener(D::MSG_Click, onBus);
    EXPECT_EQ(heard, std::vector<std::string>{"click at 12,34"});
}

TEST_F(InputBusTest, ATapOnThePhoneReachesTheButtonThroughTheFrameBeat) {
    StartEngine();
    auto button = ui("Button", nullptr, 100, 100, 200, 80);
    handler(*button, "button");
    Step();  // the handler starts and brings up the input system
    Inject(Host::InjectedInput::Kind::TouchBegan, {150, 140});
    Step();
    // The touch ends in a later frame than it began and is given no position here, yet the release
    // and the click both reach the button.
    Host::InjectedInput up;
    up.kind = Host::InjectedInput::Kind::TouchEnded;
    Host::Input::InjectInput(up);
    Step();
    EXPECT_EQ(Take(), "button.PointDown button.PointUp button.Click");
}

}  // namespace

namespace {

// The names are compared as a whole list, so their order matters as well as their presence.
struct PlatformCase {
    Host::RuntimePlatform platform;
    std::vector<std::string> recognisers;
};

TEST(InputDispatcherSetUpTest, RecognisersFollowThePlatform) {
    const PlatformCase cases[] = {
        {Host::RuntimePlatform::Android, {"SinglePointEvent", "ScaleEvent", "DoubleClickEvent", "EscapeEvent"}},
        {Host::RuntimePlatform::IPhonePlayer, {"SinglePointEvent", "ScaleEvent", "DoubleClickEvent", "EscapeEvent"}},
        {Host::RuntimePlatform::WindowsPlayer, {"LeftButtonEvent", "ScrollEvent", "RightButtonEvent", "MiddleButtonEvent", "EscapeEvent"}},
        {Host::RuntimePlatform::Editor, {"LeftButtonEvent", "ScrollEvent", "RightButtonEvent", "MiddleButtonEvent", "EscapeEvent"}},
    };
    for (const auto& c : cases) {
        // A new harness per case runs the set-up for that platform, and its destructor shuts the
        // engine down before the next case starts.
        velmo::test::InputHarness h(c.platform);
        std::vector<std::string> names;
        // typeid on the dereferenced pointer gives the recogniser's actual class, whose registered
        // name is then looked up.
        for (const auto& e : D::IEM().events) names.push_back(Sys::TypeRegistry::Find(typeid(*e))->Name());
        EXPECT_EQ(names, c.recognisers) << Host::RuntimePlatformName(c.platform);
        EXPECT_TRUE(D::IEM().IsActive());
    }
}

TEST(InputDispatcherSetUpTest, AMouseClickOnTheDesktopReachesTheButton) {
    velmo::test::InputHarness h(Host::RuntimePlatform::WindowsPlayer);
    h.StartEngine();
    SceneNode::Create("EventSystem")->AddComponent<Host::EventSystem>();
    auto canvas = SceneNode::Create("Canvas");
    canvas->SetLayer(Host::Layers::NameToLayer("UI"));
    canvas->AddComponent<Host::RectTransform>();
    canvas->AddComponent<Host::Canvas>();
    auto button = SceneNode::Create("Button", canvas.get());
    button->SetLayer(Host::Layers::NameToLayer("UI"));
    auto r = button->AddComponent<Host::RectTransform>();
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({0, 0});
    r->SetPivot({0, 0});
    r->SetSizeDelta({200, 80});
    r->SetAnchoredPosition({100, 100});
    button->AddComponent<Host::Graphic>();
    int clicks = 0, editorDowns = 0;
    // Counts the click and takes it in one expression, as the raised counter is above zero.
    button->AddComponent<InputEventHandler>()->OnClick = [&](Msg::MsgData*) { return ++clicks > 0; };
    h.Step();
    D::Msg().AddListener(D::MSG_EditorPointDown, Msg::MsgListener([&](Msg::MsgData*) { ++editorDowns; }));
    h.Inject(Host::InjectedInput::Kind::MouseDown, {150, 140});
    h.Step();
    h.Inject(Host::InjectedInput::Kind::MouseUp, {150, 140});
    h.Step();
    // The last argument is the button number: 1 is the right button, while the calls above use the
    // default 0. This press raises editorDowns and leaves clicks at 1.
    h.Inject(Host::InjectedInput::Kind::MouseDown, {150, 140}, 1);
    h.Step();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(editorDowns, 1) << "the right button reports editor presses";
}

}  // namespace
