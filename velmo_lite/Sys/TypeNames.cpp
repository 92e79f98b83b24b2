#include "velmo_lite/Sys/TypeNames.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace Tech::Velmo::Sys {

std::string TypeNames::Demangle(const char* mangled) {
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter. On failure
    // the mangled text is returned unchanged.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

std::string TypeNames::Dotted(std::string_view cxxName) {
    std::string out;
    out.reserve(cxxName.size());
    for (std::size_t i = 0; i < cxxName.size(); ++i) {
        if (cxxName[i] == ':' && i + 1 < cxxName.size() && cxxName[i + 1] == ':') {
            out.push_back('.');
            // Skips the second colon; a single colon is copied as it is.
            ++i;
        } else {
            out.push_back(cxxName[i]);
        }
    }
    return out;
}

std::string_view TypeNames::LastSegment(std::string_view fullName) {
    int depth = 0;
    // Scans from the right, so '>' opens a bracket level and '<' closes it. In "A.B<C.D>" the dot
    // before D is met at depth 1 and passed over, the one before B at depth 0, giving "B<C.D>".
    for (std::size_t i = fullName.size(); i-- > 0;) {
        char c = fullName[i];
        if (c == '>') ++depth;
        else if (c == '<') --depth;
        else if (c == '.' && depth == 0) return fullName.substr(i + 1);
    }
    return fullName;
}

namespace {
struct NameCache {
    std::shared_mutex lock;
    std::unordered_map<std::type_index, std::string> names;
};
NameCache& nameCache() {
    static NameCache cache;
    return cache;
}
}  // namespace

std::size_t TypeNames::forget(bool (*pick)(const char* name, void* data), void* data) {
    auto& c = nameCache();
    std::unique_lock write(c.lock);
    return std::erase_if(c.names, [&](const auto& entry) { return pick(entry.first.name(), data); });
}

const std::string& TypeNames::FullName(const std::type_info& type) {
    // Names live while their type does; the node-based map keeps references stable.
    auto& lock = nameCache().lock;
    auto& cache = nameCache().names;
    {
        std::shared_lock read(lock);
        auto it = cache.find(type);
        if (it != cache.end()) return it->second;
    }
    std::string name = Dotted(Demangle(type.name()));
    std::unique_lock write(lock);
    return cache.try_emplace(type, std::move(name)).first->second;
}

std::string TypeNames::SimpleName(const std::type_info& type) {
    return std::string(LastSegment(FullName(type)));
}

}  // namespace Tech::Velmo::Sys
