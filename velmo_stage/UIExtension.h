#pragma once
// Shortcuts on rectangle placements for game code.

#include "host/scene/Canvas.h"
#include "host/core/Component.h"
#include "host/core/Rect.h"
#include "host/scene/RectTransform.h"
#include "host/core/Vector2.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage {

class VELMO_STAGE_API UIExtension {
public:
    // The placement itself when it is a rectangle placement, else null.
    static Host::RectTransform* ToRectTransform(Host::Component* self);
    // The alpha of the canvas renderer on the same node (1 without one);
    // setting it adds a canvas renderer when there is none.
    static float GetAlpha(const Host::RectTransform* self);
    static void SetAlpha(Host::RectTransform* self, float alpha);
    static Host::Vector2 GetPos(const Host::RectTransform* self);
    static void SetPos(Host::RectTransform* self, float x, float y);
    static Host::Vector2 GetSize(const Host::RectTransform* self);
    static void SetSize(Host::RectTransform* self, float x, float y);
    static Host::Rect GetCanvasRect(const Host::RectTransform* self, bool recursive = false);
    static Host::Canvas* GetRootCanvas(const Host::RectTransform* self);
};

}  // namespace Tech::Velmo::Stage
