/*
 * Connects the platform's gesture recognisers to static entry points, each of which packs its
 * arguments into a message and sends it at once on the run's dispatcher. The first call of IEM or
 * Msg in a run creates the manager and the dispatcher together and wires the callbacks; later
 * calls find them ready. Gestures that carry just a position share sendPos, while drag start,
 * scale and escape send their own form of message because their data differs.
 */
#include "velmo_stage/InputEvent/InputEventDispatcher.h"

#include "host/render/Camera.h"
#include "velmo_lite/Msg/MsgData.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/InputEvent/Keyboard/EscapeEvent.h"
#include "velmo_stage/InputEvent/Mobile/DoubleClickEvent.h"
#include "velmo_stage/InputEvent/Mobile/ScaleEvent.h"
#include "velmo_stage/InputEvent/Mobile/SinglePointEvent.h"
#include "velmo_stage/InputEvent/Mouse/ButtonEvent.h"
#include "velmo_stage/InputEvent/Mouse/ScrollEvent.h"

namespace Tech::Velmo::Stage::InputEvent {

using Core::VelmoEngine;
using D = InputEventDispatcher;

namespace {

struct DispatcherState {
    std::unique_ptr<InputEventManager> iem;
    std::unique_ptr<Msg::MsgDispatcher> msg;
};

DispatcherState& raw() {
    return Core::EngineContext::State<DispatcherState>();
}

// Both objects are stored before the first recogniser is created, so a nested call to state()
// finds msg set and does not set up again.
void setUp(DispatcherState& s) {
    s.iem = std::make_unique<InputEventManager>();
    s.msg = std::make_unique<Msg::MsgDispatcher>();
    InputEventManager& iem = *s.iem;
    // The editor takes the mouse branch even where IsWin is false.
    if (VelmoEngine::IsWin() || VelmoEngine::InEditor()) {
        auto left = iem.GetOrNewEvent<Mouse::LeftButtonEvent>();
        left->OnPointDown = &D::onPointDown;
        left->OnPointMove = &D::onPointMove;
        left->OnPointUp = &D::onPointUp;
        left->OnDragStart = &D::onDragStart;
        left->OnDrag = &D::onDrag;
        left->OnDragEnd = &D::onDragEnd;
        left->OnClick = &D::onClick;
        left->OnDoubleClick = &D::onDoubleClick;
        left->OnLongPress = &D::onLongPress;
        iem.GetOrNewEvent<Mouse::ScrollEvent>()->OnScroll = &D::onScale;
        auto right = iem.GetOrNewEvent<Mouse::RightButtonEvent>();
        auto middle = iem.GetOrNewEvent<Mouse::MiddleButtonEvent>();
        // Both buttons feed the same three entry points and the messages name no button, so a
        // listener cannot tell right from middle. The casts give the list one element type; the
        // raw pointers stay valid because right and middle outlive the loop.
        for (Mouse::ButtonEvent* b : {static_cast<Mouse::ButtonEvent*>(right.get()), static_cast<Mouse::ButtonEvent*>(middle.get())}) {
            b->OnPointDown = &D::onEditorPointDown;
            b->OnPointMove = &D::onEditorPointMove;
            b->OnDrag = &D::onEditorDrag;
        }
    } else {
        auto single = iem.GetOrNewEvent<Mobile::SinglePointEvent>();
        single->OnPointDown = &D::onPointDown;
        single->OnPointMove = &D::onPointMove;
        single->OnPointUp = &D::onPointUp;
        single->OnDragStart = &D::onDragStart;
        single->OnDrag = &D::onDrag;
        single->OnDragEnd = &D::onDragEnd;
        single->OnClick = &D::onClick;
        single->OnLongPress = &D::onLongPress;
        iem.GetOrNewEvent<Mobile::ScaleEvent>()->OnScale = &D::onScaleMobile;
        // Touch uses a separate recogniser for the double click, whereas the left mouse button
        // reports it itself.
        iem.GetOrNewEvent<Mobile::DoubleClickEvent>()->OnDoubleClick = &D::onDoubleClick;
    }
    iem.GetOrNewEvent<Keyboard::EscapeEvent>()->OnEscape = &D::onEscape;
}

DispatcherState& state() {
    DispatcherState& s = raw();
    // A non-null msg doubles as the mark that setup has been started for this run.
    if (!s.msg) setUp(s);
    return s;
}

// The world position is worked out at send time, with the main camera as it stands then. Without a
// main camera, a point (120, 80) goes out unchanged as both scenePos and gamePos.
void sendPos(std::string_view name, Host::Vector2 pos) {
    Msg::MsgData msg{std::string(name)};
    msg.SetData(D::STR_ScenePos, pos);
    msg.SetData(D::STR_GamePos, D::ScreenToGame(pos));
    D::Msg().SendMsg(msg);
}

}  // namespace

InputEventManager& InputEventDispatcher::IEM() {
    return *state().iem;
}

Msg::MsgDispatcher& InputEventDispatcher::Msg() {
    return *state().msg;
}

Host::Vector2 InputEventDispatcher::ScreenToGame(Host::Vector2 pos) {
    auto cam = Host::Camera::Main();
    if (!cam) return pos;
    return Host::Vector2(cam->ScreenToWorldPoint(Host::Vector3(pos.x, pos.y, 0)));
}

void InputEventDispatcher::onPointDown(Host::Vector2 pos) { sendPos(MSG_PointDown, pos); }
void InputEventDispatcher::onPointMove(Host::Vector2 pos) { sendPos(MSG_PointMove, pos); }
void InputEventDispatcher::onPointUp(Host::Vector2 pos) { sendPos(MSG_PointUp, pos); }
void InputEventDispatcher::onDrag(Host::Vector2 pos) { sendPos(MSG_Drag, pos); }
void InputEventDispatcher::onDragEnd(Host::Vector2 pos) { sendPos(MSG_DragEnd, pos); }
void InputEventDispatcher::onClick(Host::Vector2 pos) { sendPos(MSG_Click, pos); }
void InputEventDispatcher::onDoubleClick(Host::Vector2 pos) { sendPos(MSG_DoubleClick, pos); }
void InputEventDispatcher::onLongPress(Host::Vector2 pos) { sendPos(MSG_LongPress, pos); }
void InputEventDispatcher::onEditorPointDown(Host::Vector2 pos) { sendPos(MSG_EditorPointDown, pos); }
void InputEventDispatcher::onEditorPointMove(Host::Vector2 pos) { sendPos(MSG_EditorPointMove, pos); }
void InputEventDispatcher::onEditorDrag(Host::Vector2 pos) { sendPos(MSG_EditorDrag, pos); }

// Carries the same two positions as sendPos plus the recogniser's offset, so it has to build the
// message itself.
void InputEventDispatcher::onDragStart(Host::Vector2 pos, Host::Vector2 offset) {
    Msg::MsgData msg{std::string(MSG_DragStart)};
    msg.SetData(STR_ScenePos, pos);
    msg.SetData(STR_GamePos, ScreenToGame(pos));
    msg.SetData("offset", offset);
    Msg().SendMsg(msg);
}

// Mouse scrolling and touch scaling both end here, so listeners handle one message; it holds a
// value but no position.
void InputEventDispatcher::onScale(float value) {
    Msg::MsgData msg{std::string(MSG_Scale)};
    msg.SetData("value", value);
    Msg().SendMsg(msg);
}

void InputEventDispatcher::onScaleMobile(float value) {
    onScale(value);
}

// Sent by name alone, with no data for a listener to read.
void InputEventDispatcher::onEscape() {
    Msg().SendMsg(MSG_Escape);
}

}  // namespace Tech::Velmo::Stage::InputEvent
