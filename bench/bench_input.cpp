// Input: routing one click through a canvas of 1,000 rectangle placements
// (message, world position, raycast, handler chain, handler) against the
// floor, a plain loop that tests the same 1,000 screen rectangles and calls
// the handler of the one hit; the same click after a placement moved (the
// raycast measures the canvas again). And the pre-frame beat with every
// recogniser and no input (no peer; ns per frame).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "host/core/Application.h"
#include "host/render/Camera.h"
#include "host/scene/Canvas.h"
#include "host/core/Clock.h"
#include "host/input/EventSystem.h"
#include "host/input/Input.h"
#include "host/render/Graphic.h"
#include "host/scene/Layers.h"
#include "host/scene/RectTransform.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/InputEvent/InputEventBus.h"
#include "velmo_stage/InputEvent/InputEventDispatcher.h"
#include "velmo_stage/InputEvent/InputEventManager.h"
#include "velmo_stage/InputEvent/Keyboard/EscapeEvent.h"
#include "velmo_stage/InputEvent/Mobile/DoubleClickEvent.h"
#include "velmo_stage/InputEvent/Mobile/DoublePointEvent.h"
#include "velmo_stage/InputEvent/Mobile/MultiPointActiveEvent.h"
#include "velmo_stage/InputEvent/Mobile/ScaleEvent.h"
#include "velmo_stage/InputEvent/Mobile/SinglePointEvent.h"
#include "velmo_stage/InputEvent/Mouse/ButtonEvent.h"
#include "velmo_stage/InputEvent/Mouse/ScrollEvent.h"

using namespace Tech::Velmo;
using namespace Tech::Velmo::Stage::InputEvent;

namespace {

// 1,000 rectangles in 40 columns make 25 rows, so the grid spans 1000 by 625 units and fits the
// 1080 by 1920 screen. A side of 20 in a cell of 25 leaves a gap of 5, so no two rectangles
// overlap and a click hits at most one.
constexpr int Columns = 40;
constexpr int Rects = 1000;
constexpr float Cell = 25;
constexpr float Side = 20;
constexpr int Target = 517;

// Index to column and row, then to the middle of the square. For 517: column 517 % 40 = 37, row
// 517 / 40 = 12, giving (37 * 25 + 10, 12 * 25 + 10) = (935, 310).
Host::Vector2 centreOf(int i) {
    return {static_cast<float>(i % Columns) * Cell + Side / 2, static_cast<float>(i / Columns) * Cell + Side / 2};
}

struct Scene {
    Scene() {
        Host::ApplicationOptions o;
        o.Clock = std::make_shared<Host::ManualClock>();
        o.ScreenWidth = 1080;
        o.ScreenHeight = 1920;
        app = std::make_unique<Host::Application>(o);
        Host::SceneNode::Create("EventSystem")->AddComponent<Host::EventSystem>();
        auto cam = Host::SceneNode::Create("Main Camera");
        cam->SetTag(Host::Camera::MainCameraTag);
        // Half of 1080 by 1920, and the orthographic size below is half the height, so that world
        // units line up with screen pixels and centreOf can serve as both placement and click
        // point.
        cam->SetPosition({540, 960, -10});
        auto c = cam->AddComponent<Host::Camera>();
        c->SetOrthographic(true);
        c->SetOrthographicSize(960);
        const int ui = Host::Layers::NameToLayer("UI");
        auto canvas = Host::SceneNode::Create("Canvas");
        canvas->SetLayer(ui);
        canvas->AddComponent<Host::RectTransform>();
        canvas->AddComponent<Host::Canvas>();
        for (int i = 0; i < Rects; ++i) {
            auto n = Host::SceneNode::Create("Rect", canvas.get());
            n->SetLayer(ui);
            auto r = n->AddComponent<Host::RectTransform>();
            // With anchors and pivot all at zero, the anchored position is the rectangle's minimum
            // corner, hence the Side / 2 taken off the centre below. Rectangle 517 goes to (925,
            // 300).
            r->SetAnchorMin({0, 0});
            r->SetAnchorMax({0, 0});
            r->SetPivot({0, 0});
            r->SetSizeDelta({Side, Side});
            const Host::Vector2 c0 = centreOf(i);
            r->SetAnchoredPosition({c0.x - Side / 2, c0.y - Side / 2});
            n->AddComponent<Host::Graphic>();
            // Pushed in creation order, so nodes[i] is the rectangle around centreOf(i). The
            // handler below and the click point both rely on that.
            nodes.push_back(n);
        }
        InputEventBus::SetUp();
        auto h = nodes[Target]->AddComponent<InputEventHandler>();
        // The handler keeps this. Scene can be neither copied nor moved, because of its unique_ptr
        // member and declared destructor, so the pointer holds for the scene's lifetime.
        h->OnClick = [this](Msg::MsgData*) {
            ++clicks;
            return true;
        };
    }
    // The node references are dropped while the application still exists; the application goes
    // last.
    ~Scene() {
        nodes.clear();
        app.reset();
    }
    std::unique_ptr<Host::Application> app;
    std::vector<std::shared_ptr<Host::SceneNode>> nodes;
    long clicks = 0;
};

void RouteClickThrough1000Rects(benchmark::State& state) {
    Scene scene;
    const Host::Vector2 p = centreOf(Target);
    for (auto _ : state) InputEventDispatcher::onClick(p);
    // Exactly one handler call per pass is required. Without this check, a click that hit nothing
    // would show up as a very fast result.
    if (scene.clicks != static_cast<long>(state.iterations())) state.SkipWithError("the click missed its handler");
}

void RouteClickAfterAPlacementMoved(benchmark::State& state) {
    Scene scene;
    const Host::Vector2 p = centreOf(Target);
    float x = 0;
    for (auto _ : state) {
        // Flips between 1 and 0, so the position set below differs from the previous one on every
        // pass and no pass repeats an unchanged placement.
        x = x == 0 ? 1 : 0;
        // Rectangle 0 moves, not the target, so the click point stays the same and still has to
        // reach the handler on 517.
        scene.nodes[0]->SetLocalPosition({-530 + x, -950, 0});
        InputEventDispatcher::onClick(p);
    }
    if (scene.clicks != static_cast<long>(state.iterations())) state.SkipWithError("the click missed its handler");
}

// The floor: the same rectangles, already in screen pixels, tested one by one.
void PlainLoopOver1000Rects(benchmark::State& state) {
    struct Box {
        float minX, minY, maxX, maxY;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < Rects; ++i) {
        const Host::Vector2 c = centreOf(i);
        boxes.push_back({c.x - Side / 2, c.y - Side / 2, c.x + Side / 2, c.y + Side / 2});
    }
    std::vector<int> hits;
    // Allocated before timing starts; clear keeps the capacity, so the loop itself does not
    // allocate.
    hits.reserve(16);
    long clicks = 0;
    const Host::Vector2 p = centreOf(Target);
    for (auto _ : state) {
        hits.clear();
        // All 1,000 boxes are tested with no early exit, from the highest index down, so the front
        // of hits would be the highest index if boxes overlapped.
        for (int i = Rects - 1; i >= 0; --i) {
            const Box& b = boxes[static_cast<std::size_t>(i)];
            // Minimum edges are inside and maximum edges outside. Box 517 covers 925 up to but not
            // including 945 in x, and 300 to 320 in y, so (935, 310) hits it.
            if (p.x >= b.minX && p.x < b.maxX && p.y >= b.minY && p.y < b.maxY) hits.push_back(i);
        }
        if (!hits.empty() && hits.front() == Target) ++clicks;
        benchmark::DoNotOptimize(hits.data());
    }
    benchmark::DoNotOptimize(clicks);
}

void PreFrameBeatAllRecognisersNoInput(benchmark::State& state) {
    Host::ApplicationOptions o;
    o.Clock = std::make_shared<Host::ManualClock>();
    Host::Application app(o);
    // Declared after app, so it is destroyed first, while the application is still there.
    InputEventManager m;
    m.GetOrNewEvent<Mouse::LeftButtonEvent>();
    m.GetOrNewEvent<Mouse::ScrollEvent>();
    m.GetOrNewEvent<Mouse::RightButtonEvent>();
    m.GetOrNewEvent<Mouse::MiddleButtonEvent>();
    m.GetOrNewEvent<Mobile::SinglePointEvent>();
    m.GetOrNewEvent<Mobile::ScaleEvent>();
    m.GetOrNewEvent<Mobile::DoubleClickEvent>();
    m.GetOrNewEvent<Mobile::DoublePointEvent>();
    m.GetOrNewEvent<Mobile::MultiPointActiveEvent>();
    m.GetOrNewEvent<Keyboard::EscapeEvent>();
    for (auto _ : state) Stage::Core::VelmoEngine::BEAT_BY_PRE_FRAME();
    // Taken from the manager itself, so the report shows how many recognisers it really holds.
    state.counters["recognisers"] = static_cast<double>(m.events.size());
}

// Replaying a script of 200,000 moves, one per frame, through the host's
// input queue: in file order against frames shuffled through the file (the
// same work; the two should cost about the same per event).
void ReplayScript(benchmark::State& state, bool shuffled) {
    constexpr std::uint64_t n = 200000;
    Host::ApplicationOptions o;
    o.Clock = std::make_shared<Host::ManualClock>();
    Host::Application app(o);
    for (auto _ : state) {
        // Filling the queue is inside the timed loop, so the result covers both inserting the
        // events and replaying them.
        for (std::uint64_t i = 0; i < n; ++i) {
            Host::InjectedInput in;
            in.kind = Host::InjectedInput::Kind::MouseMove;
            // 7919 shares no factor with 200,000, so the product modulo n visits every frame from
            // 1 to n exactly once: i = 0 gives 1, i = 1 gives 7920, i = 26 gives 205,894 % 200,000
            // + 1 = 5895. Both variants therefore inject the same set of events.
            in.frame = shuffled ? (i * 7919) % n + 1 : i + 1;
            in.position = Host::Vector2{static_cast<float>(*in.frame), 0};
            Host::Input::InjectInput(in);
        }
        // Frames start at 1 to match the injected numbers, and the time passed in advances by 1/30
        // second per frame.
        for (std::uint64_t f = 1; f <= n; ++f) Host::Input::OnFrameStart(f, static_cast<double>(f) / 30);
        benchmark::DoNotOptimize(Host::Input::MousePosition());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
void ReplaySortedScript200k(benchmark::State& state) { ReplayScript(state, false); }
void ReplayShuffledScript200k(benchmark::State& state) { ReplayScript(state, true); }

}  // namespace

// One pass handles 200,000 events, so milliseconds are the readable unit here; the others keep the
// default nanoseconds.
BENCHMARK(ReplaySortedScript200k)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayShuffledScript200k)->Unit(benchmark::kMillisecond);
BENCHMARK(RouteClickThrough1000Rects);
BENCHMARK(PlainLoopOver1000Rects);
BENCHMARK(RouteClickAfterAPlacementMoved);
BENCHMARK(PreFrameBeatAllRecognisersNoInput);

BENCHMARK_MAIN();
