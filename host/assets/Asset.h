#pragma once
// Engine assets loaded from asset bundles, and the table of asset classes.
//
// Every asset class has a name ("TextAsset", "Texture2D", "SceneNodeTemplate",
// ...) and a parent class; "Object" is the root. A request for a class is met
// by an asset of that class or of a class derived from it. A class may have a
// loader that turns an entry's bytes into a richer asset; without one the
// asset is a plain Asset holding its bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

using Bytes = std::vector<std::uint8_t>;

class VELMO_HOST_API Asset {
public:
    Asset(std::string name, std::string className, Bytes data);
    virtual ~Asset() = default;
    Asset(const Asset&) = delete;
    Asset& operator=(const Asset&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& ClassName() const { return className_; }
    // The entry's bytes as stored in the bundle.
    const Bytes& Data() const { return data_; }

    // A destroyed asset stays a valid object but is no longer usable.
    bool IsDestroyed() const { return destroyed_; }
    void Destroy();
    // Unloads the asset from memory on its own (its bundle stays open). An
    // unloaded asset is gone for good; its bundle loads a fresh copy when asked again.
    void Unload() { Destroy(); }

protected:
    virtual void OnDestroy() {}

private:
    std::string name_;
    std::string className_;
    Bytes data_;
    bool destroyed_ = false;
};

// UTF-8 text or raw bytes (class "TextAsset").
class VELMO_HOST_API TextAsset : public Asset {
public:
    static constexpr std::string_view AssetClassName = "TextAsset";
    TextAsset(std::string name, Bytes data);
    // The text with a UTF-8 byte-order mark skipped.
    std::string Text() const;
};

class VELMO_HOST_API AssetClasses {
public:
    static constexpr std::string_view Object = "Object";
    static constexpr std::string_view Text = "TextAsset";
    static constexpr std::string_view SceneNodeTemplate = "SceneNodeTemplate";

    static constexpr std::string_view Texture2D = "Texture2D";
    static constexpr std::string_view Sprite = "Sprite";
    static constexpr std::string_view SpriteAtlas = "SpriteAtlas";
    static constexpr std::string_view AudioClip = "AudioClip";
    static constexpr std::string_view Font = "Font";
    static constexpr std::string_view Material = "Material";

    struct Entry {
        std::string Name, Path;
    };
    // What a loader may read besides its own bytes: other members of the
    // bundle the entry comes from. Absent when an asset is made from bytes alone.
    struct LoadContext {
        std::string Path;  // the entry's archive path
        std::function<std::optional<Bytes>(std::string_view path)> ReadMember;
        // The bundle's one object of that class made from that member.
        std::function<std::shared_ptr<Asset>(std::string_view path, std::string_view className)> LoadMember;
    };
    // Makes the asset from its entry and bytes; may throw on malformed data.
    using Loader = std::function<std::shared_ptr<Asset>(const std::string& name, Bytes data)>;
    using ContextLoader = std::function<std::shared_ptr<Asset>(const std::string& name, Bytes data, const LoadContext* context)>;

    // Adds or replaces a class; `parent` must be known ("Object" at least).
    static bool Register(std::string_view className, std::string_view parent, Loader loader = nullptr);
    static bool Register(std::string_view className, std::string_view parent, ContextLoader loader);
    static bool IsKnown(std::string_view className);
    // Whether `className` is `base` or derives from it; "" as base means any class.
    static bool IsA(std::string_view className, std::string_view base);
    // Builds the asset through the class's loader (or its nearest ancestor's).
    static std::shared_ptr<Asset> Create(const std::string& className, const std::string& name, Bytes data,
                                         const LoadContext* context = nullptr);
};

}  // namespace Tech::Velmo::Host
