/*
 * Keeps texts by id in memory and reports each change to the OnCreate, OnUpdate and OnDelete
 * hooks. Reads are answered from the cache alone; writes change the cache first and then call the
 * hook, which therefore finds the new state there. An empty id reads as missing but makes a write
 * throw.
 */
#include "velmo_lite/Persist/Source/ACacheTextSource.h"

#include <stdexcept>

#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Persist::Source {

using Logger::Log;

const std::string* TextCache::Find(std::string_view id) const {
    const auto it = index_.find(id);
    return it == index_.end() ? nullptr : &it->second->second;
}

void TextCache::Set(std::string_view id, std::string value) {
    if (const auto it = index_.find(id); it != index_.end()) {
        it->second->second = std::move(value);
        return;
    }
    entries_.emplace_back(std::string(id), std::move(value));
    const auto pos = std::prev(entries_.end());
    // The key must view the string inside the entry, not the caller's id, whose buffer may be gone
    // after the call.
    index_.emplace(std::string_view(pos->first), pos);
}

bool TextCache::Erase(std::string_view id) {
    const auto it = index_.find(id);
    if (it == index_.end()) return false;
    const auto pos = it->second;
    // The index goes first, because its key is a view into the entry erased next.
    index_.erase(it);
    entries_.erase(pos);
    return true;
}

std::vector<std::string> ACacheTextSource::Ids(std::string_view prefix) const {
    std::vector<std::string> ids;
    ids.reserve(cache_.Size());
    for (const auto& [id, value] : cache_)
        if (prefix.empty() || id.starts_with(prefix)) ids.push_back(id);
    return ids;
}

bool ACacheTextSource::Has(std::string_view id) const {
    return !id.empty() && cache_.Find(id) != nullptr;
}

std::optional<std::string> ACacheTextSource::Get(std::string_view id) const {
    if (id.empty()) return std::nullopt;
    const std::string* value = cache_.Find(id);
    if (!value) return std::nullopt;
    return *value;
}

void ACacheTextSource::checkId(std::string_view id) const {
    if (id.empty()) throw std::invalid_argument("Key cannot be empty");
}

// An id already present is overwritten and still reported through OnCreate. An absent value is
// stored as empty text, so Get then returns "" and not nullopt.
void ACacheTextSource::Create(std::string_view id, std::optional<std::string_view> value) {
    checkId(id);
    if (!value) Log::Debug("Update value is null: {0}", id);
    const std::string key(id);
    std::string text(value.value_or(std::string_view{}));
    cache_.Set(key, text);
    OnCreate(key, text);
}

void ACacheTextSource::Update(std::string_view id, std::optional<std::string_view> value) {
    checkId(id);
    if (!value) Log::Debug("Update value is null: {0}", id);
    // Update never adds an id: a missing one is logged and neither cache nor hook is touched.
    if (!cache_.Find(id)) {
        Log::Error("No updated key exist: {0}", id);
        return;
    }
    const std::string key(id);
    std::string text(value.value_or(std::string_view{}));
    cache_.Set(key, text);
    OnUpdate(key, text);
}

void ACacheTextSource::Delete(std::string_view id) {
    checkId(id);
    if (!cache_.Erase(id)) return;
    OnDelete(std::string(id));
}

}  // namespace Tech::Velmo::Persist::Source
