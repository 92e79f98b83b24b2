/*
 * Gives typed access to one JSON object that is the whole saved state. Getters look names up
 * through member; scalar ones fall back to 0 or false for values they can't convert, while numeric
 * array getters let a parse error through. Setters first compare with what the matching getter
 * returns, and only a difference is stored and reported to the owner. Arrays are kept as
 * comma-joined strings and so share SetString's path.
 */
#include "velmo_stage/Persist/SaveObjs/JsonSaveObj.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "velmo_lite/Persist/PropsArchive.h"

namespace Tech::Velmo::Stage::Persist::SaveObjs {

using Velmo::Persist::PropsArchive;

namespace {

// Yields 0 for whatever is missing, unconvertible or out of range; values are not clamped. For
// int32, 3000000000 gives 0, 3.9 gives 3 and the text "12" gives 12.
template <class I>
I toInteger(const JsonSaveObj::Json* j) {
    if (!j) return 0;
    if (j->is_number_integer() || j->is_number_unsigned()) {
        // The library counts unsigned numbers as integers too, so they are picked out first. Read
        // as int64, a value of 2^63 or more would turn negative and slip past the upper check.
        if (j->is_number_unsigned()) {
            const auto u = j->get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()) ? 0 : static_cast<I>(u);
        }
        const auto v = j->get<std::int64_t>();
        return v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max() ? 0 : static_cast<I>(v);
    }
    if (j->is_number_float()) {
        // The upper bound is written as -min because that is a power of two and exact as a double:
        // 2147483648.0 for int32. The maximum of int64 is not exact and would round up to 2^63.
        // NaN fails both comparisons, so the negated test catches it.
        const double d = j->get<double>();
        // Out of range (or NaN) would be undefined as a cast.
        if (!(d >= static_cast<double>(std::numeric_limits<I>::min()) &&
              d < -static_cast<double>(std::numeric_limits<I>::min())))
            return 0;
        return static_cast<I>(d);
    }
    if (j->is_string()) {
        try {
            return static_cast<I>(PropsArchive::ParseInteger(j->get_ref<const std::string&>(),
                                                             std::numeric_limits<I>::min(),
                                                             std::numeric_limits<I>::max()));
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

// Accepts numbers and numeric text; the rest, booleans included, is 0. Integers beyond 2^53 may be
// rounded: 9007199254740993 reads as 9007199254740992.
double toDouble(const JsonSaveObj::Json* j) {
    if (!j) return 0;
    if (j->is_number()) return j->get<double>();
    if (j->is_string()) {
        try {
            return PropsArchive::ParseDouble(j->get_ref<const std::string&>());
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

// Nothing is escaped: {1, 2, 3} becomes "1,2,3", and an empty list becomes an empty string.
template <class T, class Format>
std::string join(const std::vector<T>& val, Format format) {
    std::string out;
    for (std::size_t i = 0; i < val.size(); ++i) {
        if (i) out.push_back(',');
        out += format(val[i]);
    }
    return out;
}

// Undoes join as long as no piece holds a comma and the list is not one single empty string. Empty
// text gives no pieces, while "a," gives "a" and an empty one.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = s.find(',', from);
        out.push_back(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) return out;
        from = comma + 1;
    }
}

// Keeps absent (nullopt) apart from an empty list, and lets exceptions from parse reach the
// caller.
template <class T, class Parse>
std::optional<std::vector<T>> parseArray(const std::optional<std::string>& text, Parse parse) {
    if (!text) return std::nullopt;
    std::vector<T> out;
    for (const std::string& piece : split(*text)) out.push_back(parse(piece));
    return out;
}

}  // namespace

// A stored null counts as missing, which is how SetString clears a value. The pointer leads into
// json and must not be used after json changes.
const JsonSaveObj::Json* JsonSaveObj::member(std::string_view name) const {
    const auto it = json.find(name);
    if (it == json.end() || it->is_null()) return nullptr;
    return &*it;
}

// Includes names whose value is null, although the getters treat those as missing.
std::vector<std::string> JsonSaveObj::Keys() const {
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    return keys;
}

std::optional<std::string> JsonSaveObj::GetString(std::string_view name) const {
    const Json* j = member(name);
    if (!j) return std::nullopt;
    if (j->is_string()) return j->get<std::string>();
    // Other kinds come back as their JSON text: 5 as "5", true as "true". The replace handler
    // keeps invalid UTF-8 from making dump throw.
    return j->dump(-1, ' ', false, Json::error_handler_t::replace);
}

void JsonSaveObj::SetString(std::string_view name, std::optional<std::string_view> val) {
    const std::optional<std::string> now = GetString(name);
    // Equal when both are absent or both hold the same text. As GetString also renders numbers,
    // setting "5" over a stored 5 leaves the number in place.
    if (now.has_value() == val.has_value() && (!val || *now == *val)) return;
    // Clearing stores null and does not erase the name, so Keys still lists it.
    json[std::string(name)] = val ? Json(std::string(*val)) : Json(nullptr);
    Update();
}

std::int32_t JsonSaveObj::GetInt(std::string_view name) const {
    return toInteger<std::int32_t>(member(name));
}
std::int64_t JsonSaveObj::GetLong(std::string_view name) const {
    return toInteger<std::int64_t>(member(name));
}
double JsonSaveObj::GetDouble(std::string_view name) const {
    return toDouble(member(name));
}
float JsonSaveObj::GetFloat(std::string_view name) const {
    return static_cast<float>(toDouble(member(name)));
}

// Only booleans and parsable text can be true; a stored number 1 reads as false.
bool JsonSaveObj::GetBool(std::string_view name) const {
    const Json* j = member(name);
    if (!j) return false;
    if (j->is_boolean()) return j->get<bool>();
    if (j->is_string()) {
        try {
            return PropsArchive::ParseBool(j->get_ref<const std::string&>());
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

void JsonSaveObj::SetInt(std::string_view name, std::int32_t val) {
    // Compares with the value as read, so setting 0 under a missing name stores nothing and
    // reports no change.
    if (val == GetInt(name)) return;
    json[std::string(name)] = val;
    Update();
}

void JsonSaveObj::SetLong(std::string_view name, std::int64_t val) {
    if (val == GetLong(name)) return;
    json[std::string(name)] = val;
    Update();
}

void JsonSaveObj::SetDouble(std::string_view name, double val) {
    // NaN is unequal even to itself, so setting it counts as a change each time.
    if (val == GetDouble(name)) return;
    json[std::string(name)] = val;
    Update();
}

void JsonSaveObj::SetFloat(std::string_view name, float val) {
    // The float is widened to double when stored, and GetFloat narrows it back to the same value,
    // so an unchanged float is recognised.
    if (val == GetFloat(name)) return;
    json[std::string(name)] = val;
    Update();
}

void JsonSaveObj::SetBool(std::string_view name, bool val) {
    if (val == GetBool(name)) return;
    json[std::string(name)] = val;
    Update();
}

// Stricter than GetInt: one piece that does not parse or fit makes the whole call throw instead of
// reading as 0.
std::optional<std::vector<std::int32_t>> JsonSaveObj::GetIntArray(std::string_view name) const {
    return parseArray<std::int32_t>(GetString(name), [](const std::string& p) {
        return static_cast<std::int32_t>(PropsArchive::ParseInteger(
            p, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    });
}

std::optional<std::vector<std::int64_t>> JsonSaveObj::GetLongArray(std::string_view name) const {
    return parseArray<std::int64_t>(GetString(name), [](const std::string& p) {
        return PropsArchive::ParseInteger(p, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max());
    });
}

std::optional<std::vector<float>> JsonSaveObj::GetFloatArray(std::string_view name) const {
    return parseArray<float>(GetString(name),
                             [](const std::string& p) { return PropsArchive::ParseFloat(p); });
}

std::optional<std::vector<double>> JsonSaveObj::GetDoubleArray(std::string_view name) const {
    return parseArray<double>(GetString(name),
                              [](const std::string& p) { return PropsArchive::ParseDouble(p); });
}

std::optional<std::vector<std::string>> JsonSaveObj::GetStringArray(std::string_view name) const {
    const std::optional<std::string> text = GetString(name);
    if (!text) return std::nullopt;
    return split(*text);
}

// Stored as one string such as "1,2", not as a JSON array, so SetString's comparison of the joined
// text decides whether anything changed.
void JsonSaveObj::SetIntArray(std::string_view name, const std::vector<std::int32_t>& val) {
    SetString(name, join(val, [](std::int32_t v) { return std::to_string(v); }));
}

void JsonSaveObj::SetLongArray(std::string_view name, const std::vector<std::int64_t>& val) {
    SetString(name, join(val, [](std::int64_t v) { return std::to_string(v); }));
}

void JsonSaveObj::SetFloatArray(std::string_view name, const std::vector<float>& val) {
    // std::to_string would keep only six decimals and turn 0.0000001 into "0.000000".
    SetString(name, join(val, [](float v) { return PropsArchive::FormatFloat(v); }));
}

void JsonSaveObj::SetDoubleArray(std::string_view name, const std::vector<double>& val) {
    SetString(name, join(val, [](double v) { return PropsArchive::FormatDouble(v); }));
}

// Elements must not contain commas: {"a,b"} would be read back as two strings.
void JsonSaveObj::SetStringArray(std::string_view name, const std::vector<std::string>& val) {
    SetString(name, join(val, [](const std::string& v) { return v; }));
}

std::optional<std::string> JsonSaveObj::ToSaveData() const {
    // Indent -1 gives compact text on one line. Invalid UTF-8 is written as replacement
    // characters, where the default handler would throw and stop the save.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void JsonSaveObj::FromSaveData(std::optional<std::string_view> str) {
    // With nothing stored, the object keeps the content it already has.
    if (!str || str->empty()) return;
    // Parsed into a local first, so json stays as it was when the text is malformed or not an
    // object. Update is not called after loading, since nothing differs from the stored text.
    Json parsed = Json::parse(str->begin(), str->end());
    if (!parsed.is_object())
        throw std::invalid_argument("Save data of " + id_ + " is not a JSON object: " + std::string(*str));
    json = std::move(parsed);
}

void JsonSaveObj::Update() {
    // Without an owner a change stays in memory only.
    if (owner_) owner_->Update(this);
}

// Only asks the owner to remove the object; json itself is left as it is.
void JsonSaveObj::Delete() {
    if (owner_) owner_->Delete(this);
}

void JsonSaveObj::Clear() {
    // An explicit empty object, because a default Json is null and would be saved as "null", which
    // FromSaveData rejects. The change is reported even if the object was already empty.
    json = Json::object();
    Update();
}

}  // namespace Tech::Velmo::Stage::Persist::SaveObjs
