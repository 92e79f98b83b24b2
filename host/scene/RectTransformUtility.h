#pragma once
// Conversions between screen points and rectangle placements.

#include "host/Export.h"
#include "host/core/Rect.h"
#include "host/core/Vector2.h"

namespace Tech::Velmo::Host {

class Camera;
class Canvas;
class RectTransform;

class VELMO_HOST_API RectTransformUtility {
public:
    // The screen point (pixels, y up) in `rect`'s local coordinates, as seen
    // through `camera`; without a camera the point is read as an overlay
    // canvas reads it. False (and `local` untouched) when the camera's ray
    // runs parallel to the placement's plane.
    static bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint, const Camera* camera,
                                                   Vector2& local);
    // The placement's rectangle in its local coordinates with its corners
    // moved to whole screen pixels of `canvas`'s screen.
    static Rect PixelAdjustRect(const RectTransform& rect, const Canvas* canvas);
};

}  // namespace Tech::Velmo::Host
