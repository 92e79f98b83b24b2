/*
 * Runs the boot as a sequence in which each step prepares the next: the cache is judged before the
 * module and bundles are read, the metadata goes in before the module, and the module is loaded
 * before the update screen, whose component comes from it. The load flag, the bundle names and the
 * screen flag sit in one record of the run context, not in the component, so they outlive its
 * node. Failed metadata, module and listed-bundle loads are logged and the boot carries on, while
 * a missing update bundle or view leaves the node in place.
 */
#include "boot/Startup.h"

#include <fmt/format.h>

#include <algorithm>
#include <any>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "boot/FileManager.h"
#include "boot/LogExtension.h"
#include "boot/ModuleReloader.h"
#include "boot/PlatformUtil.h"
#include "boot/platform/AnalyticsHelper.h"
#include "boot/AssemblyDefine.h"
#include "boot/platform/CrashReportHelper.h"
#include "boot/platform/PlatformManager.h"
#include "boot/platform/PushHelper.h"
#include "host/core/Application.h"
#include "host/assets/AssetBundle.h"
#include "host/core/ComponentRegistry.h"
#include "host/input/EventSystem.h"
#include "host/module/HotUpdateRuntime.h"
#include "host/scene/SceneNode.h"
#include "host/scene/SceneNodeTemplate.h"
#include "velmo_lite/Sys/RunContext.h"
#include "velmo_stage/Core/EngineContext.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Core/VelmoEngineCom.h"

using namespace Tech::Velmo;

VELMO_HOST_COMPONENT(Startup)

namespace {

struct BootFlags {
    bool isDllLoaded = false;
    // OpenUpdateView puts each bundle at the index of its name, so this order is part of what the
    // screen receives.
    std::vector<std::string> updateBundleNames = {"textkit", "font", "ui_common_init", "ui_loading", "ui_login", "ui_waiting"};
    bool updateViewShown = false;
};
// The run's (the standalone context's without an engine).
BootFlags& flags() {
    return Sys::RunContext::Current().Get<BootFlags>();
}

std::string_view trim(std::string_view s) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Part `index` of a dotted version as a 32-bit decimal integer; 0 when missing or not a number.
std::int32_t versionPart(std::string_view version, int index) {
    // For "1.20.3" and index 1 the loop moves start past the first dot to 2, the next dot is at 4,
    // and the part is "20".
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        auto dot = version.find('.', start);
        if (dot == std::string_view::npos) return 0;
        start = dot + 1;
    }
    auto end = version.find('.', start);
    std::string_view part = trim(version.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    std::int32_t value = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part must be a number that fits: "3b" stops early and 3000000000 is out of range,
    // so both count as 0.
    if (part.empty() || ec != std::errc() || ptr != part.data() + part.size()) return 0;
    return value;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

int Startup::CompareVersions(std::string_view installed, std::string_view cached) {
    installed = trim(installed);
    cached = trim(cached);
    for (int i = 0; i < 4; ++i) {
        std::int32_t a = versionPart(installed, i), b = versionPart(cached, i);
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

bool& Startup::IsDllLoadedOfRun::Get() { return flags().isDllLoaded; }
std::vector<std::string>& Startup::UpdateBundleNamesOfRun::Get() { return flags().updateBundleNames; }
bool Startup::UpdateViewShown() { return flags().updateViewShown; }

void Startup::Awake() {
    // Cleared first so that a boot that stops early does not report an earlier screen.
    flags().updateViewShown = false;
    LogExtension::Log(this, "================ Game Startup ================");
    if (!Stage::Core::VelmoEngineCom::Instance()) Stage::Core::VelmoEngine::Start(false);
    if (auto* app = Host::Application::Current()) {
        app->SetVSyncCount(0);
        app->SetTargetFrameRate(60);
    }
    if (!Host::EventSystem::Current()) {
        auto node = Host::SceneNode::Create("EventSystem");
        node->AddComponent<Host::EventSystem>();
        node->AddComponent<Host::StandaloneInputModule>();
        node->MarkSurviveSceneChange();
    }
    // The channel must be known before the platform manager is asked for its SDK, because its
    // prefix picks the one to use.
    PlatformUtil::LoadPlatformConfig();
    PlatformManager::PlatformSDK()->Init();
    PushHelper::Init();
    CrashReportHelper::Init();
    AnalyticsHelper::Init();
}

void Startup::Start() {
    // Comes before any loading, so the module and the bundles are not taken from a cache about to
    // be discarded.
    ClearOutdatedHotfixCache();
    LoadLocalData();
    ShowUpdateView();
}

void Startup::ClearOutdatedHotfixCache() {
    auto fm = FileManager::Instance();
    if (!fm) return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fm->GetWriteablePath() + VersionConfigFileName, ec)) return;
    // trim returns a view into the temporary text, so the string copies it before that temporary
    // is gone.
    std::string installed(trim(fm->ReadAllTextByFullPath(fm->GetReadOnlyPath() + VersionConfigFileName)));
    // The writable copy exists, so this reads it, decoded like any text (a byte-order mark is not part of the version).
    std::string cached(trim(fm->ReadAllText(VersionConfigFileName)));
    // Equal, or the cache is newer: it stays.
    if (CompareVersions(installed, cached) <= 0) return;
    LogExtension::Log(this, "安装包版本 " + installed + " 高于热更缓存版本 " + cached + "，清理热更缓存后使用安装包资源。");
    fm->ClearHotfixCache();
}

void Startup::LoadLocalData() {
    if (IsDllLoaded.Get()) return;
    // Set before loading, so a failed load is not tried again by this method in the same run.
    IsDllLoaded = true;
    for (std::string_view name : AssemblyDefine::AOTMetaAssemblyNames) {
        auto bytes = ReadLocalData(std::string(name));
        // An unreadable file is passed on as no value rather than as empty data. The view borrows
        // from bytes, which lives until the end of the iteration.
        std::optional<std::span<const std::uint8_t>> view;
        if (bytes) view = std::span<const std::uint8_t>(*bytes);
        auto code = Host::HotUpdateRuntime::LoadMetadata(view, Host::MetadataMode::SuperSet);
        std::string line = fmt::format("LoadMetadataForAOTAssembly:{0}. mode:SuperSet ret:{1}", name, Host::ToString(code));
        if (code == Host::MetadataLoadResult::OK) LogExtension::Log(this, line);
        else LogExtension::LogError(this, line);
    }
    LogExtension::Log(this, "LoadAssembly Assembly-Update");
    auto bytes = ReadLocalData(UpdateAssemblyName);
    // A live-reload session follows the module from its first load.
    auto* reloader = ModuleReloader::Attached();
    if (reloader) reloader->BeforeModuleLoad();
    // An earlier run's binary is reused only for the same bytes.
    if (bytes) ModuleReloader::UnloadEarlierModule(UpdateAssemblyName, *bytes);
    // What the module registers while it loads is recorded against it.
    const auto id = Stage::Core::EngineContext::OpenModule(UpdateAssemblyName);
    // Stays open to the end of the function, so it covers both the load and the reloader's
    // ModuleLoaded call.
    Stage::Core::EngineContext::ModuleScope scope(id);
    auto module = Host::HotUpdateRuntime::LoadModule(bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>(),
                                                     UpdateAssemblyName);
    if (!module) LogExtension::LogError(this, "The hot-update module did not load: " + Host::HotUpdateRuntime::LastError());
    else if (reloader) reloader->ModuleLoaded(module, id);
}

// On Android "Assembly-Update.dll" is read from "dlls/android/Assembly-Update.dll.bytes".
std::optional<Startup::Bytes> Startup::ReadLocalData(std::string name) {
    if (name.ends_with(".dll")) name += ".bytes";
    auto fm = FileManager::Instance();
    if (!fm) return std::nullopt;
    std::string rel = "dlls/" + lower(PlatformUtil::GetPlatformName()) + "/" + name;
    return fm->ReadTrustedBytes(rel);
}

void Startup::ShowUpdateView() {
    if (OpenUpdateView(*this)) Host::SceneNode::Destroy(NodePtr());
}

bool Startup::OpenUpdateView(const ILogNone& log) {
    const ILogNone* self = &log;
    auto fm = FileManager::Instance();
    if (!fm) return false;
    const auto& names = UpdateBundleNames.Get();
    // The extra last slot holds the update bundle: with the six default names the array has seven
    // entries and update is at index 6. A name that fails to load leaves its slot empty, so the
    // other positions hold.
    Host::AssetBundleArray bundles(names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        std::string path = fm->GetBundleFullPath(name);
        bundles[i] = Host::AssetBundle::LoadFromFile(path);
        if (!bundles[i]) LogExtension::LogError(self, "Cannot load bundle " + name + " from " + path);
    }
    std::string path = fm->GetBundleFullPath(BundleName);
    auto update = Host::AssetBundle::LoadFromFile(path);
    if (!update) {
        LogExtension::LogError(self, "Cannot load bundle update from " + path);
        return false;
    }
    bundles.back() = update;
    auto view = std::dynamic_pointer_cast<Host::SceneNodeTemplate>(update->LoadAsset(AssetName, Host::AssetClasses::SceneNodeTemplate));
    if (!view) {
        LogExtension::LogError(self, "Cannot load asset UpdateView from update");
        return false;
    }
    auto instance = view->Instantiate();
    if (!instance) return false;
    instance->SetName(AssetName);
    // The screen is up only when its component (from the hot-update module) took the bundles.
    // The component's code is the module's: what it registers is recorded against it.
    Stage::Core::EngineContext::ModuleScope scope(Stage::Core::EngineContext::OpenModule(UpdateAssemblyName));
    // The flag takes the message's result while the return value only says that the node exists,
    // so true can be returned with the flag still false.
    flags().updateViewShown = instance->SendMessage("SetLoadedBundles", std::any(bundles));
    return true;
}
