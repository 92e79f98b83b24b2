#include "velmo_lite/Data/ResInfo.h"

#include <libdeflate.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>

#include "support/LazyLibrary.h"
#include "velmo_lite/Algo/WhiteSpace.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/DataUtils.h"
#include "velmo_lite/Utils/Digest.h"
#include "velmo_lite/Utils/TimeUtils.h"

namespace Tech::Velmo::Data {

using Algo::String::WhiteSpace;
using Logger::Log;
using Utils::DataUtils;
using Utils::Digest;
namespace fs = std::filesystem;

namespace {

// Succeeds only when the whole text is one number in the range of T. Empty text, "12a" or an
// overflowing value returns false and leaves `out` as it was.
template <class T>
bool parseDecimal(std::string_view text, T& out) {
    T value{};
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    out = value;
    return true;
}

// Keeps empty pieces: "a,,b" gives three items and "a," gives two. Empty text gives one empty
// item, which is why parseText checks for an empty value first.
std::vector<std::string> splitAll(std::string_view text, char sep) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(sep, pos);
        if (hit == std::string_view::npos) {
            out.emplace_back(text.substr(pos));
            return out;
        }
        out.emplace_back(text.substr(pos, hit - pos));
        pos = hit + 1;
    }
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.append(sep);
        out += items[i];
    }
    return out;
}

// substr stops at the end of s, so a text shorter than the prefix compares unequal and nothing is
// read past it.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// libdeflate (its CRC-32) loads on the first file hashed.
struct Deflate {
    Support::LazyLibrary library{VELMO_LIBDEFLATE_SONAME};
    VELMO_LAZY_FUNCTION(libdeflate_crc32);
};

}  // namespace

std::string ResInfo::Dump(const Json& json, int indent) {
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Counts open brackets before the parser runs, so text that is too deep never becomes a Json
// value. With maxDepth 1, "[[1]]" is refused at its second bracket. Unbalanced brackets are left
// for the parser to reject.
std::optional<ResInfo::Json> ResInfo::ParseJsonText(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the character after a backslash, so an escaped quote does not end the string
            // and brackets behind it stay uncounted.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return std::nullopt;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    // The last argument turns exceptions off; a syntax error comes back as a discarded value
    // instead.
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

// Input that cannot be parsed is logged and leaves the default field values, so a caller sees the
// failure only as an empty Id and Name.
ResInfo::ResInfo(std::string_view data) {
    const std::string_view text = WhiteSpace::Trim(data);
    if (text.empty()) return;
    if (text.front() != '{') {
        parseText(text);
        return;
    }
    const auto json = ParseJsonText(text);
    if (!json) {
        Log::Error("Bad ResInfo json data : " + std::string(text));
        return;
    }
    parseJson(*json);
}

ResInfo::ResInfo(const Json& json) { parseJson(json); }

// Lines may come in any order, and a repeated prefix overwrites the earlier value. An unknown line
// is logged and skipped, while a number that does not parse silently leaves its field unchanged.
void ResInfo::parseText(std::string_view data) {
    const std::string_view text = WhiteSpace::Trim(data);
    if (text.empty()) {
        Log::Error("Cannot create ResInfo from empty data");
        return;
    }
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        // The last line has no newline, so nl becomes text.size() and pos then size + 1, which
        // ends the loop.
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view line = WhiteSpace::Trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty()) continue;
        auto value = [&](std::string_view prefix) { return WhiteSpace::Trim(line.substr(prefix.size())); };
        if (startsWith(line, "id:")) {
            Id = std::string(value("id:"));
        } else if (startsWith(line, "name:")) {
            Name = std::string(value("name:"));
        } else if (startsWith(line, "crc:")) {
            parseDecimal(value("crc:"), Crc);
        } else if (startsWith(line, "size:")) {
            parseDecimal(value("size:"), Size);
        } else if (startsWith(line, "time:")) {
            parseDecimal(value("time:"), Time);
        } else if (startsWith(line, "tags:")) {
            // An empty value leaves Tags absent; splitting it would store a single empty tag.
            if (const auto v = value("tags:"); !v.empty()) Tags = splitAll(v, ',');
        } else if (startsWith(line, "files:")) {
            if (const auto v = value("files:"); !v.empty()) Files = splitAll(v, ',');
        } else {
            Log::Error("Unknow ResInfo data : " + std::string(line));
        }
    }
}

// Each member is fetched on its own, so one of the wrong kind is logged and defaulted without
// losing the others. A missing or null member is defaulted without a log entry.
void ResInfo::parseJson(const Json& json) {
    if (!json.is_object()) {
        Log::Error("Bad ResInfo json data : " + Dump(json));
        return;
    }
    auto badMember = [&](const char* key) {
        Log::Error("Bad ResInfo json member \"{0}\" : {1}", key, Dump(json));
    };
    auto str = [&](const char* key) -> std::string {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) return {};
        if (!it->is_string()) {
            badMember(key);
            return {};
        }
        return it->get<std::string>();
    };
    // A number that is missing, of another kind or out of the field's range reads as 0.
    auto number = [&]<class T>(const char* key, T) -> T {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) return 0;
        // This test has to come first, because is_number_integer is true for unsigned values as
        // well.
        if (it->is_number_unsigned()) {
            const auto v = it->get<std::uint64_t>();
            // For a 32-bit field 4294967295 is accepted, while 4294967296 falls through to be
            // logged and read as 0.
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
        } else if (it->is_number_integer()) {
            const auto v = it->get<std::int64_t>();
            if (static_cast<std::int64_t>(std::numeric_limits<T>::min()) <= v) return static_cast<T>(v);
        }
        badMember(key);
        return 0;
    };
    auto list = [&](const char* key) {
        std::vector<std::string> out;
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) return out;
        if (!it->is_array()) {
            badMember(key);
            return out;
        }
        // Elements that are not strings are logged and dropped: ["a", 1, "b"] gives "a" and "b".
        for (const auto& e : *it) {
            if (e.is_string()) {
                out.push_back(e.get<std::string>());
            } else {
                badMember(key);
            }
        }
        return out;
    };
    Id = str("id");
    Name = str("name");
    // The second argument only selects the type, and with it the range, that the value must fit.
    Crc = number("crc", std::uint32_t{});
    Size = number("size", std::int64_t{});
    Time = number("time", std::uint32_t{});
    // The list is returned even for a missing member, so Tags and Files are set after reading a
    // JSON object, possibly to empty vectors, where parseText leaves them absent. The writers
    // treat both states alike, but operator== tells them apart.
    Tags = list("tags");
    Files = list("files");
}

std::optional<ResInfo> ResInfo::FromFile(const std::string& filename) {
    std::error_code ec;
    const fs::path path(filename);
    const auto mtime = fs::last_write_time(path, ec);
    if (!ec && !fs::is_regular_file(path, ec)) ec = std::make_error_code(std::errc::is_a_directory);
    if (ec) {
        Log::Error("Cannot read file : " + filename + " (" + ec.message() + ")");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log::Error("Cannot read file : " + filename);
        return std::nullopt;
    }
    const Deflate* deflate = nullptr;
    std::optional<Digest> sha;
    try {
        deflate = &Support::LoadOnce<Deflate>();
        sha.emplace(Digest::Kind::Sha256);
    } catch (const Support::LazyLibraryError& e) {
        Log::Error("Cannot start SHA-256 for " + filename + ": " + e.what());
        return std::nullopt;
    } catch (const std::runtime_error&) {
        Log::Error("Cannot start SHA-256 for " + filename);
        return std::nullopt;
    }
    std::uint32_t crc = 0;
    std::int64_t size = 0;
    const bool read = sha->UpdateFrom(in, [&](std::span<const std::uint8_t> piece) {
        crc = deflate->libdeflate_crc32(crc, piece.data(), piece.size());
        size += static_cast<std::int64_t>(piece.size());
    });
    if (!read) {
        Log::Error("Cannot read file : " + filename);
        return std::nullopt;
    }

    ResInfo info;
    info.Name = path.filename().string();
    info.Size = size;
    // The same rule as DataUtils::Crc32: 0 means "not computed".
    info.Crc = size == 0 ? 0 : (crc == 0 ? 1 : crc);
    info.Id = sha->FinalHex();
    const auto sys = std::chrono::file_clock::to_sys(mtime);
    info.Time = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count());
    return info;
}

// Hashes the bytes in one go through DataUtils. There is no file to fail on, so it returns a plain
// value where FromFile returns an optional.
ResInfo ResInfo::FromData(std::string name, std::span<const std::uint8_t> data) {
    ResInfo info;
    info.Name = std::move(name);
    info.Size = static_cast<std::int64_t>(data.size());
    info.Time = static_cast<std::uint32_t>(Utils::TimeUtils::GetTimeStamp());
    info.Id = DataUtils::Sha256(data);
    info.Crc = DataUtils::Crc32(data, 0, -1);
    return info;
}

// Does not recognise JSON, unlike the constructor: such text is also read as description lines.
// Text without one known line still gives an info, with default fields.
std::optional<ResInfo> ResInfo::FromDescText(std::string_view data) {
    if (WhiteSpace::Trim(data).empty()) {
        Log::Error("Cannot create ResInfo from empty data");
        return std::nullopt;
    }
    ResInfo info;
    info.parseText(data);
    return info;
}

// Only a failure of FromFile makes the result absent. A missing or unreadable manifest is logged,
// and the info is returned with the names gathered so far, if any.
std::optional<ResInfo> ResInfo::FromAssetBundle(const std::string& filename) {
    auto info = FromFile(filename);
    if (!info) return info;
    const std::string manifest = filename + ".manifest";
    std::error_code ec;
    if (!fs::is_regular_file(manifest, ec)) {
        Log::Error("Cannot find " + manifest);
        return info;
    }
    std::ifstream in(manifest, std::ios::binary);
    std::string line;
    std::vector<std::string> files;
    while (std::getline(in, line)) {
        // Trimmed first, so CR LF manifests give clean names.
        const std::string_view t = WhiteSpace::Trim(line);
        if (!startsWith(t, "- Assets/")) continue;
        // "- Assets/Textures/hero.png" gives "hero.png". The matched prefix contains a slash, so
        // rfind always finds one. The name is copied because `t` points into `line`, which the
        // next getline overwrites.
        files.emplace_back(t.substr(t.rfind('/') + 1));
    }
    if (in.bad()) Log::Error("Cannot read " + manifest);
    info->AddFile(files);
    return info;
}

// Appends without looking for duplicates. An empty list returns early so that absent Tags stay
// absent.
void ResInfo::AddTag(const std::vector<std::string>& tags) {
    if (tags.empty()) return;
    if (!Tags) Tags.emplace();
    Tags->insert(Tags->end(), tags.begin(), tags.end());
}

void ResInfo::AddFile(const std::vector<std::string>& files) {
    if (files.empty()) return;
    if (!Files) Files.emplace();
    Files->insert(Files->end(), files.begin(), files.end());
}

bool ResInfo::HasTag(std::string_view tag) const {
    if (!Tags) return false;
    for (const auto& t : *Tags)
        if (t == tag) return true;
    return false;
}

// parseText reads this form back. Empty lists are left out just like absent ones.
std::string ResInfo::ToDescText() const {
    std::string out = fmt::format("id:{0}\nname:{1}\ncrc:{2}\nsize:{3}\ntime:{4}", Id, Name, Crc, Size, Time);
    if (Tags && !Tags->empty()) out += "\ntags:" + join(*Tags, ",");
    if (Files && !Files->empty()) out += "\nfiles:" + join(*Files, ",");
    return out;
}

// The ordered Json type keeps insertion order, so the order of these assignments is the order of
// the members in the output text.
ResInfo::Json ResInfo::ToJson() const {
    Json j = Json::object();
    j["id"] = Id;
    j["name"] = Name;
    j["crc"] = Crc;
    j["size"] = Size;
    j["time"] = Time;
    if (Tags && !Tags->empty()) j["tags"] = *Tags;
    if (Files && !Files->empty()) j["files"] = *Files;
    return j;
}

std::string ResInfo::ToString() const { return Dump(ToJson()); }

}  // namespace Tech::Velmo::Data
