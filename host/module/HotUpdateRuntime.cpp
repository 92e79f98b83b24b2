#include "host/module/HotUpdateRuntime.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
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

HotUpdateModule::HotUpdateModule(std::string name, void* handle, int fd) : name_(std::move(name)), handle_(handle), fd_(fd) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

// A loaded module's memory file stays open for the process (the loader knows
// the module by that path); UnloadModule closes it once the image is gone.
HotUpdateModule::~HotUpdateModule() = default;

void* HotUpdateModule::Symbol(const char* symbol) const { return handle_ ? dlsym(handle_, symbol) : nullptr; }

std::vector<ModuleRange> HotUpdateModule::Ranges() const {
    std::vector<ModuleRange> out;
    if (!handle_) return out;
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map) return out;
    struct Search {
        const link_map* map;
        std::vector<ModuleRange>* out;
    } search{map, &out};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_addr != s->map->l_addr || !info->dlpi_name || std::strcmp(info->dlpi_name, s->map->l_name) != 0)
                return 0;
            const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
                const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
                const std::uintptr_t end = begin + ph.p_memsz;
                s->out->push_back(ModuleRange{begin & ~(page - 1), (end + page - 1) & ~(page - 1)});
            }
            return 1;
        },
        &search);
    return out;
}

std::optional<Bytes> HotUpdateModule::Image() const {
    if (fd_ < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) return std::nullopt;
    Bytes bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

bool HotUpdateModule::IsMapped() const {
    if (inode_ == 0) return false;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // start-end perms offset major:minor inode path
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        unsigned int major = 0, minor = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu", &start, &end, perms, &offset, &major, &minor, &inode) != 7)
            continue;
        if (inode == inode_ && major == ::major(static_cast<dev_t>(device_)) && minor == ::minor(static_cast<dev_t>(device_)))
            return true;
    }
    return false;
}

namespace {
struct RuntimeState {
    std::vector<std::string> metadata;
    std::map<std::string, std::shared_ptr<HotUpdateModule>, std::less<>> modules;
    // Per module: the application run that last loaded it, and its bytes' size and hash.
    struct Loaded {
        std::uint64_t run = 0;
        std::size_t size = 0;
        std::size_t hash = 0;
    };
    std::map<std::string, Loaded, std::less<>> loaded;
    // Unloaded modules the loader kept mapped: their memory files stay open,
    // since the loader would take a new file at the same path for the old image.
    std::vector<std::shared_ptr<HotUpdateModule>> stillMapped;
    std::string lastError;
};
RuntimeState& runtimeState() {
    static RuntimeState s;
    return s;
}

std::shared_ptr<HotUpdateModule> fail(std::string text) {
    EngineLog::Error(text);
    runtimeState().lastError = std::move(text);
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
    auto& loaded = runtimeState().metadata;
    if (std::find(loaded.begin(), loaded.end(), name) == loaded.end()) loaded.push_back(std::move(name));
    return MetadataLoadResult::OK;
}

std::vector<std::string> HotUpdateRuntime::LoadedMetadata() { return runtimeState().metadata; }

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
    if (auto it = runtimeState().modules.find(moduleName); it != runtimeState().modules.end()) {
        auto& loaded = runtimeState().loaded[moduleName];
        // Binaries stay loaded for the process: a new run loading the same
        // bytes gets this one, just as a fresh load.
        if (run != 0 && loaded.run != run && loaded.size == bytes.size() && loaded.hash == hash) {
            loaded.run = run;
            runtimeState().lastError.clear();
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
    // The loader knows the module by its path, so the descriptor stays open
    // while the module is loaded: a later module given the same descriptor
    // number would otherwise be taken for this one.
    auto module = std::make_shared<HotUpdateModule>(moduleName, handle, fd);
    runtimeState().modules.emplace(moduleName, module);
    runtimeState().loaded[moduleName] = RuntimeState::Loaded{run, bytes.size(), hash};
    runtimeState().lastError.clear();
    EngineLog::Info("Loaded module " + moduleName + " (" + std::to_string(bytes.size()) + " bytes)");
    return module;
}

std::shared_ptr<HotUpdateModule> HotUpdateRuntime::FindModule(std::string_view name) {
    auto it = runtimeState().modules.find(name);
    return it == runtimeState().modules.end() ? nullptr : it->second;
}

const std::string& HotUpdateRuntime::LastError() { return runtimeState().lastError; }

bool HotUpdateRuntime::UnloadModule(std::string_view name) {
    auto it = runtimeState().modules.find(name);
    if (it == runtimeState().modules.end()) {
        runtimeState().lastError = "Cannot unload module " + std::string(name) + ": it is not loaded";
        return false;
    }
    std::shared_ptr<HotUpdateModule> module = it->second;
    runtimeState().modules.erase(it);
    if (auto loaded = runtimeState().loaded.find(name); loaded != runtimeState().loaded.end()) runtimeState().loaded.erase(loaded);
    void* handle = module->handle_;
    module->handle_ = nullptr;
    dlerror();
    if (dlclose(handle) != 0) {
        const char* why = dlerror();
        fail("Cannot unload module " + module->Name() + ": " + (why ? why : "dlclose failed"));
        return false;
    }
    // The descriptor goes once the image is unmapped; a still mapped image
    // keeps it, so its path cannot be taken by the next module's file.
    if (module->IsMapped()) {
        runtimeState().stillMapped.push_back(module);
        fail("Module " + module->Name() +
             " is still mapped after unloading (a unique symbol or a pending thread-local destructor keeps it); "
             "its image stays in memory");
        return false;
    }
    ::close(module->fd_);
    module->fd_ = -1;
    runtimeState().lastError.clear();
    EngineLog::Info("Unloaded module " + module->Name());
    return true;
}

}  // namespace Tech::Velmo::Host
