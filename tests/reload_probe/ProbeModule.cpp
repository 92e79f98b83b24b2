// The reload tests' game module. Its update screen counts how often it
// started in a save archive (the state a reload must keep) and, from a
// frame, outside any module scope, makes one of each thing a module can
// leave behind: a listener, a frame item, a delayed call, a beat subscriber,
// a next-frame action, a per-run state of its own type, a singleton of its
// own class and an asset handle. A test checks that none of an old version
// is left after a reload. Built as "v1", "v2", "ownscreen" (its plug-in puts
// up a screen of its own after a reload), "throws" (its plug-in throws while
// it starts) and "crashes" (its screen faults in its first frame).
#include <any>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "boot/FileManager.h"
#include "boot/Singleton.h"
#include "host/assets/AssetBundle.h"
#include "host/core/Application.h"
#include "host/core/ComponentRegistry.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Msg/MsgBus.h"
#include "velmo_lite/Persist/Source/FileTextSource.h"
#include "velmo_lite/Sys/RunContext.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Assets/AssetBus.h"
#include "velmo_stage/Assets/NewAssetBundleSource.h"
#include "velmo_stage/Assets/Stores/AssetBundleStore.h"
#include "velmo_stage/Core/IGamePlugin.h"
#include "velmo_stage/Core/IReloadHooks.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Core/VelmoPlugins.h"
#include "velmo_stage/Frames/FrameBus.h"
#include "velmo_stage/Frames/IOnFrame.h"
#include "velmo_stage/Persist/SaveObjs/JsonSaveObj.h"
#include "velmo_stage/Persist/SaveObjs/SaveObjsArchive.h"

using namespace Tech::Velmo;
using Logger::Log;

namespace Probe {

constexpr const char* Version = PROBE_VERSION;

class Plugin : public Stage::Core::IGamePlugin, public Stage::Core::IReloadHooks {
public:
    void InitPlugin() override {
#ifdef PROBE_VARIANT_throws
        throw std::runtime_error("the probe refuses to start");
#endif
        Log::Info("[probe] {0} plug-in started", Version);
    }
    void BeforeUnload() override { Log::Info("[probe] {0} before unload", Version); }
#ifdef PROBE_VARIANT_ownscreen
    bool AfterReload() override {
        Log::Info("[probe] {0} shows its own screen", Version);
        return true;
    }
#endif
    void AfterBundlesReloaded(const std::vector<std::string>& bundles) override {
        std::string names;
        for (const auto& b : bundles) names += (names.empty() ? "" : ", ") + b;
        Log::Info("[probe] {0} bundles reloaded: {1}", Version, names);
    }
};

class FrameItem : public Stage::Frames::IOnFrame {
public:
    float OnFrame() override { return 0; }
};

struct RunState {
    int frames = 0;
};

class Settings : public Singleton<Settings> {};

class Screen : public Host::Component {
public:
    Screen() {
        DeclareMessage("SetLoadedBundles", [this](const std::any& arg) {
            if (const auto* b = std::any_cast<Host::AssetBundleArray>(&arg)) bundles_ = *b;
        });
    }

protected:
    void Start() override {
        Stage::Core::VelmoPlugins::Init();
        const auto folder = std::filesystem::path(Host::Application::Current()->PersistentDataPath()) / "probe_save";
        archive_ = std::make_unique<Stage::Persist::SaveObjs::SaveObjsArchive>(
            std::make_shared<Persist::Source::FileTextSource>(folder.string()));
        progress_ = archive_->GetOrNew<Stage::Persist::SaveObjs::JsonSaveObj>("probe");
        const int starts = progress_->GetInt("starts") + 1;
        progress_->SetInt("starts", starts);
        Log::Info("[probe] {0} counter {1}", Version, starts);

        Msg::MsgBus::AddListener("Probe@Test", Msg::MsgListener([](Msg::MsgData*) { Log::Info("[probe] {0} heard Probe@Test", Version); }));
        Stage::Frames::FrameBus::Add(std::make_shared<FrameItem>());
        Stage::Core::VelmoEngine::DelayInvoke(3600, Sys::Delegate<void()>([] { Log::Info("[probe] {0} delayed call", Version); }));
        Stage::Core::VelmoEngine::BEAT_BY_POST_FRAME.Add(Sys::Delegate<void()>([] { ++Sys::RunContext::Current().Get<RunState>().frames; }));
        Sys::RunContext::Current().Get<RunState>();
        Settings::Instance();

        using namespace Stage::Assets;
        auto fm = FileManager::Instance();
        Stores::AssetBundleStore::InitDesc(fm->ReadAllTextByFullPath(fm->GetBundleFullPath("bundles.json")));
        Stores::AssetBundleStore::AssetBundlePathFinder() = [](const std::string& name) -> std::optional<std::string> {
            return FileManager::Instance()->GetBundleFullPath(name);
        };
        AssetBus::Source = std::make_shared<NewAssetBundleSource>();
        greeting_ = AssetBus::LoadAsset("greeting", "TextAsset", "[probe] greeting");
        Log::Info("[probe] {0} greeting loaded {1}", Version, greeting_ ? "True" : "False");
        Log::Info("[probe] {0} greeting: {1}", Version, AssetBus::LoadText("greeting").value_or("<none>"));
    }

    void Update() override {
        Stage::Core::VelmoEngine::NextFrameInvoke(Sys::Delegate<void()>([] {}));
#ifdef PROBE_VARIANT_crashes
        if (++frames_ == 1) {
            Log::Info("[probe] {0} about to crash", Version);
            // An address in the never-mapped first page (not null, which the
            // undefined-behaviour sanitizer would stop at before the fault).
            static volatile std::uintptr_t address = 64;
            volatile int* nowhere = reinterpret_cast<volatile int*>(address);
            *nowhere = 1;
        }
#endif
    }

    void OnDestroy() override {
        archive_.reset();  // writes what changed
        for (auto& b : bundles_)
            if (b) b->Unload(true);
        bundles_.clear();
    }

private:
    Host::AssetBundleArray bundles_;
    std::unique_ptr<Stage::Persist::SaveObjs::SaveObjsArchive> archive_;
    std::shared_ptr<Stage::Persist::SaveObjs::JsonSaveObj> progress_;
    std::shared_ptr<Stage::Assets::AssetRef> greeting_;
    [[maybe_unused]] int frames_ = 0;
};

}  // namespace Probe

VELMO_REGISTER_TYPE(Probe::Plugin, Tech::Velmo::Stage::Core::IGamePlugin)
VELMO_HOST_COMPONENT(Probe::Screen)
