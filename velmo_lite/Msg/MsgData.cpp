/*
 * Keeps a message's named values in a flat table searched from the front. SetData ends in
 * setValue, which replaces a value in place or appends a new key, so keys stay unique and ToString
 * prints them in first-insertion order. Lookups go through find, and GetData logs a missing key.
 */
#include "velmo_lite/Msg/MsgData.h"

#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Msg {

using Logger::Log;

const MsgValue* MsgData::find(std::string_view propName) const {
    for (const auto& [key, value] : props_)
        if (key == propName) return &value;
    return nullptr;
}

MsgData& MsgData::setValue(std::string_view propName, MsgValue value) {
    for (auto& [key, old] : props_) {
        if (key == propName) {
            old = std::move(value);
            return *this;
        }
    }
    props_.emplace_back(std::string(propName), std::move(value));
    return *this;
}

const MsgValue& MsgData::GetData(std::string_view propName) const {
    // One null value shared by all records, so a missing key can still return a valid reference.
    static const MsgValue null;
    if (const MsgValue* v = find(propName)) return *v;
    Log::Error("MsgData({0}).{1} not found", Name, propName);
    return null;
}

void MsgData::logTypeError(std::string_view propName, const std::string& wanted, const MsgValue& real) const {
    Log::Error("MsgData({0}).{1}'s type not {2}, real type : {3}", Name, propName, wanted, real.TypeName());
}

std::string MsgData::ToString() const {
    std::string out = "MsgData(";
    out += Name;
    for (const auto& [key, value] : props_) {
        out += ',';
        out += key;
        out += '=';
        out += value.ToString();
    }
    out += ')';
    return out;
}

}  // namespace Tech::Velmo::Msg
