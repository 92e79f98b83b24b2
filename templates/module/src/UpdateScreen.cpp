#include "UpdateScreen.h"

#include <any>
#include <filesystem>
#include <string>

#include "host/core/Application.h"
#include "host/scene/Canvas.h"
#include "host/core/ComponentRegistry.h"
#include "host/render/Graphic.h"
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
    DeclareMessage("SetLoadedBundles", [this](const std::any& arg) {
        if (const auto* bundles = std::any_cast<Host::AssetBundleArray>(&arg)) bundles_ = *bundles;
    });
}

void UpdateScreen::Start() {
    Stage::Core::VelmoPlugins::Init();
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
    Log::Info("[@NAME@] update screen shown with {0} bundles", bundles_.size());
}

// A 200 x 80 button at screen pixels (100, 100) from the lower-left corner.
void UpdateScreen::createButton() {
    const int ui = Host::Layers::NameToLayer("UI");
    auto canvas = Host::SceneNode::Create("@NAME@Canvas", Node());
    canvas->SetLayer(ui);
    canvas->AddComponent<Host::RectTransform>();
    canvas->AddComponent<Host::Canvas>();

    auto button = Host::SceneNode::Create("PlayButton", canvas.get());
    button->SetLayer(ui);
    auto rect = button->AddComponent<Host::RectTransform>();
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({0, 0});
    rect->SetPivot({0, 0});
    rect->SetSizeDelta({200, 80});
    rect->SetAnchoredPosition({100, 100});
    button->AddComponent<Host::Graphic>();  // what the pointer hits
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
    for (auto& bundle : bundles_)
        if (bundle) bundle->Unload(true);
    bundles_.clear();
}

}  // namespace @NAME@

VELMO_HOST_COMPONENT(@NAME@::UpdateScreen)
