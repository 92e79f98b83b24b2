/*
 * Holds CPU pixel buffers for drawing, the pool that reuses them, and the program-wide choice of
 * active target and screen buffer. One static Targets object keeps all three and takes no lock. A
 * temporary goes from GetTemporary to its user and back through ReleaseTemporary, with pooled_
 * telling which side has it. The screen buffer is replaced whenever the size reported by Screen
 * changes.
 */
#include "host/render/RenderTexture.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "host/render/Screen.h"

namespace Tech::Velmo::Host {

namespace {

struct Targets {
    std::vector<std::shared_ptr<RenderTexture>> pool;
    std::shared_ptr<RenderTexture> active;
    std::shared_ptr<RenderTexture> screen;
};

Targets& targets() {
    static Targets t;
    return t;
}

}  // namespace

RenderTexture::RenderTexture(int width, int height, int depthBits) : width_(width), height_(height), depthBits_(depthBits) {
    if (width < 1 || height < 1 || width > MaxSize || height > MaxSize)
        throw std::invalid_argument("Render target size " + std::to_string(width) + "x" + std::to_string(height) +
                                    " is outside 1.." + std::to_string(MaxSize) + " per side");
    if (depthBits != 0 && depthBits != 16 && depthBits != 24 && depthBits != 32)
        throw std::invalid_argument("Render target depth must be 0, 16, 24 or 32 bits, not " + std::to_string(depthBits));
    // Four zero bytes per pixel, which is transparent black; depthBits is recorded but adds no
    // storage here.
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depthBits) {
    auto& pool = targets().pool;
    auto it = std::find_if(pool.begin(), pool.end(), [&](const auto& t) {
        // Depth must match as well as size, since a reused target keeps the depth it was built
        // with.
        return t->width_ == width && t->height_ == height && t->depthBits_ == depthBits;
    });
    if (it != pool.end()) {
        auto t = *it;
        pool.erase(it);
        t->pooled_ = false;
        // A pooled buffer still holds its last picture.
        t->Clear({});
        return t;
    }
    return std::make_shared<RenderTexture>(width, height, depthBits);
}

void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& target) {
    // Without the pooled_ check a second release would put the buffer in the pool twice, and two
    // callers could draw into it at once.
    if (!target || target->pooled_) return;
    auto& t = targets();
    // A pooled target must not stay active, or later drawing would land in a buffer waiting for
    // its next user.
    if (t.active == target) t.active.reset();
    target->pooled_ = true;
    t.pool.push_back(target);
    // The oldest goes first, so the pool holds what was used recently.
    if (t.pool.size() > PoolLimit) t.pool.erase(t.pool.begin());
}

std::size_t RenderTexture::PooledCount() { return targets().pool.size(); }
void RenderTexture::ClearPool() { targets().pool.clear(); }

std::shared_ptr<RenderTexture> RenderTexture::Active() { return targets().active; }
void RenderTexture::SetActive(std::shared_ptr<RenderTexture> target) { targets().active = std::move(target); }

Color32 RenderTexture::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void RenderTexture::Clear(Color32 c) {
    const std::size_t n = pixels_.size() / 4;
    std::uint8_t* p = pixels_.data();
    if (c == Color32{}) {
        std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
        return;
    }
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
}

std::shared_ptr<RenderTexture> ScreenBuffer::Get() {
    auto& s = targets().screen;
    // A reported size of 0 becomes 1, because the constructor throws below that.
    const int w = std::clamp(Screen::Width(), 1, RenderTexture::MaxSize);
    const int h = std::clamp(Screen::Height(), 1, RenderTexture::MaxSize);
    // Holders of the previous buffer keep it alive but get none of the later drawing.
    if (!s || s->Width() != w || s->Height() != h) s = std::make_shared<RenderTexture>(w, h, 24);
    return s;
}

void ScreenBuffer::Reset() { targets().screen.reset(); }

}  // namespace Tech::Velmo::Host
