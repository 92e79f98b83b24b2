/*
 * Holds named assets as raw bytes and builds typed ones through a table of class names. An entry
 * in the table names its parent and may have a loader; Create takes the loader of the nearest
 * class up the chain and falls back to a plain Asset that keeps the bytes. IsA walks the same
 * chain to answer type questions. One mutex guards the table, and loaders run after it is
 * released.
 */
#include "host/assets/Asset.h"

#include <map>
#include <mutex>

#include "host/audio/AudioClip.h"
#include "host/render/Sprite.h"
#include "host/render/Texture2D.h"

namespace Tech::Velmo::Host {

Asset::Asset(std::string name, std::string className, Bytes data)
    : name_(std::move(name)), className_(std::move(className)), data_(std::move(data)) {}

void Asset::Destroy() {
    if (destroyed_) return;
    // Set before the hook, so a Destroy call made from within OnDestroy returns at once.
    destroyed_ = true;
    OnDestroy();
}

TextAsset::TextAsset(std::string name, Bytes data) : Asset(std::move(name), std::string(AssetClasses::Text), std::move(data)) {}

std::string TextAsset::Text() const {
    const Bytes& b = Data();
    // Skips a leading UTF-8 byte order mark, so that parsers see the first real character; Data
    // keeps it.
    std::size_t skip = (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(skip), b.end());
}

namespace {

// A null loader means "use the parent's". An empty parent marks the top of the chain and ends the
// walks in IsA and Create.
struct ClassInfo {
    std::string parent;
    AssetClasses::ContextLoader loader;
};

struct ClassTable {
    std::mutex mutex;
    // std::less<> allows lookups by string_view without building a std::string.
    std::map<std::string, ClassInfo, std::less<>> classes;

    ClassTable() {
        classes["Object"] = {};
        // The engine's asset classes; richer loaders are registered by the code that needs them.
        classes["TextAsset"] = {"Object", [](const std::string& name, Bytes data, const AssetClasses::LoadContext*) {
                                    return std::make_shared<TextAsset>(name, std::move(data));
                                }};
        for (const char* c : {"Texture", "Font", "Material", "SceneNodeTemplate", "SceneAsset"}) classes[c] = {"Object", nullptr};
        classes["Texture2D"] = {"Texture", [](const std::string& name, Bytes data, const AssetClasses::LoadContext*) {
                                    return Texture2D::Decode(name, data);
                                }};
        // Neither this class nor its ancestors have a loader, so Create gives a plain Asset for
        // it.
        classes["RenderTexture"] = {"Texture", nullptr};
        classes["Sprite"] = {"Object", [](const std::string& name, Bytes data, const AssetClasses::LoadContext* context) {
                                 return Sprite::Load(name, std::move(data), context);
                             }};
        classes["SpriteAtlas"] = {"Object", [](const std::string& name, Bytes data, const AssetClasses::LoadContext* context) {
                                      return SpriteAtlas::Load(name, std::move(data), context);
                                  }};
        classes["AudioClip"] = {"Object", [](const std::string& name, Bytes data, const AssetClasses::LoadContext*) {
                                    return AudioClip::FromWav(name, std::move(data));
                                }};
    }
};

// Built on first use, so registration from static initialisers in other sources finds the built-in
// classes in place.
ClassTable& table() {
    static ClassTable t;
    return t;
}

}  // namespace

bool AssetClasses::Register(std::string_view className, std::string_view parent, Loader loader) {
    ContextLoader wrapped;
    // Wrapped only when set: a lambda around an empty loader would count as a loader and throw
    // when called, instead of letting Create go on to the parent.
    if (loader)
        wrapped = [loader = std::move(loader)](const std::string& name, Bytes data, const LoadContext*) { return loader(name, std::move(data)); };
    return Register(className, parent, std::move(wrapped));
}

bool AssetClasses::Register(std::string_view className, std::string_view parent, ContextLoader loader) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (className.empty() || className == Object) return false;
    // Parents must be registered before their children. Registering a known name again replaces
    // its parent and loader.
    if (t.classes.find(parent) == t.classes.end()) return false;
    t.classes[std::string(className)] = {std::string(parent), std::move(loader)};
    return true;
}

bool AssetClasses::IsKnown(std::string_view className) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    return t.classes.find(className) != t.classes.end();
}

// For IsA("Texture2D", "Texture") the first round finds no match, moves to the parent "Texture",
// and the second returns true. A name missing from the table ends the walk with false.
bool AssetClasses::IsA(std::string_view className, std::string_view base) {
    // The common answers need no table walk (and no lock).
    if (base.empty() || base == Object || className == base) return true;
    auto& t = table();
    std::lock_guard lock(t.mutex);
    std::string current(className);
    // The cap ends the walk even if registering names again has made a loop of parents.
    for (int depth = 0; depth < 64 && !current.empty(); ++depth) {
        if (current == base) return true;
        auto it = t.classes.find(current);
        if (it == t.classes.end()) return false;
        current = it->second.parent;
    }
    return false;
}

std::shared_ptr<Asset> AssetClasses::Create(const std::string& className, const std::string& name, Bytes data,
                                            const LoadContext* context) {
    // Copied out under the lock and called after it, so a loader may use this table itself; the
    // mutex is not recursive and would otherwise deadlock.
    ContextLoader loader;
    {
        auto& t = table();
        std::lock_guard lock(t.mutex);
        std::string current = className;
        for (int depth = 0; depth < 64 && !current.empty(); ++depth) {
            auto it = t.classes.find(current);
            if (it == t.classes.end()) break;
            // The nearest loader wins: a class registered under "Texture2D" without its own is
            // decoded by the Texture2D loader.
            if (it->second.loader) {
                loader = it->second.loader;
                break;
            }
            current = it->second.parent;
        }
    }
    // Without a loader the asset keeps its declared class and its bytes.
    if (!loader) return std::make_shared<Asset>(name, className, std::move(data));
    return loader(name, std::move(data), context);
}

}  // namespace Tech::Velmo::Host
