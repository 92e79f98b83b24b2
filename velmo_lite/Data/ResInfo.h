#pragma once
// One resource file of a content update: content id (SHA-256), name, CRC-32,
// size, time, tags and the asset files inside. Converts to and from the
// line-based description text and JSON.
//
// Description text: "id:{0}\nname:{1}\ncrc:{2}\nsize:{3}\ntime:{4}" and, only
// when present, "\ntags:a,b" and "\nfiles:x,y".

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Data {

class VELMO_LITE_API ResInfo {
public:
    using Json = nlohmann::ordered_json;

    std::string Id;  // lower-case hex SHA-256 of the content
    std::string Name;
    std::uint32_t Crc = 0;
    std::int64_t Size = 0;
    std::uint32_t Time = 0;  // Unix seconds
    std::optional<std::vector<std::string>> Tags;
    std::optional<std::vector<std::string>> Files;

    ResInfo() = default;
    // Trimmed text starting with "{" is read as JSON, any other as description text; empty: nothing.
    explicit ResInfo(std::string_view data);
    explicit ResInfo(const std::string& data) : ResInfo(std::string_view(data)) {}
    explicit ResInfo(const char* data) : ResInfo(std::string_view(data ? data : "")) {}
    explicit ResInfo(const Json& json);

    // Name, size, last-write time, SHA-256 and CRC-32 of a file, read in
    // chunks. Absent, logged, when the file cannot be read.
    static std::optional<ResInfo> FromFile(const std::string& filename);
    // Of bytes in memory, stamped with the current (server-corrected) time.
    static ResInfo FromData(std::string name, std::span<const std::uint8_t> data);
    // From description text; absent, logged, for empty text.
    static std::optional<ResInfo> FromDescText(std::string_view data);
    // FromFile plus the asset names listed in filename + ".manifest".
    static std::optional<ResInfo> FromAssetBundle(const std::string& filename);

    void AddTag(const std::vector<std::string>& tags);
    void AddFile(const std::vector<std::string>& files);
    bool HasTag(std::string_view tag) const;

    std::string ToDescText() const;
    Json ToJson() const;
    // The JSON object as compact JSON text.
    std::string ToString() const;

    bool operator==(const ResInfo&) const = default;

    // JSON text that never throws on invalid UTF-8 (bad bytes become U+FFFD).
    static std::string Dump(const Json& json, int indent = -1);
    // The JSON value of `text`, or absent when it does not parse or nests
    // deeper than `maxDepth` arrays and objects (deep nesting would exhaust
    // the stack of the recursive printer and destructor).
    static std::optional<Json> ParseJsonText(std::string_view text, int maxDepth = 64);

private:
    void parseText(std::string_view data);
    void parseJson(const Json& json);
};

}  // namespace Tech::Velmo::Data
