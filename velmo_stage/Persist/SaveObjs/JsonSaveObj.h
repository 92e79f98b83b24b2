#pragma once
// A saved object holding a JSON object of named members, in member order.
// Setters write only when the getter would read something else, so setting
// a member to what it already reads costs nothing. Arrays are stored as one
// string member, the elements joined with ','.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_stage/Export.h"
#include "velmo_stage/Persist/SaveObjs/ISaveObj.h"
#include "velmo_stage/Persist/SaveObjs/ISaveObjOwner.h"

namespace Tech::Velmo::Stage::Persist::SaveObjs {

class VELMO_STAGE_API JsonSaveObj : public ISaveObj {
public:
    using Json = nlohmann::ordered_json;

    const std::string& Id() const override { return id_; }
    void Id(std::string id) override { id_ = std::move(id); }
    ISaveObjOwner* Owner() const override { return owner_; }
    void Owner(ISaveObjOwner* owner) override { owner_ = owner; }

    bool IsEmpty() const { return json.empty(); }
    std::vector<std::string> Keys() const;
    bool Has(std::string_view name) const { return json.contains(name); }

    // The member's text (a string's value, any other value's JSON text);
    // absent when the member is missing or null.
    std::optional<std::string> GetString(std::string_view name) const;
    void SetString(std::string_view name, std::optional<std::string_view> val);

    // 0 (false) when missing, null or of another kind; numeric strings are read as numbers.
    std::int32_t GetInt(std::string_view name) const;
    std::int64_t GetLong(std::string_view name) const;
    double GetDouble(std::string_view name) const;
    float GetFloat(std::string_view name) const;
    bool GetBool(std::string_view name) const;
    void SetInt(std::string_view name, std::int32_t val);
    void SetLong(std::string_view name, std::int64_t val);
    void SetDouble(std::string_view name, double val);
    void SetFloat(std::string_view name, float val);
    void SetBool(std::string_view name, bool val);

    // Absent when the member is missing or null; a piece that does not parse
    // throws std::invalid_argument or std::out_of_range.
    std::optional<std::vector<std::int32_t>> GetIntArray(std::string_view name) const;
    std::optional<std::vector<std::int64_t>> GetLongArray(std::string_view name) const;
    std::optional<std::vector<float>> GetFloatArray(std::string_view name) const;
    std::optional<std::vector<double>> GetDoubleArray(std::string_view name) const;
    std::optional<std::vector<std::string>> GetStringArray(std::string_view name) const;
    void SetIntArray(std::string_view name, const std::vector<std::int32_t>& val);
    void SetLongArray(std::string_view name, const std::vector<std::int64_t>& val);
    void SetFloatArray(std::string_view name, const std::vector<float>& val);
    void SetDoubleArray(std::string_view name, const std::vector<double>& val);
    void SetStringArray(std::string_view name, const std::vector<std::string>& val);
    // An absent array: the member becomes null.
    void SetIntArray(std::string_view name, std::nullopt_t) { SetString(name, std::nullopt); }
    void SetLongArray(std::string_view name, std::nullopt_t) { SetString(name, std::nullopt); }
    void SetFloatArray(std::string_view name, std::nullopt_t) { SetString(name, std::nullopt); }
    void SetDoubleArray(std::string_view name, std::nullopt_t) { SetString(name, std::nullopt); }
    void SetStringArray(std::string_view name, std::nullopt_t) { SetString(name, std::nullopt); }

    // Compact JSON text.
    std::optional<std::string> ToSaveData() const override;
    // Absent or empty keeps the current object; otherwise the text must be a
    // JSON object (std::invalid_argument or nlohmann::json::parse_error if not).
    void FromSaveData(std::optional<std::string_view> str) override;

    void Update();
    void Delete();
    void Clear();

    Json json = Json::object();

private:
    const Json* member(std::string_view name) const;

    std::string id_;
    ISaveObjOwner* owner_ = nullptr;
};

}  // namespace Tech::Velmo::Stage::Persist::SaveObjs
