#pragma once
// A canvas: the root of a tree of user-interface elements. A root canvas has
// no canvas above it; a nested one draws with its root unless it overrides
// the sorting. Screen-overlay canvases cover the screen in pixels and draw
// over everything; a screen-camera canvas is seen through its camera (without
// one it behaves as an overlay). Higher sorting orders draw in front.

#include <vector>

#include "host/render/Camera.h"
#include "host/core/Component.h"
#include "host/Export.h"
#include "host/core/Vector2.h"

namespace Tech::Velmo::Host {

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1 };

class VELMO_HOST_API Canvas : public Component {
public:
    RenderMode GetRenderMode() const { return renderMode_; }
    void SetRenderMode(RenderMode mode);
    int SortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order);
    bool OverrideSorting() const { return overrideSorting_; }
    void SetOverrideSorting(bool value);

    // No enabled canvas on an ancestor.
    bool IsRootCanvas() const;
    // The root canvas this one draws under (itself when it is a root).
    Canvas* RootCanvas() const;
    // A root canvas, or a nested one that overrides the sorting.
    bool IsSortingCanvas() const { return IsRootCanvas() || overrideSorting_; }

    // A screen-camera canvas is seen through this camera; without one it is drawn as an overlay.
    std::shared_ptr<Camera> WorldCamera() const { return worldCamera_.lock(); }
    void SetWorldCamera(const std::shared_ptr<Camera>& camera);
    // Overlay in effect: an overlay canvas, or a camera canvas without a camera.
    bool DrawsAsOverlay() const;
    // How far in front of its camera a screen-camera root canvas is placed; it
    // is turned and scaled there so that one canvas unit covers one pixel.
    float PlaneDistance() const { return planeDistance_; }

    // The screen size that root canvases fill, in pixels (Screen).
    static Vector2 ScreenSize();
    // Fixes the size root canvases fill, instead of the screen's (tests, off-screen pictures).
    static void SetScreenSize(Vector2 size);

    // Every active and enabled canvas, in the order they were enabled.
    static const std::vector<Canvas*>& All();

    // Sizes a root canvas's placement to the screen (the raycast does it before measuring).
    void drive();

    std::shared_ptr<Component> CloneComponent() const override;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:

    RenderMode renderMode_ = RenderMode::ScreenSpaceOverlay;
    int sortingOrder_ = 0;
    bool overrideSorting_ = false;
    std::weak_ptr<Camera> worldCamera_;
    float planeDistance_ = 100;
};

// The alpha that a user-interface element is drawn with.
class VELMO_HOST_API CanvasRenderer : public Component {
public:
    float GetAlpha() const { return alpha_; }
    void SetAlpha(float alpha) { alpha_ = alpha; }
    std::shared_ptr<Component> CloneComponent() const override;

private:
    float alpha_ = 1;
};

}  // namespace Tech::Velmo::Host
