/*
 * Keeps a process-wide list of component factories under one mutex, in registration order.
 * Registering a known name replaces its factory in place, and lookups hand out copies, so a
 * factory runs without the lock held.
 */
#include "host/core/ComponentRegistry.h"

#include <mutex>
#include <utility>

namespace Tech::Velmo::Host {

namespace {
struct Table {
    std::mutex lock;
    std::vector<std::pair<std::string, ComponentRegistry::Factory>> entries;
};
// Built on first use, so registrations made by static initialisers of other source files work in
// whatever order those run.
Table& table() {
    static Table t;
    return t;
}
// Scans from the end and skips dots inside angle brackets, so that template arguments do not cut
// the name short: "Game.List<Game.Item>" gives "List<Game.Item>".
std::string_view simpleName(std::string_view full) {
    int depth = 0;
    for (std::size_t i = full.size(); i-- > 0;) {
        char c = full[i];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == '.' && depth == 0)
            return full.substr(i + 1);
    }
    return full;
}
}  // namespace

void ComponentRegistry::Register(std::string fullName, Factory factory) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    for (auto& e : t.entries) {
        if (e.first == fullName) {
            e.second = std::move(factory);
            return;
        }
    }
    t.entries.emplace_back(std::move(fullName), std::move(factory));
}

bool ComponentRegistry::Unregister(std::string_view fullName) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    return std::erase_if(t.entries, [&](const auto& e) { return e.first == fullName; }) > 0;
}

ComponentRegistry::Factory ComponentRegistry::Find(std::string_view name) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    for (const auto& e : t.entries)
        if (e.first == name) return e.second;
    // Simple names are tried only after no full name matched. When several classes share one, the
    // earliest registered wins.
    for (const auto& e : t.entries)
        if (simpleName(e.first) == name) return e.second;
    return {};
}

std::vector<std::string> ComponentRegistry::Names() {
    auto& t = table();
    std::lock_guard guard(t.lock);
    std::vector<std::string> out;
    for (const auto& e : t.entries) out.push_back(e.first);
    return out;
}

}  // namespace Tech::Velmo::Host
