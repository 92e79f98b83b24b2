#pragma once
// The headless engine's renderer: it draws what cameras see and the overlay
// user interface into pixel buffers, so a headless client can be looked at.
//
// A camera draws, into its target (or the screen's picture): its background
// colour over its viewport, then every active sprite renderer on a layer in
// its culling mask and in front of it, ordered by sorting layer value, then
// sorting order, then distance (farther first), tinted and alpha blended,
// flipped as asked. Sprites are mapped through three projected corners, which
// is exact for orthographic cameras and for sprites facing a perspective one.
// The screen's picture is every camera by depth, then the overlay canvases
// (and camera canvases without a camera) by sorting order: their images and
// texts in hierarchy order, with each element's canvas-renderer alpha.

#include <memory>
#include <string>

#include "host/Export.h"
#include "host/render/RenderTexture.h"
#include "host/render/Texture2D.h"

namespace Tech::Velmo::Host {

class Camera;

class VELMO_HOST_API SoftwareRenderer {
public:
    // Draws one camera into `target`.
    static void RenderCamera(const Camera& camera, RenderTexture& target);
    // Draws the overlay user interface over `target` (sized like the screen).
    static void RenderOverlays(RenderTexture& target);
    // The whole screen: cleared to black, every camera that draws to the
    // screen by depth, then the overlays. Returns the screen's picture.
    static std::shared_ptr<RenderTexture> RenderScreen();
};

class VELMO_HOST_API ScreenCapture {
public:
    // Renders the screen and copies it into a new RGBA32 texture.
    static std::shared_ptr<Texture2D> CaptureScreenshotAsTexture();
    // Renders the screen and writes it as a PNG; false (with `error`) when it cannot.
    static bool CaptureScreenshot(const std::string& path, std::string* error = nullptr);
};

}  // namespace Tech::Velmo::Host
