#include "host/module/HotUpdateRuntime.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "host/module/ElfImage.h"
#include "host/core/Application.h"
#include "host/core/EngineLog.h"

namespace Tech::Velmo::Host {

std::string_view ToString(MetadataLoadResult result) {
    switch (result) {
        case MetadataLoadResult::OK: return "OK";
        case MetadataLoadResult::FileMissing: return "FileMissing";
        case MetadataLoadResult::BadImageFormat: return "BadImageFormat";
        case MetadataLoadResult::VersionMismatch: return "VersionMismatch";
    }
    return "Unknown";
}

void* HotUpdateModule::Symbol(const char* symbol) const { return handle_ ? dlsym(handle_, symbol) : nullptr; }

namespace {
struct State {
    std::vector<std::string> metadata;
    std::map<std::string, std::shared_ptr<HotUpdateModule>, std::less<>> modules;
    // Per module: the application run that last loaded it, and its bytes' size and hash.
    struct Loaded {
        std::uint64_t run = 0;
        std::size_t size = 0;
        std::size_t hash = 0;
    };
    std::map<std::string, Loaded, std::less<>> loaded;
    std::string lastError;
};
State& state() {
    static State s;
    return s;
}

std::shared_ptr<HotUpdateModule> fail(std::string text) {
    EngineLog::Error(text);
    state().lastError = std::move(text);
    return nullptr;
}
}  // namespace

MetadataLoadResult HotUpdateRuntime::LoadMetadata(std::optional<std::span<const std::uint8_t>> bytes, MetadataMode mode) {
    if (!bytes || bytes->empty()) return MetadataLoadResult::FileMissing;
    nlohmann::json j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("format", "") != MetadataFormat) return MetadataLoadResult::BadImageFormat;
    auto module = j.find("module");
    auto runtime = j.find("runtime");
    if (module == j.end() || !module->is_string() || module->get<std::string>().empty() || runtime == j.end() ||
        !runtime->is_number_integer())
        return MetadataLoadResult::BadImageFormat;
    if (runtime->get<long long>() != RuntimeVersion) return MetadataLoadResult::VersionMismatch;
    // A superset descriptor only fits the mode that allows one.
    if (mode == MetadataMode::Consistent && j.value("superset", false)) return MetadataLoadResult::VersionMismatch;
    auto name = module->get<std::string>();
    auto& loaded = state().metadata;
    if (std::find(loaded.begin(), loaded.end(), name) == loaded.end()) loaded.push_back(std::move(name));
    return MetadataLoadResult::OK;
}

std::vector<std::string> HotUpdateRuntime::LoadedMetadata() { return state().metadata; }

std::string HotUpdateRuntime::MakeMetadata(std::string_view module, bool superset, int runtimeVersion) {
    nlohmann::json j;
    j["format"] = MetadataFormat;
    j["module"] = module;
    j["runtime"] = runtimeVersion;
    j["superset"] = superset;
    return j.dump();
}

std::shared_ptr<HotUpdateModule> HotUpdateRuntime::LoadModule(std::span<const std::uint8_t> bytes, std::string_view name) {
    std::string moduleName(name.empty() ? "module" : name);
    auto* app = Application::Current();
    const std::uint64_t run = app ? app->RunId() : 0;
    const std::size_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (auto it = state().modules.find(moduleName); it != state().modules.end()) {
        auto& loaded = state().loaded[moduleName];
        // Binaries stay loaded for the process: a new run loading the same
        // bytes gets this one, just as a fresh load.
        if (run != 0 && loaded.run != run && loaded.size == bytes.size() && loaded.hash == hash) {
            loaded.run = run;
            state().lastError.clear();
            EngineLog::Info("Loaded module " + moduleName + " (" + std::to_string(bytes.size()) + " bytes)");
            return it->second;
        }
        EngineLog::Warning("Module " + moduleName + " is already loaded");
        return it->second;
    }
    // The loader maps the bytes as they are: a truncated or damaged file would fault the process, not fail the load.
    if (auto problem = ElfImage::Problem(bytes))
        return fail("Cannot load module " + moduleName + ": not an ELF shared object (" + std::to_string(bytes.size()) +
                    " bytes): " + *problem);

    int fd = memfd_create(moduleName.c_str(), MFD_CLOEXEC);
    if (fd < 0) return fail("Cannot load module " + moduleName + ": memfd_create: " + std::strerror(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = errno;
            ::close(fd);
            return fail("Cannot load module " + moduleName + ": write: " + std::strerror(err));
        }
        written += static_cast<std::size_t>(n);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        ::close(fd);
        return fail("Cannot load module " + moduleName + ": " + (why ? why : "dlopen failed"));
    }
    // The loader knows the module by its path, so the descriptor stays open: a
    // later module given the same descriptor number would otherwise be taken
    // for this one. Modules are never unloaded.
    auto module = std::make_shared<HotUpdateModule>(moduleName, handle);
    state().modules.emplace(moduleName, module);
    state().loaded[moduleName] = State::Loaded{run, bytes.size(), hash};
    state().lastError.clear();
    EngineLog::Info("Loaded module " + moduleName + " (" + std::to_string(bytes.size()) + " bytes)");
    return module;
}

std::shared_ptr<HotUpdateModule> HotUpdateRuntime::FindModule(std::string_view name) {
    auto it = state().modules.find(name);
    return it == state().modules.end() ? nullptr : it->second;
}

const std::string& HotUpdateRuntime::LastError() { return state().lastError; }

}  // namespace Tech::Velmo::Host
