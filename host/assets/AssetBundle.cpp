/*
 * Opens zip archives as asset bundles, builds assets from their members, writes such archives, and
 * keeps a folder of downloaded ones. A load makes a libzip source, checks the sizes the members
 * claim, parses the index, refuses a name already loaded and then registers the bundle. Asset
 * requests go from a name or path to an index entry, then to a reader and a per-bundle cache, and
 * a loader may come back in for other members. Opening and unloading share two process-wide lists,
 * one of raw pointers for the name check and one of weak handles for handing bundles out. The
 * writer gathers its parts first and checks them only when the bytes are asked for.
 */
#include "host/assets/AssetBundle.h"
#include "host/assets/AssetBundleName.h"

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <stdexcept>
#include <system_error>

#include "host/assets/AssetJson.h"
#include "host/core/EngineLog.h"
#include "host/web/WebRequest.h"
#include "support/DurableFile.h"
#include "support/LazyLibrary.h"

namespace Tech::Velmo::Host {

namespace fs = std::filesystem;

namespace {

// libzip loads when the first bundle is opened or written.
struct Zip {
    Support::LazyLibrary library{VELMO_LIBZIP_SONAME};
    VELMO_LAZY_FUNCTION(zip_close);
    VELMO_LAZY_FUNCTION(zip_discard);
    VELMO_LAZY_FUNCTION(zip_error_fini);
    VELMO_LAZY_FUNCTION(zip_error_init);
    VELMO_LAZY_FUNCTION(zip_error_strerror);
    VELMO_LAZY_FUNCTION(zip_fclose);
    VELMO_LAZY_FUNCTION(zip_file_add);
    VELMO_LAZY_FUNCTION(zip_file_set_mtime);
    VELMO_LAZY_FUNCTION(zip_fopen_index);
    VELMO_LAZY_FUNCTION(zip_fread);
    VELMO_LAZY_FUNCTION(zip_get_num_entries);
    VELMO_LAZY_FUNCTION(zip_name_locate);
    VELMO_LAZY_FUNCTION(zip_open_from_source);
    VELMO_LAZY_FUNCTION(zip_source_buffer);
    VELMO_LAZY_FUNCTION(zip_source_buffer_create);
    VELMO_LAZY_FUNCTION(zip_source_close);
    VELMO_LAZY_FUNCTION(zip_source_file_create);
    VELMO_LAZY_FUNCTION(zip_source_free);
    VELMO_LAZY_FUNCTION(zip_source_keep);
    VELMO_LAZY_FUNCTION(zip_source_open);
    VELMO_LAZY_FUNCTION(zip_source_read);
    VELMO_LAZY_FUNCTION(zip_source_seek);
    VELMO_LAZY_FUNCTION(zip_source_tell);
    VELMO_LAZY_FUNCTION(zip_stat_index);
    VELMO_LAZY_FUNCTION(zip_stat_init);
    VELMO_LAZY_FUNCTION(zip_strerror);
};
const Zip& zip() { return Support::LoadOnce<Zip>(); }

// 2000-01-01 00:00:00 UTC, the time stamp of every member a writer adds.
constexpr std::time_t kMemberTime = 946684800;

// For the loaders, which report failures on the engine log.
bool zipLoaded(const std::string& failure) {
    // Calling zip() here forces the library to load, so a failure is logged and turned into a
    // failed open. The loaders call this before their first libzip call, which would otherwise
    // throw.
    try {
        zip();
        return true;
    } catch (const Support::LazyLibraryError& e) {
        EngineLog::Error(failure + ": " + e.what());
        return false;
    }
}

// Deflate cannot shrink data by more than about 1032:1; a member claiming
// more than that of its compressed bytes is lying.
constexpr zip_uint64_t MaxDeflateRatio = 1032;
// Members are inflated this much at a time.
constexpr std::size_t ReadChunk = 256u << 10;

// openArchive copies these into each Impl, so a change through SetLimits counts for bundles opened
// or reloaded afterwards and not for those already open.
AssetBundleLimits& limits() {
    static AssetBundleLimits l;
    return l;
}

// Consumes the error. The message belongs to the error object, so it is copied into a string
// before zip_error_fini releases it.
std::string zipErrorText(zip_error_t* err) {
    std::string text = zip().zip_error_strerror(err);
    zip().zip_error_fini(err);
    return text;
}

// Never destroyed: a bundle held by a static of the game's module is released
// during exit, possibly after this file's statics would have gone.
std::vector<AssetBundle*>& loadedBundles() {
    // Raw pointers, added by open and taken out by Unload. The destructor calls Unload, so no
    // pointer outlives its bundle.
    static auto* bundles = new std::vector<AssetBundle*>;
    return *bundles;
}

// Weak, so that this list does not keep a bundle alive. Expired handles stay until the next
// successful open sweeps them out.
std::vector<std::weak_ptr<AssetBundle>>& loadedHandles() {
    static auto* handles = new std::vector<std::weak_ptr<AssetBundle>>;
    return *handles;
}

}  // namespace

// Everything that belongs to one opened archive. Reload swaps the whole object, so no state of the
// old archive leaks into the new one. Entries must not be reordered after opening, since byName
// and byPath hold positions in them.
struct AssetBundle::Impl {
    std::string name;
    std::string origin;  // file path or "memory", for messages
    bool streamedScene = false;
    std::vector<AssetBundleEntry> entries;
    std::vector<std::string> scenes;
    std::vector<std::string> deps;
    // libzip reads straight from this buffer without owning it, so it must neither change nor be
    // freed while the archive is open.
    Bytes memory;  // the archive when loaded from memory
    // Must be set before openArchive runs: claimProblem refuses any member whose compressed size
    // is larger than this.
    zip_uint64_t archiveSize = 0;
    AssetBundleLimits limits;
    // Null means unloaded; IsLoaded, LoadAsset, Reload and Unload all test it.
    zip_t* archive = nullptr;
    // By archive path and class: one member may be a texture and a sprite.
    std::unordered_map<std::string, std::shared_ptr<Asset>> loaded;
    int loadDepth = 0;
    // Entry positions by name and by path, in index order.
    std::unordered_map<std::string, std::vector<std::size_t>> byName, byPath;

    // Discards instead of closing because there is nothing to write back. The body runs before the
    // fields are destroyed, so an archive held in memory still has its buffer here.
    ~Impl() {
        if (archive) zip().zip_discard(archive);
    }

    // For messages: a bundle "ui" loaded from memory shows as "ui (memory)", and before the index
    // has given a name only the origin is shown.
    std::string label() const { return name.empty() ? origin : name + " (" + origin + ")"; }

    // Checks every member's claimed size before any is read.
    bool checkClaims() const {
        zip_int64_t count = zip().zip_get_num_entries(archive, 0);
        zip_uint64_t total = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            zip().zip_stat_init(&st);
            // A member that cannot be examined is passed over here; read asks for the same details
            // and gives nothing when that fails.
            if (zip().zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
            // A member without a name is shown by its position, such as "#3".
            std::string member = (st.valid & ZIP_STAT_NAME) ? st.name : "#" + std::to_string(i);
            std::string why = claimProblem(member, st);
            if (!why.empty()) {
                EngineLog::Error("Asset bundle " + label() + ": " + why);
                return false;
            }
            // Each size has already passed its own cap, and the total is tested after every
            // addition, so many members that are each acceptable still cannot exceed the bundle
            // limit together.
            total += st.size;
            if (total > limits.MaxBundleBytes) {
                EngineLog::Error("Asset bundle " + label() + ": its members claim more than the limit of " +
                                 std::to_string(limits.MaxBundleBytes) + " bytes per bundle");
                return false;
            }
        }
        return true;
    }

    // Returns the reason a member's claim is refused, or an empty string when it is acceptable.
    // checkClaims applies it to the archive when it opens, and read applies it again to the one
    // member it is about to inflate.
    std::string claimProblem(const std::string& member, const zip_stat_t& st) const {
        if (!(st.valid & ZIP_STAT_SIZE)) return "member " + member + " has no size";
        const zip_uint64_t cap = member == AssetBundle::IndexName ? limits.MaxIndexBytes : limits.MaxEntryBytes;
        if (st.size > cap)
            return "member " + member + " claims " + std::to_string(st.size) + " bytes, over the limit of " + std::to_string(cap) +
                   (member == AssetBundle::IndexName ? " for the index" : " per member");
        if (st.valid & ZIP_STAT_COMP_SIZE) {
            // No member can hold more compressed bytes than the whole archive. Testing this first
            // also bounds the compressed size that the ratio test below multiplies.
            if (st.comp_size > archiveSize)
                return "member " + member + " claims " + std::to_string(st.comp_size) + " compressed bytes in an archive of " +
                       std::to_string(archiveSize);
            if (st.valid & ZIP_STAT_COMP_METHOD) {
                const bool stored = st.comp_method == ZIP_CM_STORE;
                const bool deflated = st.comp_method == ZIP_CM_DEFLATE;
                // Stored members must match exactly. Deflated ones get the ratio plus 1024 bytes
                // of slack for tiny members: 10 compressed bytes may claim up to 10 * 1032 + 1024
                // = 11344 bytes, and 11345 is refused.
                if ((stored && st.size != st.comp_size) || (deflated && st.size > st.comp_size * MaxDeflateRatio + 1024))
                    return "member " + member + " claims " + std::to_string(st.size) + " bytes from " + std::to_string(st.comp_size) +
                           " compressed bytes";
            }
        }
        return {};
    }

    // Inflates one member whole, or gives nullopt. An absent member or an unloaded bundle gives
    // nullopt without a log line, so callers that need a message for those must write it
    // themselves.
    std::optional<Bytes> read(std::string_view path) const {
        if (!archive) return std::nullopt;
        std::string p(path);
        const zip_int64_t index = zip().zip_name_locate(archive, p.c_str(), 0);
        if (index < 0) return std::nullopt;
        zip_stat_t st;
        zip().zip_stat_init(&st);
        if (zip().zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) return std::nullopt;
        if (std::string why = claimProblem(p, st); !why.empty()) {
            EngineLog::Error("Asset bundle " + label() + ": " + why);
            return std::nullopt;
        }
        zip_file_t* f = zip().zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        if (!f) {
            EngineLog::Error("Asset bundle " + label() + ": cannot open member " + p + ": " + zip().zip_strerror(archive));
            return std::nullopt;
        }
        // Grows with the bytes really inflated, never to the claim at once.
        Bytes out;
        // A claim is not yet proof of content, so at most one chunk is set aside up front: a
        // member claiming 1 MiB reserves 256 KiB.
        out.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, ReadChunk)));
        bool failed = false;
        // libzip stops at the claimed size and checks the CRC, so no read past it is needed.
        while (out.size() < st.size) {
            std::size_t at = out.size();
            // The last request is cut to what remains: a 600 KiB member is asked for in pieces of
            // 256, 256 and 88 KiB.
            std::size_t want = static_cast<std::size_t>(std::min<zip_uint64_t>(ReadChunk, st.size - at));
            out.resize(at + want);
            zip_int64_t got = zip().zip_fread(f, out.data() + at, want);
            if (got < 0) {
                failed = true;
                break;
            }
            // A read may return less than was asked, so the buffer is cut back to what arrived and
            // the next pass continues from there. A read of 0 ends the loop and leaves the
            // shortfall to the size check below.
            out.resize(at + static_cast<std::size_t>(got));
            if (got == 0) break;
        }
        zip().zip_fclose(f);
        // Only a complete member is handed out. An empty member skips the loop, passes with 0 == 0
        // and comes back as empty bytes, which is not the same as nullopt.
        if (failed || out.size() != st.size) {
            EngineLog::Error("Asset bundle " + label() + ": member " + p + " gave " + std::to_string(out.size()) + " bytes of the " +
                             std::to_string(st.size) + " it claims");
            return std::nullopt;
        }
        return out;
    }
};

namespace {

// The archive opened and its index read; nullptr after logging why not.
std::unique_ptr<AssetBundle::Impl> openArchive(std::unique_ptr<AssetBundle::Impl> impl, zip_source_t* source) {
    // Takes over both arguments. The Impl must arrive with its origin and archive size set, and
    // with its memory filled if the source reads from it.
    zip_error_t err;
    zip().zip_error_init(&err);
    zip_t* archive = zip().zip_open_from_source(source, ZIP_RDONLY, &err);
    if (!archive) {
        // A failed open leaves the source with the caller, so it is freed here. After a successful
        // open the archive owns it.
        zip().zip_source_free(source);
        EngineLog::Error("Cannot open asset bundle " + impl->origin + ": " + zipErrorText(&err));
        return nullptr;
    }
    zip().zip_error_fini(&err);
    // Set before any check, so that each early return below destroys the Impl and its destructor
    // discards the archive. The limits must be in place too before checkClaims and read use them.
    impl->archive = archive;
    impl->limits = limits();
    if (!impl->checkClaims()) return nullptr;

    // read stays silent about an absent member, so a missing index is looked for separately to get
    // its own message.
    if (zip().zip_name_locate(archive, std::string(AssetBundle::IndexName).c_str(), 0) < 0) {
        EngineLog::Error("Asset bundle " + impl->origin + " has no index " + std::string(AssetBundle::IndexName));
        return nullptr;
    }
    auto index = impl->read(AssetBundle::IndexName);
    if (!index) return nullptr;
    // The parser, the typed lookups and the checks below all report by throwing, so one handler
    // logs whatever is wrong with the index and drops the half-filled Impl.
    try {
        auto j = ParseAssetJson(std::string_view(reinterpret_cast<const char*>(index->data()), index->size()));
        if (!j.is_object()) throw std::runtime_error("the index is not a JSON object");
        impl->name = j.at("name").get<std::string>();
        if (impl->name.empty()) throw std::runtime_error("the bundle has no name");
        if (auto why = AssetBundleName::Problem(impl->name))
            throw std::runtime_error("bundle name " + AssetBundleName::Quoted(impl->name) + " " + *why);
        impl->streamedScene = j.value("streamedScene", false);
        if (j.contains("assets")) {
            for (const auto& a : j.at("assets")) {
                AssetBundleEntry e;
                e.Name = a.at("name").get<std::string>();
                e.ClassName = a.at("class").get<std::string>();
                // The path may be left out: an asset with only the name "icon" is read from the
                // member "icon".
                e.Path = a.value("path", e.Name);
                if (e.Name.empty()) throw std::runtime_error("an asset has no name");
                // One unknown class fails the whole bundle, so custom classes must be registered
                // before a bundle that uses them is opened.
                if (!AssetClasses::IsKnown(e.ClassName)) throw std::runtime_error("unknown asset class " + e.ClassName + " of " + e.Name);
                // Checked at opening, so that an entry pointing at nothing is found now and not at
                // the first request for it.
                if (zip().zip_name_locate(archive, e.Path.c_str(), 0) < 0) throw std::runtime_error("missing member " + e.Path + " of " + e.Name);
                impl->entries.push_back(std::move(e));
            }
        }
        if (j.contains("scenes"))
            for (const auto& s : j.at("scenes")) impl->scenes.push_back(s.get<std::string>());
        if (j.contains("deps"))
            for (const auto& d : j.at("deps")) {
                auto dep = d.get<std::string>();
                if (auto why = AssetBundleName::Problem(dep))
                    throw std::runtime_error("dependency " + AssetBundleName::Quoted(dep) + " " + *why);
                impl->deps.push_back(std::move(dep));
            }
        // Built once the entries are complete. Names and paths may repeat: entries 0 and 1 both
        // named "icon" give byName["icon"] = {0, 1}, and LoadAsset tries them in that order.
        for (std::size_t i = 0; i < impl->entries.size(); ++i) {
            impl->byName[impl->entries[i].Name].push_back(i);
            impl->byPath[impl->entries[i].Path].push_back(i);
        }
    } catch (const std::exception& e) {
        EngineLog::Error("Bad index in asset bundle " + impl->origin + ": " + e.what());
        return nullptr;
    }
    return impl;
}

// A file source over `path`; nullptr after logging why not.
zip_source_t* fileSource(const std::filesystem::path& path, AssetBundle::Impl& impl) {
    std::error_code ec;
    // Tested before libzip is needed, so a missing file is reported as such even where the library
    // cannot be loaded.
    if (!std::filesystem::is_regular_file(path, ec)) {
        EngineLog::Error("Unable to open archive file: " + path.string());
        return nullptr;
    }
    if (!zipLoaded("Unable to open archive file: " + path.string())) return nullptr;
    zip_error_t err;
    zip().zip_error_init(&err);
    // Also fills in the Impl, because the claim checks need the size of the archive on disk.
    impl.archiveSize = static_cast<zip_uint64_t>(std::filesystem::file_size(path, ec));
    zip_source_t* src = zip().zip_source_file_create(path.c_str(), 0, -1, &err);
    if (!src) {
        EngineLog::Error("Unable to open archive file: " + path.string() + ": " + zipErrorText(&err));
        return nullptr;
    }
    zip().zip_error_fini(&err);
    return src;
}

std::shared_ptr<AssetBundle> open(std::unique_ptr<AssetBundle::Impl> opened, zip_source_t* source) {
    auto impl = openArchive(std::move(opened), source);
    if (!impl) return nullptr;
    // The name is known only after the index has been read, so duplicates are caught this late.
    // Returning here destroys the new Impl and closes its archive; the bundle already loaded is
    // untouched.
    for (AssetBundle* b : loadedBundles()) {
        if (b->Name() == impl->name) {
            EngineLog::Error("The asset bundle '" + impl->origin + "' can't be loaded because another asset bundle named '" +
                             impl->name + "' is already loaded.");
            return nullptr;
        }
    }
    auto bundle = std::make_shared<AssetBundle>(std::move(impl));
    // Registered only after every check has passed, so neither list ever holds a bundle that
    // failed to open.
    loadedBundles().push_back(bundle.get());
    auto& handles = loadedHandles();
    std::erase_if(handles, [](const auto& w) { return w.expired(); });
    handles.push_back(bundle);
    return bundle;
}

}  // namespace

AssetBundle::AssetBundle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Takes the bundle off the list of loaded ones and closes its archive. Assets still held elsewhere
// live on, and after an explicit Unload this does nothing.
AssetBundle::~AssetBundle() { Unload(false); }

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::filesystem::path& given) {
    // The install folder may be addressed as "jar:file://...!/assets/..." on Android.
    std::filesystem::path path = given;
    try {
        // Without a local path for the given one, it is used as it stands. An exception from the
        // lookup becomes a logged, failed load.
        if (auto local = WebRequest::LocalPathOf(given.string())) path = *local;
    } catch (const std::exception& e) {
        EngineLog::Error("Unable to open archive file: " + given.string() + ": " + e.what());
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->origin = path.string();
    zip_source_t* src = fileSource(path, *impl);
    if (!src) return nullptr;
    return open(std::move(impl), src);
}

// Opens and checks the new archive completely before replacing anything, so every failure leaves
// the bundle as it was. The AssetBundle object stays the same, so both lists remain right.
// References obtained earlier from Name, Entries or Dependencies point into the old Impl and must
// not be used after success.
bool AssetBundle::Reload(const std::filesystem::path& path) {
    if (!impl_->archive) {
        EngineLog::Error("Cannot reload asset bundle " + impl_->label() + ": it is not loaded");
        return false;
    }
    auto impl = std::make_unique<Impl>();
    impl->origin = path.string();
    zip_source_t* src = fileSource(path, *impl);
    if (!src) return false;
    impl = openArchive(std::move(impl), src);
    if (!impl) return false;
    // Loaded bundles are told apart by name, and open's duplicate check does not run here, so a
    // reload may not change it.
    if (impl->name != impl_->name) {
        EngineLog::Error("Cannot reload asset bundle " + impl_->label() + " from " + path.string() + ": that file is the bundle '" +
                         impl->name + "'");
        return false;
    }
    // What was loaded from the old archive stays with whoever holds it.
    impl_ = std::move(impl);
    return true;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(Bytes data) {
    auto impl = std::make_unique<Impl>();
    impl->origin = "memory";
    // Moved in before the source is made, because the source keeps a pointer to this buffer.
    // Passing the Impl on moves only the pointer to it, so the buffer stays where it is.
    impl->memory = std::move(data);
    impl->archiveSize = impl->memory.size();
    if (!zipLoaded("Cannot open asset bundle from memory")) return nullptr;
    zip_error_t err;
    zip().zip_error_init(&err);
    // The 0 tells libzip not to free the buffer, which the Impl owns.
    zip_source_t* src = zip().zip_source_buffer_create(impl->memory.data(), impl->memory.size(), 0, &err);
    if (!src) {
        EngineLog::Error("Cannot open asset bundle from memory: " + zipErrorText(&err));
        return nullptr;
    }
    zip().zip_error_fini(&err);
    return open(std::move(impl), src);
}

// The name, entries, scenes and dependencies stay readable after Unload, which drops only the
// archive, its bytes and the cache.
const std::string& AssetBundle::Name() const { return impl_->name; }
bool AssetBundle::IsStreamedSceneAssetBundle() const { return impl_->streamedScene; }
const std::vector<std::string>& AssetBundle::Dependencies() const { return impl_->deps; }

void AssetBundle::SetLimits(const AssetBundleLimits& l) { limits() = l; }
AssetBundleLimits AssetBundle::Limits() { return limits(); }
bool AssetBundle::IsLoaded() const { return impl_->archive != nullptr; }
const std::vector<AssetBundleEntry>& AssetBundle::Entries() const { return impl_->entries; }

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    for (const auto& e : impl_->entries) names.push_back(e.Name);
    return names;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const { return impl_->scenes; }

// Looks at the index alone, for any class and without reading the member, so true does not promise
// that LoadAsset will succeed.
bool AssetBundle::Contains(std::string_view name) const {
    return std::any_of(impl_->entries.begin(), impl_->entries.end(), [&](const auto& e) { return e.Name == name || e.Path == name; });
}

// Takes the path of any member, whether or not the index lists it.
std::optional<Bytes> AssetBundle::ReadEntry(std::string_view path) const { return impl_->read(path); }

// Gives nullptr for an empty or unmatched name without logging; an unloaded bundle or a failed
// load is logged.
std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name, std::string_view className) {
    if (!impl_->archive) {
        EngineLog::Error("Cannot load " + std::string(name) + " from unloaded asset bundle " + impl_->name);
        return nullptr;
    }
    if (name.empty()) return nullptr;
    const AssetBundleEntry* found = nullptr;
    const std::string key(name);
    // Names are tried before paths. If entries of that name exist but none has a fitting class,
    // the search still goes on to the paths.
    for (const auto* index : {&impl_->byName, &impl_->byPath}) {
        if (found) break;
        auto it = index->find(key);
        if (it == index->end()) continue;
        // The first fitting entry in index order wins, so with several entries of one name an
        // empty class picks the one listed first.
        for (std::size_t i : it->second)
            if (AssetClasses::IsA(impl_->entries[i].ClassName, className)) {
                found = &impl_->entries[i];
                break;
            }
    }
    if (!found) return nullptr;
    return loadMember(found->Path, found->ClassName, found->Name);
}

// Serves both LoadAsset and the loaders' LoadMember, so an asset reached either way is the same
// cached object.
std::shared_ptr<Asset> AssetBundle::loadMember(const std::string& path, const std::string& className, const std::string& name) {
    // The asset's name is not part of the key: two entries with the same path and class share one
    // object, which keeps the name it was first built with.
    const std::string key = path + '\n' + className;
    // A destroyed asset does not count as cached; the code below builds a new one and puts it in
    // its place.
    if (auto it = impl_->loaded.find(key); it != impl_->loaded.end() && !it->second->IsDestroyed()) return it->second;
    // Loaders may load other members (a sprite its texture); a loop of them ends here.
    if (impl_->loadDepth >= 4) {
        // An asset enters the cache only once it is built, so the cache cannot stop a loop. If A
        // needs B and B needs A, the loads A, B, A, B nest at depths 0 to 3 and the fifth is
        // refused here.
        EngineLog::Error("Cannot load " + path + " from asset bundle " + impl_->name + ": members refer to each other too deeply");
        return nullptr;
    }
    auto bytes = impl_->read(path);
    if (!bytes) {
        EngineLog::Error("Cannot read " + path + " from asset bundle " + impl_->name);
        return nullptr;
    }
    AssetClasses::LoadContext context;
    context.Path = path;
    // The context is a local and its functions capture this bundle, so a loader may use them only
    // while it is running and must not keep them.
    context.ReadMember = [this](std::string_view member) -> std::optional<Bytes> {
        if (zip().zip_name_locate(impl_->archive, std::string(member).c_str(), 0) < 0) return std::nullopt;
        return impl_->read(member);
    };
    context.LoadMember = [this](std::string_view member, std::string_view cls) {
        std::string m(member);
        // A member that does not exist gives a null asset quietly, where loadMember would log that
        // it cannot be read.
        if (zip().zip_name_locate(impl_->archive, m.c_str(), 0) < 0) return std::shared_ptr<Asset>();
        // Such a request carries no index name, so the file stem stands in: "ui/icon.png" is named
        // "icon".
        auto stem = fs::path(m).stem().string();
        return loadMember(m, std::string(cls), stem);
    };
    // Counts the loads now in progress. Both the normal path and the handler take it back, since a
    // count left too high would make later loads fail as too deep.
    ++impl_->loadDepth;
    try {
        auto asset = AssetClasses::Create(className, name, std::move(*bytes), &context);
        --impl_->loadDepth;
        // A null result is not cached, so the next request runs the loader again.
        if (!asset) return nullptr;
        impl_->loaded[key] = asset;
        return asset;
    } catch (const std::exception& e) {
        --impl_->loadDepth;
        EngineLog::Error("Cannot load asset " + name + " (" + className + ") from asset bundle " + impl_->name + ": " + e.what());
        return nullptr;
    }
}

std::vector<std::shared_ptr<Asset>> AssetBundle::LoadAllAssets(std::string_view className) {
    std::vector<std::shared_ptr<Asset>> out;
    // Walks a copy, because loading runs loaders, and the bundle's own list would be replaced if
    // one of them led to a Reload. Entries that fail to load are left out of the result.
    for (const auto& e : std::vector<AssetBundleEntry>(impl_->entries))
        if (AssetClasses::IsA(e.ClassName, className))
            if (auto a = LoadAsset(e.Path, e.ClassName)) out.push_back(std::move(a));
    return out;
}

// Safe to repeat: the second call finds no archive and returns. That also means a later call with
// true does not destroy assets that an earlier call with false let go.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (!impl_->archive) return;
    zip().zip_discard(impl_->archive);
    // Marks the bundle as unloaded and keeps the destructor of Impl from discarding the archive
    // twice. The memory may go only now, as the archive was still reading from it.
    impl_->archive = nullptr;
    impl_->memory.clear();
    impl_->memory.shrink_to_fit();
    // Moved to a local so that the OnDestroy hooks run below find an empty cache and cannot
    // disturb the loop. Without the flag, the bundle just drops its references when the local goes
    // away.
    auto loaded = std::move(impl_->loaded);
    impl_->loaded.clear();
    if (unloadAllLoadedObjects)
        for (auto& [path, asset] : loaded) asset->Destroy();
    auto& all = loadedBundles();
    // Frees the name for another bundle. The weak handle stays behind, which is why
    // GetAllLoadedAssetBundles also asks IsLoaded.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
    std::vector<std::shared_ptr<AssetBundle>> out;
    for (const auto& w : loadedHandles())
        if (auto b = w.lock(); b && b->IsLoaded()) out.push_back(std::move(b));
    return out;
}

// At most one bundle can match, as open and Reload keep loaded names unique.
std::shared_ptr<AssetBundle> AssetBundle::FindLoaded(std::string_view name) {
    for (auto& b : GetAllLoadedAssetBundles())
        if (b->Name() == name) return b;
    return nullptr;
}

// ---- writer

AssetBundleWriter::AssetBundleWriter(std::string name, bool streamedScene) : name_(std::move(name)), streamedScene_(streamedScene) {}

AssetBundleWriter& AssetBundleWriter::Add(std::string name, std::string className, Bytes data, std::string path) {
    // Must come before the name is moved away on the next line.
    if (path.empty()) path = name;
    items_.push_back({{std::move(name), std::move(className), std::move(path)}, std::move(data)});
    return *this;
}

AssetBundleWriter& AssetBundleWriter::AddScene(std::string scenePath) {
    scenes_.push_back(std::move(scenePath));
    return *this;
}

AssetBundleWriter& AssetBundleWriter::AddDependency(std::string bundleName) {
    deps_.push_back(std::move(bundleName));
    return *this;
}

// Adds a further index entry for a member that is stored anyway, such as a sprite over a texture's
// file. ToBytes checks that the member exists, so the order of the calls does not matter.
AssetBundleWriter& AssetBundleWriter::AddEntry(std::string name, std::string className, std::string path) {
    aliases_.push_back({std::move(name), std::move(className), std::move(path)});
    return *this;
}

// Stores bytes without an index entry. They can be reached through ReadEntry or by a loader
// through its context, but LoadAsset does not find them unless AddEntry lists them.
AssetBundleWriter& AssetBundleWriter::AddMember(std::string path, Bytes data) {
    members_.emplace_back(std::move(path), std::move(data));
    return *this;
}

Bytes AssetBundleWriter::ToBytes() const {
    if (auto why = AssetBundleName::Problem(name_)) throw std::runtime_error("bundle name " + AssetBundleName::Quoted(name_) + " " + *why);
    for (const auto& d : deps_)
        if (auto why = AssetBundleName::Problem(d)) throw std::runtime_error("dependency " + AssetBundleName::Quoted(d) + " " + *why);
    nlohmann::json index;
    index["name"] = name_;
    index["streamedScene"] = streamedScene_;
    index["assets"] = nlohmann::json::array();
    // Starts with the index's own path, so that no item or member can take its place.
    std::set<std::string> paths{std::string(AssetBundle::IndexName)};
    for (const auto& item : items_) {
        if (!paths.insert(item.Entry.Path).second) throw std::runtime_error("Duplicate bundle member " + item.Entry.Path);
        index["assets"].push_back({{"name", item.Entry.Name}, {"class", item.Entry.ClassName}, {"path", item.Entry.Path}});
    }
    index["scenes"] = scenes_;
    index["deps"] = deps_;
    for (const auto& [path, data] : members_)
        if (!paths.insert(path).second) throw std::runtime_error("Duplicate bundle member " + path);
    // Runs after the items and members, when the set holds every path. The index is in the set as
    // well and has to be ruled out separately.
    for (const auto& e : aliases_) {
        if (!paths.contains(e.Path) || e.Path == AssetBundle::IndexName) throw std::runtime_error("No bundle member " + e.Path + " for " + e.Name);
        index["assets"].push_back({{"name", e.Name}, {"class", e.ClassName}, {"path", e.Path}});
    }
    // Must stay alive until zip_close, which is when libzip reads the data handed to it.
    const std::string indexText = index.dump(1);

    zip_error_t err;
    zip().zip_error_init(&err);
    zip_source_t* out = zip().zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!out) throw std::runtime_error("Cannot create bundle archive: " + zipErrorText(&err));
    // The archive takes over one reference and drops it when it closes. This extra one keeps the
    // buffer alive so the finished bytes can be read from it.
    zip().zip_source_keep(out);
    zip_t* za = zip().zip_open_from_source(out, ZIP_TRUNCATE, &err);
    if (!za) {
        zip().zip_source_free(out);
        throw std::runtime_error("Cannot create bundle archive: " + zipErrorText(&err));
    }
    // Throws every time, so the code after a call to it is not reached. The message is copied
    // first, because it belongs to the archive being discarded.
    auto fail = [&](const std::string& what) {
        std::string text = what + ": " + zip().zip_strerror(za);
        zip().zip_discard(za);
        zip().zip_source_free(out);
        throw std::runtime_error(text);
    };
    auto add = [&](const std::string& path, const void* data, std::size_t size) {
        // zip_close reads the data, which outlives the archive here.
        zip_source_t* s = zip().zip_source_buffer(za, data, size, 0);
        // Once added, the source belongs to the archive; only a failed add leaves it to be freed
        // here.
        const zip_int64_t at = s ? zip().zip_file_add(za, path.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (at < 0) {
            if (s) zip().zip_source_free(s);
            fail("Cannot add " + path);
        }
        // A fixed time stamp: the same content packs to the same bytes, so a
        // rebuild leaves unchanged bundles alone (and a watching client too).
        if (zip().zip_file_set_mtime(za, static_cast<zip_uint64_t>(at), kMemberTime, 0) != 0) fail("Cannot date " + path);
    };
    add(std::string(AssetBundle::IndexName), indexText.data(), indexText.size());
    for (const auto& item : items_) add(item.Entry.Path, item.Data.data(), item.Data.size());
    for (const auto& [path, data] : members_) add(path, data.data(), data.size());
    // Compression and writing happen here. A successful close frees the archive, while a failed
    // one leaves it open, so fail can still read its error and discard it.
    if (zip().zip_close(za) != 0) fail("Cannot write bundle archive");

    Bytes bytes;
    if (zip().zip_source_open(out) == 0) {
        // The finished size is found by seeking to the end, after which the position is put back
        // for the read.
        zip().zip_source_seek(out, 0, SEEK_END);
        zip_int64_t size = zip().zip_source_tell(out);
        zip().zip_source_seek(out, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(static_cast<std::size_t>(size));
            zip_int64_t got = zip().zip_source_read(out, bytes.data(), bytes.size());
            // A short read is treated like a failed one: clearing the bytes leads to the exception
            // below. A real archive is never empty, since it holds at least the index.
            if (got != size) bytes.clear();
        }
        zip().zip_source_close(out);
    }
    zip().zip_source_free(out);
    if (bytes.empty()) throw std::runtime_error("Cannot read back the bundle archive");
    return bytes;
}

void AssetBundleWriter::WriteFile(const std::filesystem::path& path) const {
    // Built before the disk is touched, so bad content throws without creating folders or changing
    // an existing file.
    Bytes bytes = ToBytes();
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    if (const auto failure = Support::WriteFileDurably(path, {bytes})) throw std::runtime_error(failure->Describe());
}

// ---- cache of downloaded bundles

namespace {
// An empty path means there is no cache: Store and Find then give up, and ClearCache has nothing
// to do.
std::filesystem::path& cacheFolder() {
    static std::filesystem::path folder;
    return folder;
}
// The bundle name is used directly as the file name in the cache folder, so Store and Find test it
// before they build a path.
bool plainName(std::string_view name) { return !AssetBundleName::PlainProblem(name); }
}  // namespace

void AssetBundleCache::SetFolder(std::filesystem::path folder) { cacheFolder() = std::move(folder); }
const std::filesystem::path& AssetBundleCache::Folder() { return cacheFolder(); }

bool AssetBundleCache::Store(std::string_view name, const Bytes& data) {
    if (cacheFolder().empty() || !plainName(name)) return false;
    std::error_code ec;
    std::filesystem::create_directories(cacheFolder(), ec);
    // The error of creating the folder is not looked at, because the write then fails as well and
    // gives false. The call returns a failure or nothing, hence the negation.
    return !Support::WriteFileDurably(cacheFolder() / std::string(name), {data});
}

// Says only that a file of that name is there; whether it is a sound bundle shows when it is
// opened.
std::optional<std::filesystem::path> AssetBundleCache::Find(std::string_view name) {
    if (cacheFolder().empty() || !plainName(name)) return std::nullopt;
    auto path = cacheFolder() / std::string(name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

bool AssetBundleCache::ClearCache() {
    if (cacheFolder().empty()) return true;
    std::error_code ec;
    // Removes the folder itself along with its contents; the next Store creates it again. A folder
    // that does not exist is not an error.
    std::filesystem::remove_all(cacheFolder(), ec);
    if (ec) {
        EngineLog::Error("Cannot clear the asset bundle cache " + cacheFolder().string() + ": " + ec.message());
        return false;
    }
    return true;
}

}  // namespace Tech::Velmo::Host
