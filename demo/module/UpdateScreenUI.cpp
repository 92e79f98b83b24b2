/*
 * Dresses an existing node tree as the update screen. BuildUpdateScreenUI sets up the canvas and a
 * camera for the background colour, then visits the named children, skipping absent ones except
 * the title, which label creates. The helper place gives each its rectangle and the UI layer,
 * while DemoFont and tips search the bundles. ProgressFill afterwards moves the bar frame by
 * frame. Build a view once: a second run would create another camera.
 */
#include "demo/module/UpdateScreenUI.h"

#include <algorithm>
#include <string>

#include "host/core/Application.h"
#include "host/scene/Canvas.h"
#include "host/core/ComponentRegistry.h"
#include "host/render/Camera.h"
#include "host/render/Image.h"
#include "host/scene/Layers.h"
#include "host/scene/RectTransform.h"
#include "host/render/Text.h"

using namespace Tech::Velmo::Host;

namespace Demo {

namespace {

// Fills the bar over one second of game time.
class ProgressFill : public Component {
public:
    void Update() override {
        auto* app = Application::Current();
        auto rect = Node()->GetComponent<RectTransform>();
        if (!app || !rect) return;
        elapsed_ += static_cast<float>(app->DeltaTime());
        // Starts from the 0.05 set at build time: after 0.5 s the anchor is at 0.55, and from 0.95
        // s on min holds it at 1.
        rect->SetAnchorMax({std::min(1.0f, 0.05f + elapsed_), 1});
    }

private:
    float elapsed_ = 0;
};

// Reuses a RectTransform the node already has. Anchors and pivot are left alone, so callers set
// those on the returned transform.
std::shared_ptr<RectTransform> place(SceneNode& node, Vector2 pos, Vector2 size) {
    auto r = node.GetComponent<RectTransform>();
    if (!r) r = node.AddComponent<RectTransform>();
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(pos);
    node.SetLayer(Layers::NameToLayer("UI"));
    return r;
}

std::string tips(const AssetBundleArray& bundles) {
    for (const auto& b : bundles)
        if (b && b->Name() == "update")
            if (auto t = std::dynamic_pointer_cast<TextAsset>(b->LoadAsset("tips", "TextAsset"))) {
                // Trailing line breaks are cut, so a final "\r\n" doesn't add an empty line to the
                // tip.
                std::string s = t->Text();
                while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
                return s;
            }
    return "";
}

void label(SceneNode& parent, const char* name, const std::string& text, Vector2 pos, int size, const std::shared_ptr<Asset>& font,
           Color colour) {
    auto node = parent.FindChild(name);
    if (!node) node = SceneNode::Create(name, &parent);
    // The box is twice the font size high, so the title's 96 gives 192.
    place(*node, pos, {1000, static_cast<float>(size) * 2});
    auto t = node->AddComponent<Text>();
    t->SetText(text);
    t->SetFont(font);
    t->SetFontSize(size);
    t->SetAlignment(TextAlignment::Center);
    t->SetColor(colour);
    t->SetRaycastTarget(false);
}

}  // namespace

std::shared_ptr<Asset> DemoFont(const AssetBundleArray& bundles) {
    for (const auto& b : bundles)
        if (b && b->Name() == "font")
            if (auto f = b->LoadAsset("DejaVuSans", "Font")) return f;
    return nullptr;
}

void BuildUpdateScreenUI(SceneNode& view, const AssetBundleArray& bundles) {
    place(view, {}, {1280, 720});
    view.AddComponent<Canvas>();
    const auto font = DemoFont(bundles);

    // The background colour is the camera's clear, not a full-screen image:
    // an overlay canvas draws over every camera, so an image there would hide
    // the sprites. 64 screen pixels per world unit (the coin is 32 pixels at
    // 32 per unit, so 64 x 64 on screen).
    // Not tagged as the main camera: input positions stay in screen pixels.
    auto cameraNode = SceneNode::Create("DemoCamera");
    cameraNode->SetPosition({0, 0, -10});
    auto camera = cameraNode->AddComponent<Camera>();
    camera->SetOrthographic(true);
    // The size is half the view height: 360 / 64 = 5.625 units, so a 720 pixel high screen shows
    // 11.25 units. Change it together with the 64.
    camera->SetOrthographicSize(360.0f / 64.0f);
    camera->SetBackgroundColor({0.08f, 0.12f, 0.22f, 1});
    if (auto bg = view.FindChild("Background")) {
        // Zero size with anchors from 0 to 1 stretches the node over its parent.
        auto r = place(*bg, {}, {});
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({1, 1});
    }
    label(view, "Title", "Velmo", {0, 120}, 96, font, {1, 1, 1, 1});
    if (auto bar = view.FindChild("ProgressBar")) {
        place(*bar, {0, -200}, {640, 28});
        bar->AddComponent<Image>()->SetColor({0.2f, 0.24f, 0.33f, 1});
        if (auto fill = bar->FindChild("Fill")) {
            // The bar grows through its anchor, so a scale other than 1 would distort its length.
            fill->SetLocalScale({1, 1, 1});
            auto r = place(*fill, {}, {});
            r->SetPivot({0, 0.5f});
            r->SetAnchorMin({0, 0});
            // 5% of the 640 wide bar, 32 to begin with; ProgressFill raises it from here.
            r->SetAnchorMax({0.05f, 1});
            fill->AddComponent<Image>()->SetColor({0.3f, 0.8f, 0.45f, 1});
            fill->AddComponent<ProgressFill>();
        }
    }
    if (auto tipNode = view.FindChild("Tips")) {
        place(*tipNode, {0, -260}, {1000, 48});
        auto t = tipNode->AddComponent<Text>();
        t->SetText(tips(bundles));
        t->SetFont(font);
        t->SetFontSize(28);
        t->SetAlignment(TextAlignment::Center);
        t->SetColor({0.75f, 0.8f, 0.9f, 1});
        t->SetRaycastTarget(false);
    }
}

}  // namespace Demo
