#include "velmo_stage/Utils/ImageUtils.h"

#include <exception>
#include <string>

#include "host/render/Graphics.h"
#include "host/render/ImageConversion.h"
#include "host/render/RenderTexture.h"
#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Stage::Utils {

using namespace Host;
using ::Tech::Velmo::Logger::Log;

namespace {

// Restores the active target when a picture is done, whatever happens.
struct ActiveTargetScope {
    // Captured on construction, so the scope must be declared before SetActive is called; later it
    // would capture the temporary target itself.
    std::shared_ptr<RenderTexture> previous = RenderTexture::Active();
    std::shared_ptr<RenderTexture> temporary;
    ~ActiveTargetScope() {
        // The old target goes back first, so the temporary one is no longer active when it is
        // released.
        RenderTexture::SetActive(previous);
        RenderTexture::ReleaseTemporary(temporary);
    }
};

// Reads from whichever target is active, so the caller must have drawn into it and not yet
// restored the old one. The result is RGBA32 whatever the source format was.
std::shared_ptr<Texture2D> readBack(int width, int height) {
    auto tex = Texture2D::Create(width, height, TextureFormat::RGBA32, false);
    ReadPixels(*tex, {0, 0, static_cast<float>(width), static_cast<float>(height)}, 0, 0);
    tex->Apply();
    return tex;
}

}  // namespace

std::shared_ptr<Texture2D> ImageUtils::Resize(const Texture2D* src, int width, int height) {
    if (!src) {
        Log::Error("Resize: the source texture is null");
        return nullptr;
    }
    try {
        ActiveTargetScope scope;
        scope.temporary = RenderTexture::GetTemporary(width, height, 24);
        RenderTexture::SetActive(scope.temporary);
        Graphics::Blit(*src, scope.temporary);
        return readBack(width, height);
    } catch (const std::exception& e) {
        Log::Error("Resize to " + std::to_string(width) + "x" + std::to_string(height) + " failed: " + e.what());
        return nullptr;
    }
}

std::shared_ptr<Texture2D> ImageUtils::CutAndResizeImg(const Texture2D* srcImg, const Rect& srcRect, int width, int height) {
    if (!srcImg) {
        Log::Error("CutAndResizeImg: the source texture is null");
        return nullptr;
    }
    const int x = static_cast<int>(srcRect.x), y = static_cast<int>(srcRect.y);
    const int w = static_cast<int>(srcRect.width), h = static_cast<int>(srcRect.height);
    try {
        auto block = Texture2D::Create(w, h, srcImg->Format(), false);
        block->SetPixels32(0, 0, w, h, srcImg->GetPixels32(x, y, w, h));
        block->Apply();
        // A 64x32 block with width 128 and height -1 becomes 128x32, so the aspect ratio can
        // change. Resize reports a std::exception as null, so the block is still destroyed after
        // such a failure.
        auto out = Resize(block.get(), width <= 0 ? w : width, height <= 0 ? h : height);
        block->Destroy();
        return out;
    } catch (const std::exception& e) {
        Log::Error("CutAndResizeImg of (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " +
                   std::to_string(h) + ") failed: " + e.what());
        return nullptr;
    }
}

std::shared_ptr<Texture2D> ImageUtils::CameraPicture(Camera* camera, int width, int height) {
    if (!camera) {
        Log::Error("CameraPicture: the camera is null");
        return nullptr;
    }
    try {
        ActiveTargetScope scope;
        scope.temporary = RenderTexture::GetTemporary(width, height, 24);
        camera->SetTargetTexture(scope.temporary);
        RenderTexture::SetActive(scope.temporary);
        camera->Render();
        auto tex = readBack(width, height);
        // Detached before the scope ends, so the camera no longer draws into the temporary target
        // when that is released.
        camera->SetTargetTexture(nullptr);
        return tex;
    } catch (const std::exception& e) {
        camera->SetTargetTexture(nullptr);
        Log::Error("CameraPicture of " + std::to_string(width) + "x" + std::to_string(height) + " failed: " + e.what());
        return nullptr;
    }
}

// An input wider than the ratio loses its sides, a narrower one its top and bottom. For 1920x1080,
// ratio 1 gives (420, 0, 1080, 1080) and ratio 2 gives (0, 60, 1920, 960). Height and ratio are
// divisors, so neither may be zero.
Rect ImageUtils::MakeImageCropRect(float width, float height, float ratio) {
    if (ratio <= width / height) return {(width - height * ratio) / 2, 0, height * ratio, height};
    return {0, (height - width / ratio) / 2, width, width / ratio};
}

std::shared_ptr<Texture2D> ImageUtils::LoadImage(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data || data->empty()) return nullptr;
    auto tex = Texture2D::Create(2, 2, TextureFormat::RGBA32, false);
    std::string error;
    if (!ImageConversion::LoadImage(*tex, *data, &error)) {
        Log::Error("Load image error : " + error);
        return nullptr;
    }
    return tex;
}

std::shared_ptr<Sprite> ImageUtils::TextureToSprite(const std::shared_ptr<Texture2D>& texture) {
    if (!texture) return nullptr;
    return Sprite::Create(texture->Name(), texture, {0.5f, 0.5f});
}

}  // namespace Tech::Velmo::Stage::Utils
