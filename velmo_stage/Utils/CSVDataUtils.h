#pragma once
// Turns a CSV table into record objects of a registered game type whose
// public fields (Boost.Describe members) are named like the columns.
//
//   struct ItemRow { std::int32_t id; std::string name; float weight; };
//   BOOST_DESCRIBE_STRUCT(ItemRow, (), (id, name, weight))
//   VELMO_REGISTER_TYPE(ItemRow)
//   auto items = CSVDataUtils::MakeScriptData<ItemRow>(table, 0);  // map id -> row
//
// Fields of type int32, float, double and std::string are filled; fields of
// other types keep the value their constructor gave them.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>

#include "velmo_lite/Data/CSVData.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Utils/CSVDataUtilsTypes.h"

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API CSVDataUtils {
public:
    // A record id, compared as a value of the id type.
    using ScriptId = std::variant<std::int32_t, float, double, std::string>;
    using ScriptMap = std::map<ScriptId, std::shared_ptr<void>>;

    // One record per data row, keyed by the cell at idIndex read as idType.
    // Absent (logged) for an absent type or one that cannot be created.
    static std::optional<ScriptMap> MakeScriptData(const Data::CSVData& csv, const Sys::Type* type,
                                                   std::int32_t idIndex, std::type_index idType);
    // The type by its registered name; "Unknow data type : " + name when there is none.
    static std::optional<ScriptMap> MakeScriptData(const Data::CSVData& csv, std::string_view typeName,
                                                   std::int32_t idIndex, std::type_index idType);

    template <class T, class Id = std::int32_t>
    static std::optional<std::map<Id, std::shared_ptr<T>>> MakeScriptData(const Data::CSVData& csv,
                                                                          std::int32_t idIndex) {
        const Sys::Type* type = Sys::TypeRegistry::Of<T>();
        auto raw = type ? MakeScriptData(csv, type, idIndex, typeid(Id))
                        : MakeScriptData(csv, Sys::TypeNames::FullNameOf<T>(), idIndex, typeid(Id));
        if (!raw) return std::nullopt;
        std::map<Id, std::shared_ptr<T>> out;
        for (auto& [id, obj] : *raw) {
            if (const Id* key = std::get_if<Id>(&id)) out.emplace(*key, std::static_pointer_cast<T>(obj));
        }
        return out;
    }

    // The cell as a value of `type`: int32 -> GetInt, float -> GetFloat,
    // double -> GetDouble, std::string -> GetString; empty for any other type
    // or a missing string cell.
    static std::any getCSVValue(const Data::CSVData& csv, std::int32_t x, std::int32_t y, std::type_index type);

    // The text form of an id, as log lines print it.
    static std::string IdText(const ScriptId& id);
};

}  // namespace Tech::Velmo::Stage::Utils
