/*
 * Gathers a snapshot of the bundle store and the scene node store as JSON, then writes it to disk
 * or condenses it into one warning. Build walks the stores and fills two views at once: the tree
 * of bundles with their instances, and a flat list of live handles. Write saves both, while
 * LogLeakSummary reads only the flat list.
 */
#include "velmo_stage/Assets/AssetReport.h"

#include <cstring>

#include "support/DurableFile.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Assets/SceneNodeStore.h"
#include "velmo_stage/Assets/Stores/AssetBundleStore.h"
#include "velmo_stage/Core/EngineContext.h"

namespace Tech::Velmo::Stage::Assets {

namespace {

std::string ownerText(const std::string& owner) { return owner.empty() ? std::string("(no owner)") : owner; }

nlohmann::json instanceJson(const AssetInstance& inst) {
    nlohmann::json owners = nlohmann::json::array();
    // Refs() returns a sorted copy, so owners appear oldest handle first, and an owner with two
    // handles appears twice.
    for (const auto& r : inst.Refs()) owners.push_back(ownerText(r->Owner()));
    return {{"name", inst.Name()},
            {"class", inst.Asset() ? inst.Asset()->ClassName() : std::string("null")},
            {"handles", inst.RefCount()},
            {"owners", std::move(owners)}};
}

}  // namespace

nlohmann::json AssetReport::Build() {
    nlohmann::json bundles = nlohmann::json::array();
    nlohmann::json live = nlohmann::json::array();
    for (const auto& w : Stores::AssetBundleStore::Wrappers()) {
        nlohmann::json handles = nlohmann::json::array();
        for (const auto& r : w->Refs()) {
            handles.push_back(ownerText(r->Owner));
            // Bundle handles marked "[AB]" stay in the bundle's own list but are not live entries.
            // With owners "[AB]x" and none, "handles" gets both and "liveHandles" gets one, shown
            // as "(no owner)".
            if (!r->Owner.starts_with("[AB]"))
                live.push_back({{"store", "bundle"}, {"bundle", w->Name}, {"name", w->Name}, {"owner", ownerText(r->Owner)}});
        }
        // Names are sorted first, so two reports of the same state can be compared whatever order
        // the container has.
        std::vector<std::string> names;
        for (const auto& [name, inst] : w->Instances()) names.push_back(name);
        std::sort(names.begin(), names.end());
        nlohmann::json instances = nlohmann::json::array();
        for (const auto& name : names) {
            const auto& inst = *w->Instances().at(name);
            instances.push_back(instanceJson(inst));
            for (const auto& r : inst.Refs())
                live.push_back({{"store", "asset"}, {"bundle", w->Name}, {"name", name}, {"owner", ownerText(r->Owner())}});
        }
        // A wrapper with no bundle, instance or handle has nothing to show. One whose bundle is
        // not loaded is still reported while anything is left on it.
        if (!w->AssetBundle() && instances.empty() && handles.empty()) continue;
        bundles.push_back({{"name", w->Name},
                           {"loaded", w->AssetBundle() != nullptr},
                           {"deps", w->Deps()},
                           {"unloadPending", w->IsUnloadPending()},
                           {"handles", std::move(handles)},
                           {"instances", std::move(instances)}});
    }
    nlohmann::json runtime = nlohmann::json::array();
    for (const auto& [name, inst] : SceneNodeStore::instances()) {
        runtime.push_back(instanceJson(*inst));
        // Runtime assets belong to no bundle; the empty field keeps the same keys in every live
        // entry.
        for (const auto& r : inst->Refs()) live.push_back({{"store", "runtime"}, {"bundle", ""}, {"name", name}, {"owner", ownerText(r->Owner())}});
    }
    return {{"bundles", std::move(bundles)}, {"runtimeAssets", std::move(runtime)}, {"liveHandles", std::move(live)}};
}

bool AssetReport::Write(const std::filesystem::path& file) {
    const std::string text = Build().dump(2) + "\n";
    const auto failure = Support::WriteFileDurably(file, {Support::AsBytes(text)});
    if (!failure) return true;
    // Only a failure in the replace step is logged with the system's error text; the other steps
    // name just the file.
    if (failure->Step == Support::DurableStep::Replace) {
        Logger::Log::Error("Cannot write the asset report " + file.string() + ": " + std::strerror(failure->Errno));
        return false;
    }
    Logger::Log::Error("Cannot write the asset report " + file.string());
    return false;
}

namespace {
struct LeakSummary {
    bool logged = false;  // once per run
};
}  // namespace

bool AssetReport::LogLeakSummary() {
    // The flag is kept in the engine context's state, and it is tested before the costly walk of
    // the stores.
    bool& logged = Core::EngineContext::State<LeakSummary>().logged;
    if (logged) return false;
    auto live = Build().at("liveHandles");
    if (live.empty()) return false;
    // Set only once there is something to log, so an early call that finds no handles does not use
    // up the single summary.
    logged = true;
    std::string list;
    for (const auto& h : live) {
        if (!list.empty()) list += ", ";
        // Two handles give a list such as "a <- b, c <- (no owner)"; an asset held twice is listed
        // twice.
        list += h.at("name").get<std::string>() + " <- " + h.at("owner").get<std::string>();
    }
    Logger::Log::Warn("Asset handles still alive at exit: {0} ({1})", live.size(), list);
    return true;
}

}  // namespace Tech::Velmo::Stage::Assets
