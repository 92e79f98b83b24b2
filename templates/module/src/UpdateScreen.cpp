#include "UpdateScreen.h"

#include <any>
#include <filesystem>
#include <string>

#include "host/core/Application.h"
#include "host/scene/Canvas.h"
#include "host/core/ComponentRegistry.h"
#include "host/render/Camera.h"
#include "host/render/Image.h"
#include "host/render/Text.h"
#include "host/scene/Layers.h"
#include "host/scene/RectTransform.h"
#include "host/scene/SceneNode.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Persist/Source/FileTextSource.h"
#include "velmo_stage/Core/VelmoPlugins.h"
#include "velmo_stage/InputEvent/InputEventHandler.h"

using namespace Tech::Velmo;
using Logger::Log;

namespace @NAME@ {

UpdateScreen::UpdateScreen() {
    // Declared in the constructor so that the message can be taken before Start. An argument of
    // another type gives a null pointer here and leaves bundles_ unchanged.
    DeclareMessage("SetLoadedBundles", [this](const std::any& arg) {
        if (const auto* bundles = std::any_cast<Host::AssetBundleArray>(&arg)) bundles_ = *bundles;
    });
}

void UpdateScreen::Start() {
    Stage::Core::VelmoPlugins::Init();
    // Every bundle the boot hands over is one this screen needs: an empty
    // place is an error here too, and the count below leaves it out.
    std::size_t loaded = 0;
    for (std::size_t i = 0; i < bundles_.size(); ++i) {
        if (bundles_[i]) ++loaded;
        else Log::Error("[@NAME@] the update screen lacks bundle {0} of {1} (see the boot's \"Cannot load bundle\" line)", i + 1, bundles_.size());
    }
    // A text from the module's own content.
    for (const auto& bundle : bundles_) {
        if (!bundle) continue;
        auto text = std::dynamic_pointer_cast<Host::TextAsset>(bundle->LoadAsset("welcome", "TextAsset"));
        if (!text) continue;
        std::string line = text->Text();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        Log::Info("[@NAME@] {0}", line);
    }

    // Progress lives in the writable folder: one data file per saved object.
    const auto folder = std::filesystem::path(Host::Application::Current()->PersistentDataPath()) / "save";
    archive_ = std::make_unique<Stage::Persist::SaveObjs::SaveObjsArchive>(
        std::make_shared<Tech::Velmo::Persist::Source::FileTextSource>(folder.string()));
    progress_ = archive_->GetOrNew<Stage::Persist::SaveObjs::JsonSaveObj>("progress");
    Log::Info("[@NAME@] saved clicks: {0}", progress_->GetInt("clicks"));

    createButton();
    Log::Info("[@NAME@] update screen shown with {0} bundles", loaded);
}

namespace {

// The font the project ships in content/font (a copy of DejaVu Sans).
std::shared_ptr<Host::Asset> findFont(const Host::AssetBundleArray& bundles) {
    for (const auto& bundle : bundles)
        if (bundle && bundle->Name() == "font")
            if (auto font = bundle->LoadAsset("DejaVuSans", "Font")) return font;
    return nullptr;
}

// A text filling its node's rectangle, centred.
void addLabel(Host::SceneNode& node, const std::string& text, int size, const std::shared_ptr<Host::Asset>& font) {
    auto label = node.AddComponent<Host::Text>();
    label->SetText(text);
    label->SetFont(font);
    label->SetFontSize(size);
    label->SetAlignment(Host::TextAlignment::Center);
    label->SetColor({1, 1, 1, 1});
    label->SetRaycastTarget(false);  // clicks go to the button under it
}

}  // namespace

// A camera that clears the screen, a title and a 200 x 80 button at screen
// pixels (100, 100) from the lower-left corner.
void UpdateScreen::createButton() {
    auto cameraNode = Host::SceneNode::Create("MainCamera", Node());
    cameraNode->SetTag(Host::Camera::MainCameraTag);
    auto camera = cameraNode->AddComponent<Host::Camera>();
    camera->SetBackgroundColor({0.1f, 0.14f, 0.25f, 1});

    const int ui = Host::Layers::NameToLayer("UI");
    const auto font = findFont(bundles_);
    auto canvas = Host::SceneNode::Create("@NAME@Canvas", Node());
    canvas->SetLayer(ui);
    canvas->AddComponent<Host::RectTransform>();
    canvas->AddComponent<Host::Canvas>();

    auto title = Host::SceneNode::Create("Title", canvas.get());
    title->SetLayer(ui);
    auto titleRect = title->AddComponent<Host::RectTransform>();
    titleRect->SetSizeDelta({1000, 120});
    titleRect->SetAnchoredPosition({0, 150});  // from the screen's centre
    addLabel(*title, "@NAME@", 72, font);

    auto button = Host::SceneNode::Create("PlayButton", canvas.get());
    button->SetLayer(ui);
    auto rect = button->AddComponent<Host::RectTransform>();
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({0, 0});
    rect->SetPivot({0, 0});
    rect->SetSizeDelta({200, 80});
    rect->SetAnchoredPosition({100, 100});
    button->AddComponent<Host::Image>()->SetColor({0.25f, 0.6f, 0.35f, 1});  // drawn, and what the pointer hits
    auto labelNode = Host::SceneNode::Create("Label", button.get());
    labelNode->SetLayer(ui);
    auto labelRect = labelNode->AddComponent<Host::RectTransform>();
    labelRect->SetAnchorMin({0, 0});
    labelRect->SetAnchorMax({1, 1});
    labelRect->SetSizeDelta({0, 0});
    addLabel(*labelNode, "Play", 36, font);
    auto handler = button->AddComponent<Stage::InputEvent::InputEventHandler>();
    handler->OnClick = [this](Msg::MsgData*) {
        onClick();
        return true;  // taken: nothing behind the button sees the click
    };
}

void UpdateScreen::onClick() {
    const int clicks = progress_->GetInt("clicks") + 1;
    // The archive writes the changed object at the end of the frame.
    progress_->SetInt("clicks", clicks);
    Log::Info("[@NAME@] clicked {0} times", clicks);
}

void UpdateScreen::OnDestroy() {
    archive_.reset();  // writes what changed
    // Entries may be null, as in Start.
    for (auto& bundle : bundles_)
        if (bundle) bundle->Unload(true);
    bundles_.clear();
}

}  // namespace @NAME@

VELMO_HOST_COMPONENT(@NAME@::UpdateScreen)
