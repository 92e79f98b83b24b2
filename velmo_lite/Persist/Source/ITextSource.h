#pragma once
// A named store of text values, one per id. Reads come from memory; every
// change is written through to the backing store.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Persist::Source {

class VELMO_LITE_API ITextSource {
public:
    virtual ~ITextSource() = default;

    // The ids that begin with `prefix` (all ids for an empty prefix).
    virtual std::vector<std::string> Ids(std::string_view prefix = {}) const = 0;
    virtual bool Has(std::string_view id) const = 0;
    // Absent for an empty id or one the source does not hold.
    virtual std::optional<std::string> Get(std::string_view id) const = 0;
    // An absent value is stored as the empty string.
    virtual void Create(std::string_view id, std::optional<std::string_view> value) = 0;
    virtual void Update(std::string_view id, std::optional<std::string_view> value) = 0;
    virtual void Delete(std::string_view id) = 0;
};

}  // namespace Tech::Velmo::Persist::Source
