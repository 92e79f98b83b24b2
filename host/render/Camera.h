#pragma once
// A camera: a component that looks along its node's forward axis (+z), with
// x to the right and y up in its picture.
//
// Spaces:
//   world     the scene.
//   camera    the camera node's position and rotation undone (its scale is
//             ignored): x right, y up, z the distance in front of the camera.
//   viewport  (0, 0) at the lower-left corner of the camera's picture, (1, 1)
//             at the upper right; z is the camera-space z in world units.
//   screen    pixels, (0, 0) at the lower-left corner of the screen; the
//             camera's picture covers Rect() scaled to the screen; z as above.
//
// The main camera is the first active and enabled camera, in creation order,
// whose node is tagged "MainCamera".

#include <memory>
#include <vector>

#include "host/core/Color.h"
#include "host/core/Component.h"
#include "host/Export.h"
#include "host/core/Matrix4x4.h"
#include "host/core/Ray.h"
#include "host/core/Rect.h"
#include "host/core/Vector3.h"

namespace Tech::Velmo::Host {

class RenderTexture;

class VELMO_HOST_API Camera : public Component {
public:
    static constexpr const char* MainCameraTag = "MainCamera";

    // Cameras list themselves, so finding one does not walk every component.
    Camera();
    ~Camera() override;

    // The main camera, or null.
    static std::shared_ptr<Camera> Main();
    // Active and enabled cameras by ascending Depth(), creation order among equals.
    static std::vector<std::shared_ptr<Camera>> AllCameras();

    // Projection. Perspective by default: a vertical field of view of 60
    // degrees, near and far planes at 0.3 and 1000; orthographic shows
    // OrthographicSize world units from the centre to the top edge.
    bool Orthographic() const { return orthographic_; }
    void SetOrthographic(bool orthographic) { orthographic_ = orthographic; }
    float FieldOfView() const { return fieldOfView_; }
    // Degrees, clamped to [0.00001, 179].
    void SetFieldOfView(float degrees);
    float OrthographicSize() const { return orthographicSize_; }
    void SetOrthographicSize(float size) { orthographicSize_ = size; }
    float NearClipPlane() const { return near_; }
    void SetNearClipPlane(float distance) { near_ = distance; }
    float FarClipPlane() const { return far_; }
    void SetFarClipPlane(float distance) { far_ = distance; }

    // Width / height: the picture's pixel size unless set; ResetAspect goes back to that.
    float Aspect() const;
    void SetAspect(float aspect);
    void ResetAspect() { aspectSet_ = false; }

    // The part of the screen the camera draws into, in viewport units (0..1).
    const Rect& ViewportRect() const { return rect_; }
    void SetViewportRect(const Rect& rect) { rect_ = rect; }
    // The same in screen pixels.
    Rect PixelRect() const;
    int PixelWidth() const;
    int PixelHeight() const;

    // Bit n set: nodes on layer n are seen. All layers by default.
    int CullingMask() const { return cullingMask_; }
    void SetCullingMask(int mask) { cullingMask_ = mask; }
    // Cameras draw in ascending depth order: a higher depth draws on top.
    float Depth() const { return depth_; }
    void SetDepth(float depth) { depth_ = depth; }

    // World space to camera space and back (rotation and position only).
    Matrix4x4 WorldToCameraMatrix() const;
    // Camera space to clip space: x, y, z in -1..1 inside the view volume
    // (z = -1 on the near plane, 1 on the far plane), w = camera z for a
    // perspective camera, 1 for an orthographic one.
    Matrix4x4 ProjectionMatrix() const;

    Vector3 WorldToViewportPoint(const Vector3& world) const;
    Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
    Vector3 WorldToScreenPoint(const Vector3& world) const;
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    Vector3 ScreenToViewportPoint(const Vector3& screen) const;
    Vector3 ViewportToScreenPoint(const Vector3& viewport) const;
    // The ray from the near plane through a point (its z is ignored):
    // from the camera's eye for a perspective camera, along Forward() for an
    // orthographic one.
    Ray ScreenPointToRay(const Vector3& screen) const;
    Ray ViewportPointToRay(const Vector3& viewport) const;

    // Where Render draws: a target texture, or the screen when null. With a
    // target, pixel sizes and the aspect follow the target instead of the screen.
    const std::shared_ptr<RenderTexture>& TargetTexture() const { return target_; }
    void SetTargetTexture(std::shared_ptr<RenderTexture> target) { target_ = std::move(target); }
    // The colour the camera's part of the picture is cleared to before drawing.
    const Color& BackgroundColor() const { return background_; }
    void SetBackgroundColor(const Color& c) { background_ = c; }
    // Draws what the camera sees into its target (the software renderer).
    void Render();

    std::shared_ptr<Component> CloneComponent() const override;

private:
    // Half the picture's height and width at camera distance z.
    float halfHeightAt(float z) const;

    bool orthographic_ = false;
    float fieldOfView_ = 60;
    float orthographicSize_ = 5;
    float near_ = 0.3f;
    float far_ = 1000;
    float aspect_ = 1;
    bool aspectSet_ = false;
    Rect rect_{0, 0, 1, 1};
    int cullingMask_ = -1;
    float depth_ = 0;
    std::shared_ptr<RenderTexture> target_;
    Color background_{0.19f, 0.3f, 0.47f, 1};
};

}  // namespace Tech::Velmo::Host
