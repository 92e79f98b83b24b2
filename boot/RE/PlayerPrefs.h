#pragma once
// The engine's preference store republished for the hot-update module; every
// call forwards to Tech::Velmo::Host::PlayerPrefs. The getters return the
// default when the key is missing.

#include "host/core/PlayerPrefs.h"

#include "boot/Export.h"

namespace RE {

class VELMO_BOOT_API PlayerPrefs {
    using Impl = Tech::Velmo::Host::PlayerPrefs;

public:
    static void SetInt(std::string_view key, std::int32_t val) { Impl::SetInt(key, val); }
    static std::int32_t GetInt(std::string_view key, std::int32_t def = 0) { return Impl::GetInt(key, def); }
    static void SetString(std::string_view key, std::string_view val) { Impl::SetString(key, val); }
    static std::string GetString(std::string_view key, std::string_view def = {}) { return Impl::GetString(key, def); }
    static void SetFloat(std::string_view key, float val) { Impl::SetFloat(key, val); }
    static float GetFloat(std::string_view key, float def = 0.0f) { return Impl::GetFloat(key, def); }
    static bool HasKey(std::string_view key) { return Impl::HasKey(key); }
    static void DeleteKey(std::string_view key) { Impl::DeleteKey(key); }
    static void DeleteAll() { Impl::DeleteAll(); }
    static void Save() { Impl::Save(); }
};

}  // namespace RE
