/*
 * Collects full names up the base-class chain and keeps each finished list in a static map without
 * a lock. A list is built once per full name, so bases registered after the first call for a type
 * do not show up in it.
 */
#include "velmo_stage/Utils/ComUtils.h"

#include <string_view>
#include <unordered_map>

namespace Tech::Velmo::Stage::Utils {

namespace {
std::unordered_map<std::string, std::vector<std::string>>& idsCache() {
    static std::unordered_map<std::string, std::vector<std::string>> cache;
    return cache;
}

bool isInterfaceName(std::string_view name) {
    // IGameCom matches, while Item does not because its second character is lower case.
    return name.size() >= 2 && name[0] == 'I' && name[1] >= 'A' && name[1] <= 'Z';
}

const Sys::Type* baseClassOf(const Sys::Type& type) {
    for (const Sys::Type* base : type.Bases())
        if (!isInterfaceName(base->Name())) return base;
    return nullptr;
}
}  // namespace

std::optional<std::vector<std::string>> ComUtils::GetComIds(const Sys::Type* type) {
    if (!type) return std::nullopt;
    auto& cache = idsCache();
    if (auto it = cache.find(type->FullName()); it != cache.end()) return it->second;
    std::vector<std::string> ids{type->FullName()};
    for (const Sys::Type* base = baseClassOf(*type); base && base->Name().ends_with("Com");
         base = baseClassOf(*base))
        ids.push_back(base->FullName());
    return cache.emplace(ids.front(), ids).first->second;
}

}  // namespace Tech::Velmo::Stage::Utils
