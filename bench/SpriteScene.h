#pragma once
// The renderer benchmarks' scene: a 1280x720 screen, an orthographic camera
// and 1,000 sprites of 64x64 pixels at seeded random whole-pixel places.

#include <cmath>
#include <memory>
#include <random>

#include "host/core/Application.h"
#include "host/render/Camera.h"
#include "host/render/Sprite.h"
#include "host/render/SpriteRenderer.h"
#include "host/render/Texture2D.h"
#include "host/scene/SceneNode.h"

namespace Bench {

using namespace Tech::Velmo::Host;

constexpr int W = 1280, H = 720, Sprites = 1000, Side = 64;

struct Scene1000 {
    explicit Scene1000(std::uint8_t alpha) {
        ApplicationOptions o;
        o.ScreenWidth = W;
        o.ScreenHeight = H;
        app = std::make_unique<Application>(o);
        auto camNode = SceneNode::Create("Camera");
        camNode->SetTag(Camera::MainCameraTag);
        camNode->SetLocalPosition({0, 0, -10});
        camNode->AddComponent<Camera>()->SetOrthographic(true);
        // Orthographic size 5 on 720 rows: 72 pixels per unit, so 72 pixels per unit of sprite keeps 64x64.
        auto tex = Texture2D::Create(Side, Side);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                tex->SetPixel(x, y, {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 128, alpha});
        auto sprite = Sprite::Create("s", tex, {0.5f, 0.5f}, 72);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> px(-8.4f, 8.4f), py(-4.5f, 4.5f);
        for (int i = 0; i < Sprites; ++i) {
            auto n = SceneNode::Create("S");
            // Whole-pixel positions, so every sprite covers exactly 64x64 pixels.
            n->SetLocalPosition({std::round(px(rng) * 72) / 72, std::round(py(rng) * 72) / 72, 0});
            n->AddComponent<SpriteRenderer>()->SetSprite(sprite);
        }
    }
    std::unique_ptr<Application> app;
};


}  // namespace Bench
