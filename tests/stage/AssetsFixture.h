/*
 * Gives asset tests a running engine whose AssetBus loads from bundles the test registers itself.
 * SetUp starts the engine before it installs the source; TearDown empties the static stores, hooks
 * and source, which would otherwise carry over into the next test. Both bundle helpers end in
 * addBundle, which describes a bundle to the store before adding its content.
 */
#pragma once
// An engine on a manual clock with the bundle store as asset source, and
// helpers that register real bundles in memory or as files.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/assets/AssetBundle.h"
#include "tests/host/MediaFixtures.h"
#include "tests/stage/EngineFixture.h"
#include "velmo_stage/Assets/AssetBus.h"
#include "velmo_stage/Assets/NewAssetBundleSource.h"
#include "velmo_stage/Assets/SceneNodeStore.h"
#include "velmo_stage/Assets/Stores/AssetBundleStore.h"

namespace velmo::test {

class AssetsTest : public EngineTest {
protected:
    void SetUp() override {
        StartEngine();
        Tech::Velmo::Stage::Assets::AssetBus::Source = std::make_shared<Tech::Velmo::Stage::Assets::NewAssetBundleSource>();
    }
    void TearDown() override {
        using namespace Tech::Velmo::Stage::Assets;
        Stores::AssetBundleStore::Clear();
        Stores::AssetBundleWrapper::AssetBundleProvider = nullptr;
        Stores::AssetBundleWrapper::AssetBundleUnloader = nullptr;
        SceneNodeStore::instances().clear();
        AssetBus::Source = nullptr;
        // Only a bundle added as a file sets `dir`; otherwise it stays empty and there is nothing
        // to delete.
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Registers `writer`'s bundle as data and describes it with its assets and deps.
    void addBundle(const Tech::Velmo::Host::AssetBundleWriter& writer, const std::string& name, const std::vector<std::string>& assets,
                   const std::vector<std::string>& deps = {}, bool asFile = false) {
        using namespace Tech::Velmo::Stage::Assets::Stores;
        // The description is a JSON array with one object for this bundle, for example
        // [{"assets":["hero"],"deps":[],"name":"art"}].
        nlohmann::json d = nlohmann::json::array();
        d.push_back({{"name", name}, {"deps", deps}, {"assets", assets}});
        AssetBundleStore::InitDesc(d.dump());
        if (asFile) {
            // The process id keeps test processes that run side by side from sharing a directory
            // that one of them deletes. It is chosen once, so later file bundles of the same test
            // join the first.
            if (dir.empty()) dir = std::filesystem::temp_directory_path() / ("velmo_assets_" + std::to_string(::getpid()));
            writer.WriteFile(dir / name);
            AssetBundleStore::AddAssetBundleFile(name, (dir / name).string());
        } else {
            AssetBundleStore::AddAssetBundleBytes(name, writer.ToBytes());
        }
    }
    // A bundle of text assets named `assets`, each holding its own name.
    void addTextBundle(const std::string& name, const std::vector<std::string>& assets, const std::vector<std::string>& deps = {},
                       bool asFile = false) {
        Tech::Velmo::Host::AssetBundleWriter w(name);
        for (const auto& a : assets) w.Add(a, "TextAsset", Text(a));
        // Dependencies go into the bundle itself and, through addBundle, into its description.
        for (const auto& d : deps) w.AddDependency(d);
        addBundle(w, name, assets, deps, asFile);
    }
    static std::shared_ptr<Tech::Velmo::Stage::Assets::Stores::AssetBundleWrapper> wrapper(const std::string& name) {
        // A name that was never registered makes at() throw instead of giving null.
        return Tech::Velmo::Stage::Assets::Stores::AssetBundleStore::AssetBundles().at(name);
    }
    // A wrapper can exist without its bundle, so the bundle pointer is what tells.
    static bool loaded(const std::string& name) { return wrapper(name)->AssetBundle() != nullptr; }

    std::filesystem::path dir;
};

}  // namespace velmo::test
