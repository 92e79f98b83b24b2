#pragma once
// A render target: an RGBA8 pixel buffer (rows top first, like Texture2D)
// that cameras draw into and that pixels are read back from. Temporary
// targets come from a pool, so a per-frame picture does not allocate once
// the pool is warm. One target is active at a time; null means the screen.
// Main thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/core/Color.h"
#include "host/Export.h"
#include "host/render/Texture2D.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API RenderTexture {
public:
    // Largest width or height a target may have.
    static constexpr int MaxSize = Texture2D::MaxSize;
    // Released temporaries kept for reuse.
    static constexpr std::size_t PoolLimit = 16;

    // Throws std::invalid_argument for a side below 1 or above MaxSize, or a
    // depth that is not 0, 16, 24 or 32 bits.
    RenderTexture(int width, int height, int depthBits = 0);

    // A target of this size from the pool (or a new one), cleared to
    // transparent black. Same errors as the constructor.
    static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depthBits = 0);
    // Back to the pool; null is ignored, and so is a target released twice.
    static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& target);
    // Temporaries waiting in the pool (tests).
    static std::size_t PooledCount();
    static void ClearPool();

    // The active target; null when drawing goes to the screen.
    static std::shared_ptr<RenderTexture> Active();
    static void SetActive(std::shared_ptr<RenderTexture> target);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int DepthBits() const { return depthBits_; }

    std::span<std::uint8_t> Pixels() { return pixels_; }
    std::span<const std::uint8_t> Pixels() const { return pixels_; }
    // Out-of-range reads give transparent black.
    Color32 GetPixel(int x, int y) const;
    void Clear(Color32 colour);

private:
    int width_;
    int height_;
    int depthBits_;
    bool pooled_ = false;
    std::vector<std::uint8_t> pixels_;
};

// The screen's own picture: the target that drawing with no active target goes to.
class VELMO_HOST_API ScreenBuffer {
public:
    // A target of the current screen size, made or resized on demand.
    static std::shared_ptr<RenderTexture> Get();
    // Drops it (the next Get makes a fresh one).
    static void Reset();
};

}  // namespace Tech::Velmo::Host
