#include "velmo_stage/Utils/CSVDataUtils.h"

#include <fmt/format.h>

#include <vector>

#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Stage::Utils {

using Data::CSVData;
using ::Tech::Velmo::Logger::Log;

namespace {
// any_cast on a pointer matches the exact type and gives null otherwise, so an empty any falls
// through to nullopt.
std::optional<CSVDataUtils::ScriptId> toId(const std::any& v) {
    if (const auto* i = std::any_cast<std::int32_t>(&v)) return *i;
    if (const auto* f = std::any_cast<float>(&v)) return *f;
    if (const auto* d = std::any_cast<double>(&v)) return *d;
    if (const auto* s = std::any_cast<std::string>(&v)) return *s;
    return std::nullopt;
}
}  // namespace

std::any CSVDataUtils::getCSVValue(const CSVData& csv, std::int32_t x, std::int32_t y, std::type_index type) {
    if (type == typeid(std::int32_t)) return csv.GetInt(x, y);
    if (type == typeid(float)) return csv.GetFloat(x, y);
    if (type == typeid(double)) return csv.GetDouble(x, y);
    if (type == typeid(std::string)) {
        auto s = csv.GetString(x, y);
        return s ? std::any(std::move(*s)) : std::any();
    }
    return {};
}

std::string CSVDataUtils::IdText(const ScriptId& id) {
    return std::visit(
        [](const auto& v) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
                return v;
            } else {
                return fmt::format("{}", v);
            }
        },
        id);
}

std::optional<CSVDataUtils::ScriptMap> CSVDataUtils::MakeScriptData(const CSVData& csv, std::string_view typeName,
                                                                    std::int32_t idIndex, std::type_index idType) {
    const Sys::Type* type = Sys::TypeRegistry::Find(typeName);
    if (!type) {
        Log::Error("Unknow data type : " + std::string(typeName));
        return std::nullopt;
    }
    return MakeScriptData(csv, type, idIndex, idType);
}

std::optional<CSVDataUtils::ScriptMap> CSVDataUtils::MakeScriptData(const CSVData& csv, const Sys::Type* type,
                                                                    std::int32_t idIndex, std::type_index idType) {
    if (!type) {
        Log::Error("Data type is null");
        return std::nullopt;
    }
    if (!type->CanCreate()) {
        Log::Error("Unknow data type : " + type->FullName() + " (it cannot be created without arguments)");
        return std::nullopt;
    }
    const std::string& fullName = type->FullName();

    struct Binding {
        std::int32_t column;
        const Sys::MemberInfo* member;
    };
    std::vector<Binding> bindings;
    // Matching happens before the row loop, so an unknown column is logged once and not once per
    // row. The id is read by idIndex later, so its column needs no matching member.
    for (const auto& [name, index] : csv.Columns()) {
        const Sys::MemberInfo* m = type->FindMember(name);
        if (!m) {
            Log::Error("Cannot find field " + name + " in HotType : " + fullName);
            continue;
        }
        bindings.push_back({index, m});
    }

    ScriptMap out;
    const std::int32_t rows = csv.Length();
    for (std::int32_t i = 0; i < rows; ++i) {
        std::shared_ptr<void> obj = type->Create();
        for (const Binding& b : bindings) {
            std::any value = getCSVValue(csv, i, b.column, b.member->ValueType);
            // A missing text cell is written as an empty string, which replaces any text the
            // constructor put there.
            if (!value.has_value() && b.member->ValueType == typeid(std::string)) value = std::string();
            if (value.has_value()) b.member->Set(obj.get(), value);
        }
        const auto id = toId(getCSVValue(csv, i, idIndex, idType));
        // An idType outside the four that getCSVValue handles lands here for each row, and the
        // result is then an empty map, not an absent one.
        if (!id) {
            Log::Debug(fullName + " ID is null at line : " + std::to_string(i));
            continue;
        }
        // The last row wins. obj is passed as an lvalue, so it is still whole when the key exists
        // and can replace the earlier record: ids 7, 8, 7 leave two entries, with 7 holding the
        // row at index 2.
        auto [it, added] = out.try_emplace(*id, obj);
        if (!added) {
            Log::Error("Repeated " + fullName + " ID : " + IdText(*id) + " at line " + std::to_string(i));
            it->second = std::move(obj);
        }
    }
    return out;
}

}  // namespace Tech::Velmo::Stage::Utils
