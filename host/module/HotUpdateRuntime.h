#pragma once
// The hot-update runtime: supplementary metadata for the compiled modules, and
// code modules loaded from bytes.
//
// A metadata file is a small JSON descriptor of one compiled module:
//   {"format": "velmo-metadata", "module": "VelmoStage.dll", "runtime": 1, "superset": true}
// "runtime" is the runtime interface version the descriptor was made for.
// A code module is an ELF shared object; it is loaded from memory
// (memfd_create + dlopen) and registers its types from its static
// initialisers. Modules are never unloaded. Main thread only.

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

class VELMO_HOST_API HotUpdateModule {
public:
    HotUpdateModule(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}
    const std::string& Name() const { return name_; }
    // Address of an exported symbol, or nullptr.
    void* Symbol(const char* symbol) const;

private:
    std::string name_;
    void* handle_;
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
};

}  // namespace Tech::Velmo::Host
