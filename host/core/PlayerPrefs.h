#pragma once
// The engine's persistent key-value preferences: integers, floats and
// strings in an SQLite database in the writable folder. Every change is
// committed at once (a crash loses nothing already set); Save also
// checkpoints the journal into the database file. Safe from any thread.
//
// A key holds one value of one kind: reading it as another kind gives the
// default, as does a missing key.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API PlayerPrefs {
public:
    enum class ValueKind { Int, Float, String };
    // One stored value, its text form ('.' decimal point, shortest float form).
    struct Entry {
        std::string Key;
        ValueKind Kind;
        std::string Text;
    };

    static constexpr std::string_view DefaultFileName = "PlayerPrefs.sqlite";

    // Opens (creating when needed) `folder`/`fileName`; closes a store opened
    // before. False, with an engine-log error, when it cannot be opened.
    // Without a call, the first use opens the store in the running
    // application's writable folder (PersistentDataPath).
    static bool Init(std::string_view folder, std::string_view fileName = DefaultFileName);
    // Saves and closes; later calls behave as before Init.
    static void Close();
    static bool IsOpen();
    // The database file, or empty when closed.
    static std::string Path();

    static void SetInt(std::string_view key, std::int32_t value);
    static std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0);
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    static void Save();

    // Every stored value in key order (tools, tests).
    static std::vector<Entry> Entries();
};

}  // namespace Tech::Velmo::Host
