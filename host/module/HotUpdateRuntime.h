#pragma once
// The hot-update runtime: supplementary metadata for the compiled modules, and
// code modules loaded from bytes.
//
// A metadata file is a small JSON descriptor of one compiled module:
//   {"format": "velmo-metadata", "module": "VelmoStage.dll", "runtime": 1, "superset": true}
// "runtime" is the runtime interface version the descriptor was made for.
// A code module is an ELF shared object; it is loaded from memory
// (memfd_create + dlopen) and registers its types from its static
// initialisers. A module stays loaded until UnloadModule (hot reload) takes it
// out; the caller must first drop everything that points into its code.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

using Bytes = std::vector<std::uint8_t>;

enum class MetadataLoadResult {
    OK = 0,
    FileMissing = 1,      // no bytes were given
    BadImageFormat = 2,   // the bytes are not a metadata descriptor
    VersionMismatch = 3,  // made for another runtime version or mode
};

// "OK", "FileMissing", "BadImageFormat", "VersionMismatch".
VELMO_HOST_API std::string_view ToString(MetadataLoadResult result);

enum class MetadataMode {
    // The descriptor must describe exactly the compiled module.
    Consistent,
    // The descriptor may describe more than the compiled module.
    SuperSet,
};

// One address range of a loaded module's mapped image [Begin, End).
struct VELMO_HOST_API ModuleRange {
    std::uintptr_t Begin = 0;
    std::uintptr_t End = 0;
};

class VELMO_HOST_API HotUpdateModule {
public:
    HotUpdateModule(std::string name, void* handle, int fd = -1);
    ~HotUpdateModule();
    HotUpdateModule(const HotUpdateModule&) = delete;
    HotUpdateModule& operator=(const HotUpdateModule&) = delete;

    const std::string& Name() const { return name_; }
    // Address of an exported symbol, or nullptr (also once unloaded).
    void* Symbol(const char* symbol) const;
    bool IsLoaded() const { return handle_ != nullptr; }
    // The loadable segments of the image as mapped now (empty once unloaded):
    // code, read-only data, type information and writable data of the module.
    std::vector<ModuleRange> Ranges() const;
    // The bytes the module was loaded from (read back from its memory file).
    std::optional<Bytes> Image() const;
    // Whether any part of the image is still in the process's mappings
    // (/proc/self/maps), found by the memory file's inode.
    bool IsMapped() const;

private:
    friend class HotUpdateRuntime;
    std::string name_;
    void* handle_;
    int fd_;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

class VELMO_HOST_API HotUpdateRuntime {
public:
    static constexpr int RuntimeVersion = 1;
    static constexpr std::string_view MetadataFormat = "velmo-metadata";

    static MetadataLoadResult LoadMetadata(std::optional<std::span<const std::uint8_t>> bytes, MetadataMode mode);
    // Module names whose metadata has been loaded, in order.
    static std::vector<std::string> LoadedMetadata();
    // A descriptor for `module` (the demo content and the tests write these).
    static std::string MakeMetadata(std::string_view module, bool superset = true, int runtimeVersion = RuntimeVersion);

    // Loads a code module; `name` names it in messages and in /proc/self/maps.
    // A module of the same name that is already loaded is returned as it is
    // (with a warning when this application run loaded it already; a later
    // run that loads the same bytes gets the loaded binary, logged as a load).
    // nullptr on failure; the reason is on the engine log and in LastError().
    static std::shared_ptr<HotUpdateModule> LoadModule(std::span<const std::uint8_t> bytes, std::string_view name);
    static std::shared_ptr<HotUpdateModule> FindModule(std::string_view name);
    static const std::string& LastError();

    // Closes the module of that name (dlclose) and forgets it, so a later
    // LoadModule loads new bytes. Everything that points into its code
    // (objects of its classes, callbacks, type information) must be gone
    // first. True when the image has left the process's mappings; false when
    // no such module is loaded, or when the loader kept the image mapped
    // (a unique symbol, a thread-local destructor still pending): then the
    // reason is on the engine log and in LastError(), and the old image
    // stays in memory while the name is free for the next load.
    static bool UnloadModule(std::string_view name);
};

}  // namespace Tech::Velmo::Host
