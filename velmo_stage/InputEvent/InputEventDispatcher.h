#pragma once
// Turns gestures into named messages on its own message dispatcher (Msg),
// with the screen position ("scenePos") and the matching world position
// ("gamePos"). First use sets up the recognisers for the platform: mouse and
// keyboard in desktop and editor builds, touch otherwise, and the escape key
// everywhere. Main thread only.

#include <memory>
#include <string_view>

#include "host/core/Vector2.h"
#include "velmo_lite/Msg/MsgDispatcher.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/InputEventManager.h"

namespace Tech::Velmo::Stage::InputEvent {

class VELMO_STAGE_API InputEventDispatcher {
public:
    InputEventDispatcher() = delete;

    static constexpr std::string_view MSG_PointDown = "PointDown@InputEventBus";
    static constexpr std::string_view MSG_PointMove = "PointMove@InputEventBus";
    static constexpr std::string_view MSG_PointUp = "PointUp@InputEventBus";
    static constexpr std::string_view MSG_DragStart = "DragStart@InputEventBus";
    static constexpr std::string_view MSG_Drag = "DragMove@InputEventBus";
    static constexpr std::string_view MSG_DragEnd = "DragEnd@InputEventBus";
    static constexpr std::string_view MSG_Click = "Click@InputEventBus";
    static constexpr std::string_view MSG_DoubleClick = "DoubleClick@InputEventBus";
    static constexpr std::string_view MSG_LongPress = "LongPress@InputEventBus";
    static constexpr std::string_view MSG_Scale = "Scale@InputEventBus";
    static constexpr std::string_view MSG_EditorPointDown = "EditorPointDown@InputEventBus";
    static constexpr std::string_view MSG_EditorPointMove = "EditorPointMove@InputEventBus";
    static constexpr std::string_view MSG_EditorDrag = "EditorDrag@InputEventBus";
    static constexpr std::string_view MSG_ClickNoFunctionUI = "ClickNoFunctionUI@InputEventBus";
    static constexpr std::string_view MSG_Escape = "Escape@InputEventBus";
    static constexpr std::string_view STR_ScenePos = "scenePos";
    static constexpr std::string_view STR_GamePos = "gamePos";

    // The manager that owns the recognisers.
    static InputEventManager& IEM();
    // Every input message goes out here.
    static Msg::MsgDispatcher& Msg();

    // The world position of a screen position: the main camera's screen-to-world
    // conversion of (x, y, 0), keeping x and y; the screen position itself
    // when there is no main camera.
    static Host::Vector2 ScreenToGame(Host::Vector2 pos);

    // Gesture entry points.
    static void onPointDown(Host::Vector2 pos);
    static void onPointMove(Host::Vector2 pos);
    static void onPointUp(Host::Vector2 pos);
    static void onDragStart(Host::Vector2 pos, Host::Vector2 offset);
    static void onDrag(Host::Vector2 pos);
    static void onDragEnd(Host::Vector2 pos);
    static void onClick(Host::Vector2 pos);
    static void onDoubleClick(Host::Vector2 pos);
    static void onLongPress(Host::Vector2 pos);
    static void onEditorPointDown(Host::Vector2 pos);
    static void onEditorPointMove(Host::Vector2 pos);
    static void onEditorDrag(Host::Vector2 pos);
    static void onScale(float value);
    static void onScaleMobile(float value);
    static void onEscape();

};

}  // namespace Tech::Velmo::Stage::InputEvent
