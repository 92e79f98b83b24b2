#include "velmo_stage/Assets/Stores/AssetBundleStore.h"

#include <algorithm>
#include <stdexcept>

#include "host/assets/AssetBundleName.h"
#include "host/assets/AssetJson.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_stage/Assets/AssetInstance.h"
#include "velmo_stage/Core/EngineContext.h"

namespace Tech::Velmo::Stage::Assets::Stores {

using ::Tech::Velmo::Logger::Log;

namespace {
struct StoreState {
    std::unordered_map<std::string, std::shared_ptr<AssetBundleWrapper>> bundles;
    std::vector<std::string> order;
    std::unordered_map<std::string, std::string> resMapping;
    std::unordered_map<std::string, std::string> files;
    std::unordered_map<std::string, Host::Bytes> bytes;
    std::function<std::optional<std::string>(const std::string&)> finder;
    // Names already taken, straight to their live instance: a take of a
    // loaded asset costs one lookup instead of three. An entry holds while
    // `generation` is unchanged (any change of the mapping or the bundles,
    // and any call that hands out a writable map, moves it on) and while
    // its instance is alive, undisposed and its asset not destroyed.
    // Main thread only: an instance that has not expired stays alive through
    // the take, and a wrapper is alive while the generation is unchanged
    // (it stays in `bundles`), so the take reads them through plain pointers.
    struct Resolved {
        std::weak_ptr<AssetInstance> alive;
        AssetInstance* instance = nullptr;
        AssetBundleWrapper* wrapper = nullptr;
        std::uint64_t generation = 0;
    };
    std::unordered_map<std::string, Resolved> resolved;
    std::uint64_t generation = 1;
    void Changed() {
        ++generation;
        resolved.clear();
    }
};
// The run's; a handle that outlives its run keeps its bundle wrapper, not the store.
StoreState& state() {
    return Core::EngineContext::State<StoreState>();
}
// Descriptions are logged when malformed; a hostile one must not flood the log.
std::string shortened(std::string_view text) {
    constexpr std::size_t keep = 256;
    return text.size() <= keep ? std::string(text) : std::string(text.substr(0, keep)) + "...";
}
// Bundle names become paths below the asset folders: one that could leave them
// (or split a line of a list) is refused with an error wherever it enters.
bool safeName(std::string_view name, std::string_view where) {
    auto why = Host::AssetBundleName::Problem(name);
    if (!why) return true;
    Log::Error("Refused AssetBundle name " + Host::AssetBundleName::Quoted(name) + " (" + std::string(where) + "): " + *why);
    return false;
}
bool safeNames(const std::vector<std::string>& names, std::string_view where) {
    for (const auto& n : names)
        if (!safeName(n, where)) return false;
    return true;
}
}  // namespace

std::unordered_map<std::string, std::shared_ptr<AssetBundleWrapper>>& AssetBundleStore::AssetBundles() {
    state().Changed();  // the caller may change it
    return state().bundles;
}
std::unordered_map<std::string, std::string>& AssetBundleStore::ResMapping() {
    state().Changed();  // the caller may change it
    return state().resMapping;
}
std::unordered_map<std::string, std::string>& AssetBundleStore::AssetBundleFiles() { return state().files; }
std::unordered_map<std::string, Host::Bytes>& AssetBundleStore::AssetBundleBytes() { return state().bytes; }
std::function<std::optional<std::string>(const std::string&)>& AssetBundleStore::AssetBundlePathFinder() { return state().finder; }

// Returns shared copies, so a caller can unload bundles or change the tables while going through
// the result.
std::vector<std::shared_ptr<AssetBundleWrapper>> AssetBundleStore::Wrappers() {
    std::vector<std::shared_ptr<AssetBundleWrapper>> out;
    for (const auto& name : state().order)
        if (auto it = state().bundles.find(name); it != state().bundles.end()) out.push_back(it->second);
    return out;
}

void AssetBundleStore::put(const std::string& name, std::shared_ptr<AssetBundleWrapper> wrapper) {
    auto& s = state();
    s.Changed();
    if (!s.bundles.contains(name)) s.order.push_back(name);
    s.bundles[name] = std::move(wrapper);
}

std::string AssetBundleStore::normalAssetBundleName(std::string_view name) {
    if (name.empty()) return {};
    std::string n(name);
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::string_view suffix = ".assetbundle";
    // Tested after lowering, so "UI_Common.AssetBundle" becomes "ui_common". One suffix is
    // removed, not several.
    if (n.ends_with(suffix)) n.erase(n.size() - suffix.size());
    return n;
}

void AssetBundleStore::Init(const std::map<std::string, std::vector<std::string>>& bundleInfo,
                            const std::map<std::string, std::string>& assetMap,
                            std::function<std::optional<std::string>(const std::string&)> finder) {
    auto& s = state();
    s.Changed();
    s.bundles.clear();
    s.order.clear();
    for (const auto& [name, deps] : bundleInfo)
        if (safeName(name, "bundle list") && safeNames(deps, "dependency of " + name)) put(name, std::make_shared<AssetBundleWrapper>(name, deps));
    s.resMapping = {assetMap.begin(), assetMap.end()};
    s.finder = std::move(finder);
}

void AssetBundleStore::InitDesc(std::string_view text) {
    if (text.empty()) {
        Log::Error("Desc josn is empty");
        return;
    }
    nlohmann::json desc;
    try {
        desc = Host::ParseAssetJson(text);
    } catch (const std::exception&) {
        desc = nullptr;
    }
    if (!desc.is_array()) {
        Log::Error("Desc josn format error : " + shortened(text));
        return;
    }
    for (const auto& element : desc) {
        try {
            std::string name = element.at("name").get<std::string>();
            std::vector<std::string> deps;
            if (element.contains("deps"))
                for (const auto& d : element.at("deps")) deps.push_back(d.get<std::string>());
            std::vector<std::string> assets;
            if (element.contains("assets"))
                for (const auto& a : element.at("assets")) assets.push_back(a.get<std::string>());
            // Checked in full before anything is registered: no half-added bundle.
            if (!safeName(name, "bundle list") || !safeNames(deps, "dependency of " + name)) continue;
            put(name, std::make_shared<AssetBundleWrapper>(name, std::move(deps)));
            state().Changed();
            for (auto& a : assets) state().resMapping[std::move(a)] = name;
            Log::Debug("Add AssetBundle : " + name);
        } catch (...) {
            auto ex = std::current_exception();
            Log::Error("Init AssetBundleStore error : " + Sys::SafeCall::ErrorMessage(ex), ex);
        }
    }
}

void AssetBundleStore::Clear() {
    auto& s = state();
    for (const auto& w : Wrappers()) w->ForceUnload();
    s.Changed();
    s.bundles.clear();
    s.order.clear();
    s.resMapping.clear();
    s.files.clear();
    s.bytes.clear();
    s.finder = nullptr;
}

void AssetBundleStore::AddAssetBundleFile(const std::string& name, const std::string& filename) {
    std::string n = normalAssetBundleName(name);
    if (n.empty() || filename.empty() || !safeName(n, "bundle file")) return;
    if (!state().files.emplace(n, filename).second) throw std::invalid_argument("Asset bundle file " + n + " is already registered");
    Log::Debug("Add AssetBundle file " + n + " => " + filename + " ");
}

void AssetBundleStore::AddAssetBundleBytes(const std::string& name, std::optional<Host::Bytes> data) {
    std::string n = normalAssetBundleName(name);
    if (n.empty() || !data || !safeName(n, "bundle data")) return;
    const std::size_t size = data->size();
    if (!state().bytes.emplace(n, std::move(*data)).second) throw std::invalid_argument("Asset bundle data " + n + " is already registered");
    Log::Debug("Add AssetBundle data {0} => {1} bytes ", n, size);
}

std::optional<std::string> AssetBundleStore::FindAssetBundleFile(const std::string& name) {
    std::string n = normalAssetBundleName(name);
    if (n.empty() || !safeName(n, "load")) return std::nullopt;
    if (auto it = state().files.find(n); it != state().files.end()) return it->second;
    if (state().finder) return state().finder(n);
    return std::nullopt;
}

// The pointer leads into the table: it survives later additions but not Clear or removal of the
// entry.
const Host::Bytes* AssetBundleStore::FindAssetBundleBytes(const std::string& name) {
    auto it = state().bytes.find(normalAssetBundleName(name));
    return it == state().bytes.end() ? nullptr : &it->second;
}

// Takes a bundle name, not a resource name, and looks for a file path through the table or finder;
// bytes in memory do not count.
bool AssetBundleStore::HasAsset(const std::string& name) { return FindAssetBundleFile(name).has_value(); }

std::shared_ptr<AssetBundleRef> AssetBundleStore::GetAssetBundleRef(const std::string& owner, const std::string& assetBundleName) {
    std::string n = normalAssetBundleName(assetBundleName);
    if (n.empty() || !safeName(n, "load")) return nullptr;
    auto it = state().bundles.find(n);
    if (it == state().bundles.end()) {
        Log::Error("Cannot find AssetBundle : " + n);
        return nullptr;
    }
    auto wrapper = it->second;
    return wrapper->GetRef(owner);
}

std::shared_ptr<AssetRef> AssetBundleStore::Load(const std::string& name, std::string_view assetType) {
    if (name.empty()) return nullptr;
    auto& s = state();
    const auto known = s.resolved.find(name);
    if (known != s.resolved.end() && known->second.generation == s.generation) {
        // What the bundle's own lookup would find: the same live instance, of a fitting class.
        const auto& k = known->second;
        const bool alive = !k.alive.expired();
        if (alive && k.wrapper->AssetBundle() && !k.instance->IsDisposed() && k.instance->Asset() &&
            !k.instance->Asset()->IsDestroyed() &&
            Host::AssetClasses::IsA(k.instance->Asset()->ClassName(),
                                    assetType.empty() ? Host::AssetClasses::Object : assetType))
            return k.instance->NewRef();
        if (!alive) s.resolved.erase(known);
    }
    auto res = s.resMapping.find(name);
    if (res == s.resMapping.end()) {
        Log::Error("Cannot find AssetBundle name for resource : " + name);
        return nullptr;
    }
    auto it = s.bundles.find(res->second);
    if (it == s.bundles.end()) {
        Log::Error("Cannot find AssetBundle file : " + res->second);
        return nullptr;
    }
    const auto wrapper = it->second;
    auto r = wrapper->GetAsset(name, assetType);
    if (r) {
        if (auto i = wrapper->Instances().find(name); i != wrapper->Instances().end()) {
            // Bounded: a game that touches many names once starts the list again.
            if (s.resolved.size() >= 4096) s.resolved.clear();
            s.resolved[name] = {i->second, i->second.get(), wrapper.get(), s.generation};
        }
    }
    return r;
}

std::string AssetBundleStore::Dump() {
    std::string sb;
    for (const auto& w : Wrappers()) w->Dump(sb);
    return sb;
}

std::string AssetBundleStore::DumpWithOwners() {
    std::string sb;
    for (const auto& w : Wrappers()) w->DumpWithOwners(sb);
    return sb;
}

}  // namespace Tech::Velmo::Stage::Assets::Stores
