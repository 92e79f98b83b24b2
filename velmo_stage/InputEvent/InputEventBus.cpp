/*
 * Answers the dispatcher's messages by finding a handler under the pointer and calling it. Press,
 * click, double click, long press and drag start each run ExecuteInputEvent, which raycasts afresh
 * and climbs from a hit node until a handler takes the event. Moves and releases skip the raycast
 * and go to the handler remembered from the press or drag start. All state sits in one BusState
 * per run, and the target, flag and message accessors go through ready(), which attaches the
 * listeners first.
 */
#include "velmo_stage/InputEvent/InputEventBus.h"

#include <algorithm>
#include <vector>

#include "host/input/EventSystem.h"
#include "host/scene/Layers.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/InputEvent/InputEventDispatcher.h"
#include "velmo_stage/VelmoLiteExtension.h"

namespace Tech::Velmo::Stage::InputEvent {

using ::Tech::Velmo::Logger::Log;
using Msg::MsgData;
using D = InputEventDispatcher;

namespace {

struct BusState {
    bool setUp = false;
    bool active = true;
    bool touchOnUI = false;
    bool touchOnAny = false;
    std::shared_ptr<InputEventHandler> pointTarget;
    std::shared_ptr<InputEventHandler> dragTarget;
    // Copies, since the target setters replay them as a release or drag end after the original
    // message has gone out.
    MsgData lastPointMsg{std::string()};
    MsgData lastDragMsg{std::string()};
    // Raycast buffers, one per routing in progress (a handler may route again).
    std::vector<std::vector<Host::RaycastResult>> spare;
    InputEventBus::Limiter pointDownLimiter, clickLimiter, doubleClickLimiter, dragLimiter, longPressLimiter;
};

// The message listeners use this directly: by the time one of them runs, SetUp has already been
// through.
BusState& bus() {
    return Core::EngineContext::State<BusState>();
}

BusState& ready() {
    InputEventBus::SetUp();
    return bus();
}

// Looked up once per process and kept across runs, unlike BusState.
int uiLayer() {
    static const int layer = Host::Layers::NameToLayer("UI");
    return layer;
}

std::string what(const std::exception_ptr& ex) {
    return Sys::SafeCall::ErrorMessage(ex);
}

// The callback is a template argument so that each wrapper below is a plain function matching
// Executer. An unset callback declines, which lets the climb go on to the ancestors.
template <InputEventHandler::Taker InputEventHandler::*Field>
bool take(InputEventHandler& h, MsgData* data, const char* text) {
    const auto& cb = h.*Field;
    if (!cb) return false;
    try {
        return cb(data);
    } catch (...) {
        const auto ex = std::current_exception();
        Log::Error(std::string(text) + what(ex), ex);
        // A callback that throws counts as having taken the event, so the climb stops and no
        // ancestor reacts to the same input.
        return true;
    }
}

bool clickExecuter(InputEventHandler& h, MsgData* d) {
    return take<&InputEventHandler::OnClick>(h, d, "On click event error : ");
}
bool pointDownExecuter(InputEventHandler& h, MsgData* d) {
    return take<&InputEventHandler::OnPointDown>(h, d, "On point down event error : ");
}
bool doubleClickExecuter(InputEventHandler& h, MsgData* d) {
    return take<&InputEventHandler::OnDoubleClick>(h, d, "On double click event error : ");
}
bool longPressExecuter(InputEventHandler& h, MsgData* d) {
    return take<&InputEventHandler::OnLongPress>(h, d, "On long press event error : ");
}
bool dragStartExecuter(InputEventHandler& h, MsgData* d) {
    return take<&InputEventHandler::OnDragStart>(h, d, "On drag start event error : ");
}

// Followers have no say in routing, so an exception is just logged; with a null text the message
// is logged without a prefix.
void follow(const InputEventHandler::Follower& cb, MsgData* data, const char* text) {
    if (!cb) return;
    try {
        cb(data);
    } catch (...) {
        const auto ex = std::current_exception();
        if (text) Log::Error(std::string(text) + what(ex), ex);
        else Log::Error(what(ex), ex);
    }
}

// Up from the hit node to the root; the first handler that takes the event.
std::shared_ptr<InputEventHandler> walkChain(Host::SceneNode* node, MsgData* data, InputEventBus::Executer executer,
                                             const InputEventBus::Limiter& limiter) {
    for (Host::SceneNode* n = node; n; n = n->Parent()) {
        auto handler = n->GetComponent<InputEventHandler>();
        if (!handler) continue;
        // The bound handler replaces the found one for the limiter test, the call and the result,
        // so it is also what becomes the press or drag target. If it declines, the climb goes on
        // from the parent of n, not from the bound handler's own node. An expired binding leaves
        // the found handler in use.
        if (auto bound = handler->BoundObject.lock()) handler = std::move(bound);
        if (limiter && !limiter(handler->Node())) continue;
        if (executer(*handler, data)) return handler;
    }
    return nullptr;
}

void onPointDownMsg(MsgData* data) {
    BusState& s = bus();
    if (!s.active || !data) return;
    // Stored before routing, so LastPointMsg already holds this press while the handlers run, and
    // keeps it even if none takes it.
    s.lastPointMsg = *data;
    s.pointTarget = InputEventBus::ExecuteInputEvent(data, &pointDownExecuter, InputEventBus::PointDownLimiter);
}

void onPointMoveMsg(MsgData* data) {
    BusState& s = bus();
    if (!s.active || !s.pointTarget) return;
    // The local copy keeps the handler alive through the callback, which may itself change the
    // target.
    auto target = s.pointTarget;
    follow(target->OnPointMove, data, nullptr);
}

void onPointUpMsg(MsgData* data) {
    BusState& s = bus();
    if (!s.active || !s.pointTarget) return;
    auto target = s.pointTarget;
    follow(target->OnPointUp, data, "On point up event error : ");
    // Cleared after the callback, so PointTarget still names this handler when OnPointUp starts.
    s.pointTarget = nullptr;
}

void onClickMsg(MsgData* data) {
    BusState& s = bus();
    if (!s.active || !data) return;
    auto taken = InputEventBus::ExecuteInputEvent(data, &clickExecuter, InputEventBus::ClickLimiter);
    // The routing above has just refreshed touchOnUI. The extra message reports a click that hit a
    // UI element on whose chain no handler took it.
    if (!taken && s.touchOnUI) D::Msg().SendMsg(D::MSG_ClickNoFunctionUI);
}

void onDoubleClickMsg(MsgData* data) {
    if (!bus().active || !data) return;
    InputEventBus::ExecuteInputEvent(data, &doubleClickExecuter, InputEventBus::DoubleClickLimiter);
}

void onLongPressMsg(MsgData* data) {
    BusState& s = bus();
    // A long press counts only while some handler holds the press, yet it is routed by a new
    // raycast, so a different handler may take it.
    if (!s.active || !data || !s.pointTarget) return;
    InputEventBus::ExecuteInputEvent(data, &longPressExecuter, InputEventBus::LongPressLimiter);
}

void onDragStartMsg(MsgData* data) {
    BusState& s = bus();
    // A drag in progress blocks a second one until its end clears dragTarget.
    if (!s.active || !data || s.dragTarget) return;
    s.lastDragMsg = *data;
    // Goes through the setter: if a handler set a different drag target during the routing, that
    // one gets its drag end before it is replaced.
    InputEventBus::DragTarget(InputEventBus::ExecuteInputEvent(data, &dragStartExecuter, InputEventBus::DragLimiter));
}

void onDragMsg(MsgData* data) {
    BusState& s = bus();
    if (!s.active || !s.dragTarget) return;
    auto target = s.dragTarget;
    follow(target->OnDrag, data, "On drag event error : ");
}

void onDragEndMsg(MsgData* data) {
    BusState& s = bus();
    if (!s.active || !s.dragTarget) return;
    auto target = s.dragTarget;
    follow(target->OnDragEnd, data, "On drag end event error : ");
    s.dragTarget = nullptr;
}

}  // namespace

void InputEventBus::SetUp() {
    BusState& s = bus();
    if (s.setUp) return;
    // Set before the listeners are added, so a nested call returns at once and no message gets the
    // same listener twice.
    s.setUp = true;
    auto& msg = D::Msg();
    msg.AddListener(D::MSG_Click, Msg::MsgListener(&onClickMsg, "InputEventBus::onClick"));
    msg.AddListener(D::MSG_DoubleClick, Msg::MsgListener(&onDoubleClickMsg, "InputEventBus::onDoubleClick"));
    msg.AddListener(D::MSG_LongPress, Msg::MsgListener(&onLongPressMsg, "InputEventBus::onLongPress"));
    msg.AddListener(D::MSG_PointDown, Msg::MsgListener(&onPointDownMsg, "InputEventBus::onPointDown"));
    msg.AddListener(D::MSG_PointMove, Msg::MsgListener(&onPointMoveMsg, "InputEventBus::onPointMove"));
    msg.AddListener(D::MSG_PointUp, Msg::MsgListener(&onPointUpMsg, "InputEventBus::onPointUp"));
    msg.AddListener(D::MSG_DragStart, Msg::MsgListener(&onDragStartMsg, "InputEventBus::onDragStart"));
    msg.AddListener(D::MSG_Drag, Msg::MsgListener(&onDragMsg, "InputEventBus::onDrag"));
    msg.AddListener(D::MSG_DragEnd, Msg::MsgListener(&onDragEndMsg, "InputEventBus::onDragEnd"));
}

MsgData& InputEventBus::LastPointMsg() { return ready().lastPointMsg; }
MsgData& InputEventBus::LastDragMsg() { return ready().lastDragMsg; }
bool InputEventBus::Active() { return ready().active; }
bool InputEventBus::IsTouchOnUI() { return ready().touchOnUI; }
bool InputEventBus::IsTouchOnAny() { return ready().touchOnAny; }
std::shared_ptr<InputEventHandler> InputEventBus::PointTarget() { return ready().pointTarget; }
std::shared_ptr<InputEventHandler> InputEventBus::DragTarget() { return ready().dragTarget; }

void InputEventBus::Active(bool value) {
    BusState& s = ready();
    if (s.active == value) return;
    // The flag must change before Reset: the release functions return early while inactive, so the
    // targets are dropped without a callback. In the other order each would get a release.
    s.active = value;
    if (!value) Reset();
}

void InputEventBus::PointTarget(std::shared_ptr<InputEventHandler> value) {
    BusState& s = ready();
    if (s.pointTarget == value) return;
    // With A held and B passed in, A gets OnPointUp with the last press message, the target
    // becomes null, and then B is stored. While the bus is inactive the call does nothing and B
    // simply overwrites A.
    if (s.pointTarget) onPointUpMsg(&s.lastPointMsg);
    s.pointTarget = std::move(value);
}

void InputEventBus::DragTarget(std::shared_ptr<InputEventHandler> value) {
    BusState& s = ready();
    if (s.dragTarget == value) return;
    if (s.dragTarget) onDragEndMsg(&s.lastDragMsg);
    s.dragTarget = std::move(value);
}

// While the bus is active both holders get their closing callback, the press before the drag.
void InputEventBus::Reset() {
    PointTarget(nullptr);
    DragTarget(nullptr);
}

void InputEventBus::RegisterHandler(InputEventHandler*) {}

std::shared_ptr<InputEventHandler> InputEventBus::ExecuteInputEvent(MsgData* data, Executer executer, const Limiter& limiter) {
    BusState& s = ready();
    if (!data) return nullptr;
    const Host::Vector2 point = VelmoLiteExtension::GetVector2(*data, D::STR_ScenePos);

    // The buffer leaves the pool for the whole routing, so a nested call from a handler takes
    // another one or starts empty and cannot overwrite the hits being walked here.
    std::vector<Host::RaycastResult> hits;
    if (!s.spare.empty()) {
        hits = std::move(s.spare.back());
        s.spare.pop_back();
    }
    if (auto es = Host::EventSystem::Current()) es->RaycastAll(point, hits);
    else hits.clear();

    const int ui = uiLayer();
    // Both flags are set before any handler runs, so callbacks can read them. A hit without a node
    // still counts here, but is passed over below.
    s.touchOnAny = !hits.empty();
    const Host::RaycastResult* firstUI = nullptr;
    for (const auto& h : hits)
        if (h.node && h.node->Layer() == ui) {
            firstUI = &h;
            break;
        }
    s.touchOnUI = firstUI != nullptr;

    std::shared_ptr<InputEventHandler> taken;
    if (firstUI) {
        // Just this element's chain is tried: if it declines, neither other UI hits nor world
        // objects behind it get the event.
        taken = walkChain(firstUI->node.get(), data, executer, limiter);
    } else {
        // Higher sorting layers go first and ties keep the raycast order: hits A(0), B(2), C(2)
        // are tried as B, C, A.
        std::stable_sort(hits.begin(), hits.end(),
                         [](const Host::RaycastResult& a, const Host::RaycastResult& b) { return a.sortingLayer > b.sortingLayer; });
        for (const auto& h : hits) {
            if (!h.node) continue;
            taken = walkChain(h.node.get(), data, executer, limiter);
            if (taken) break;
        }
    }
    // Clearing lets go of the hits but keeps the capacity for the next routing.
    hits.clear();
    bus().spare.push_back(std::move(hits));
    return taken;
}

// The limiter getters use bus() rather than ready(), so setting a limiter does not by itself
// attach the listeners.
InputEventBus::Limiter& InputEventBus::PointDownOfRun::Get() { return bus().pointDownLimiter; }
InputEventBus::Limiter& InputEventBus::ClickOfRun::Get() { return bus().clickLimiter; }
InputEventBus::Limiter& InputEventBus::DoubleClickOfRun::Get() { return bus().doubleClickLimiter; }
InputEventBus::Limiter& InputEventBus::DragOfRun::Get() { return bus().dragLimiter; }
InputEventBus::Limiter& InputEventBus::LongPressOfRun::Get() { return bus().longPressLimiter; }

}  // namespace Tech::Velmo::Stage::InputEvent
