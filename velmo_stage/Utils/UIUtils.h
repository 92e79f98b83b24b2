#pragma once
// User-interface rectangles, canvases and pointer tests.

#include <string>
#include <string_view>

#include "host/scene/Canvas.h"
#include "host/core/Color.h"
#include "host/core/Rect.h"
#include "host/scene/RectTransform.h"
#include "host/scene/SceneNode.h"
#include "host/core/Vector2.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API UIUtils {
public:
    // The engine's layer number of the layer named "UI" (looked up once).
    static int UILayer();

    // The canvas on `go` when it is a root canvas, else the first root canvas
    // on `go`'s node or its ancestors, nearest first; null when none.
    static Host::Canvas* GetRootCanvas(const Host::SceneNode* go);
    static Host::Canvas* GetRootCanvas(const Host::Component* go) { return GetRootCanvas(go ? go->Node() : nullptr); }

    // The pixel-adjusted rectangle of the canvas's own placement.
    static Host::Rect GetCanvasRect(const Host::Canvas* canvas);
    // Placement `t` in the canvas's local coordinates; with `recursive`, the
    // union with every active descendant's.
    static Host::Rect GetCanvasRect(const Host::Canvas* canvas, const Host::RectTransform* t, bool recursive = false);

    // The mouse in the canvas placement's local coordinates; (0, 0) when that fails.
    static Host::Vector2 GetMouseCanvasPos(const Host::Canvas* canvas);
    // A screen point in `t`'s local coordinates (the canvas's own placement
    // without `t`); (0, 0) when that fails.
    static Host::Vector2 ScreenPosToUIPos(const Host::Canvas* canvas, Host::Vector2 pos, const Host::RectTransform* t);
    static Host::Vector2 ScreenPosToUIPos(const Host::Canvas* canvas, Host::Vector2 pos);
    // Adds (CanvasToLocalPos: subtracts) the world position of `t` and of each
    // ancestor placement below the canvas's, divided by the canvas's local scale.
    static Host::Vector2 LocalToCanvasPos(const Host::Canvas* canvas, Host::Vector2 pos, const Host::RectTransform* t);
    static Host::Vector2 CanvasToLocalPos(const Host::Canvas* canvas, Host::Vector2 pos, const Host::RectTransform* t);

    // Screen pixels as centimetres at the screen's dots per inch.
    static float ScreenPixels2Cm(float value);

    // Whether a user-interface element (a hit on the "UI" layer) is under
    // the screen point; false without an active event system.
    static bool IsPointerOverUIObject(Host::Vector2 pos);
    // Whether the canvas's own graphics are hit under the point.
    bool IsPointerOverUIObject(const Host::Canvas* canvas, Host::Vector2 screenPosition) const;

    // "RRGGBBAA", each channel times 255 rounded half to even (kept to 0..255).
    static std::string ColorToHex(const Host::Color& color);
    // The reverse; throws std::invalid_argument unless `hex` starts with eight hex digits.
    static Host::Color HexToColor(std::string_view hex);
};

}  // namespace Tech::Velmo::Stage::Utils
