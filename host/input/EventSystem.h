#pragma once
// The user interface's event dispatcher: the component that routes pointer
// input to the interface. One is current at a time (the latest enabled);
// StandaloneInputModule feeds it mouse, touch and key input.
//
// RaycastAll lists everything under a screen point: user-interface hits
// first, front to back (overlay canvases before camera canvases, higher
// sorting orders first, later elements in the hierarchy before earlier ones),
// then world hits of 2D colliders seen through the main camera (higher
// sorting layer values first, then higher sorting orders, then nearer ones).
// Every enabled canvas takes part; graphics that are raycast targets are hit
// inside their rectangle placements.

#include <memory>
#include <vector>

#include "host/core/Component.h"
#include "host/Export.h"
#include "host/core/Vector2.h"
#include "host/core/Vector3.h"

namespace Tech::Velmo::Host {

class SceneNode;
class Graphic;
class Collider2D;

struct VELMO_HOST_API RaycastResult {
    std::shared_ptr<SceneNode> node;
    // A graphic of a canvas (user interface) or a world collider.
    bool isUI = false;
    int sortingLayer = 0;  // the sorting layer's value
    int sortingOrder = 0;
    // Draw order within the hits' canvas (higher is in front); 0 for world hits.
    int depth = 0;
    // Distance from the camera along its view; 0 for overlay hits.
    float distance = 0;
    Vector2 screenPosition;
    Vector3 worldPosition;
};

class VELMO_HOST_API EventSystem : public Component {
public:
    // The current dispatcher, or null.
    static std::shared_ptr<EventSystem> Current();

    // Every hit under the screen point, in the order above; `out` is cleared first.
    void RaycastAll(Vector2 screenPosition, std::vector<RaycastResult>& out) const;
    std::vector<RaycastResult> RaycastAll(Vector2 screenPosition) const {
        std::vector<RaycastResult> out;
        RaycastAll(screenPosition, out);
        return out;
    }

    // The user interface changed (layout, canvases, graphics): the next raycast
    // measures it again instead of using what it measured before.
    static void MarkUIChanged();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

class VELMO_HOST_API StandaloneInputModule : public Component {};

}  // namespace Tech::Velmo::Host
