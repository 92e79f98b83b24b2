#include "UpdateScreen.h"

#include <any>
#include <string>

#include "host/ComponentRegistry.h"
#include "host/SceneNode.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Core/VelmoPlugins.h"

using Tech::Velmo::Logger::Log;

namespace @NAME@ {

UpdateScreen::UpdateScreen() {
    DeclareMessage("SetLoadedBundles", [this](const std::any& arg) {
        if (const auto* bundles = std::any_cast<Tech::Velmo::Host::AssetBundleArray>(&arg)) bundles_ = *bundles;
    });
}

void UpdateScreen::Start() {
    Tech::Velmo::Stage::Core::VelmoPlugins::Init();
    // A text from the module's own content.
    for (const auto& bundle : bundles_) {
        if (!bundle) continue;
        auto text = std::dynamic_pointer_cast<Tech::Velmo::Host::TextAsset>(bundle->LoadAsset("welcome", "TextAsset"));
        if (!text) continue;
        std::string line = text->Text();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        Log::Info("[@NAME@] {0}", line);
    }
    Log::Info("[@NAME@] update screen shown with {0} bundles", bundles_.size());
}

void UpdateScreen::OnDestroy() {
    for (auto& bundle : bundles_)
        if (bundle) bundle->Unload(true);
    bundles_.clear();
}

}  // namespace @NAME@

VELMO_HOST_COMPONENT(@NAME@::UpdateScreen)
