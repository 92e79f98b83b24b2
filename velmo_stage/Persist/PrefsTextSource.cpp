/*
 * Mirrors a cached text source into PlayerPrefs. The constructor fills the cache from the stored
 * id list; after that the On... hooks write each change through and save it. The id list is
 * rebuilt from the cache, so the cache must already show a creation or deletion when its hook
 * runs.
 */
#include "velmo_stage/Persist/PrefsTextSource.h"

#include <chrono>
#include <stdexcept>

#include "host/core/PlayerPrefs.h"
#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Stage::Persist {

using Host::PlayerPrefs;
using Velmo::Logger::Log;

PrefsTextSource::PrefsTextSource() {
    const auto start = std::chrono::steady_clock::now();
    std::string keys;
    if (PlayerPrefs::HasKey(KEYS_NAME)) keys = PlayerPrefs::GetString(KEYS_NAME);
    std::size_t loaded = 0;
    if (!keys.empty()) {
        std::size_t from = 0;
        for (;;) {
            // Cuts at each comma: "a,,b" gives "a", an empty piece that is skipped, and "b".
            const std::size_t comma = keys.find(',', from);
            const std::string piece =
                keys.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            // An id whose preference has gone is skipped.
            if (!piece.empty() && PlayerPrefs::HasKey(piece)) {
                cache().Set(piece, PlayerPrefs::GetString(piece));
                ++loaded;
            }
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    Log::Debug("Spent {0} ms to initialize {1} prefs data: {2}", ms, loaded, keys);
}

// Adds the id list's own rules to the base check. An id "a,b" would be read back as the two ids
// "a" and "b".
void PrefsTextSource::checkId(std::string_view id) const {
    ACacheTextSource::checkId(id);
    if (id.find(',') != std::string_view::npos)
        throw std::invalid_argument("Prefs id must not contain ',': " + std::string(id));
    if (id == KEYS_NAME) throw std::invalid_argument("Prefs id must not be " + std::string(KEYS_NAME));
}

void PrefsTextSource::saveKeys() {
    std::string keys;
    // An empty cache writes an empty string, which the constructor reads as no ids.
    for (const auto& [id, value] : Cache()) {
        if (!keys.empty()) keys.push_back(',');
        keys += id;
    }
    PlayerPrefs::SetString(KEYS_NAME, keys);
}

void PrefsTextSource::OnCreate(const std::string& name, const std::string& text) {
    PlayerPrefs::SetString(name, text);
    saveKeys();
    PlayerPrefs::Save();
}

// The set of ids is unchanged, so the list is not rewritten.
void PrefsTextSource::OnUpdate(const std::string& name, const std::string& text) {
    PlayerPrefs::SetString(name, text);
    PlayerPrefs::Save();
}

void PrefsTextSource::OnDelete(const std::string& name) {
    // The preference may already be gone; the list is still rewritten without the id.
    if (PlayerPrefs::HasKey(name)) PlayerPrefs::DeleteKey(name);
    saveKeys();
    PlayerPrefs::Save();
}

}  // namespace Tech::Velmo::Stage::Persist
