#pragma once
// A set of resource infos keyed by name, in insertion order (a replaced item
// keeps its place), with tag and name queries and the set text forms.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmo_lite/Data/ResInfo.h"
#include "velmo_lite/Export.h"

namespace Tech::Velmo::Data {

class VELMO_LITE_API ResInfoSet {
public:
    using Json = ResInfo::Json;

    ResInfoSet() = default;
    // Add(json): a JSON array of infos or one JSON object.
    explicit ResInfoSet(std::string_view json) { Add(json); }
    explicit ResInfoSet(const std::string& json) { Add(std::string_view(json)); }
    explicit ResInfoSet(const std::vector<ResInfo>& infos) {
        for (const auto& r : infos) Add(r);
    }

    std::size_t Count() const { return items_.size(); }

    // Replaces an item of the same name; an empty name is logged and skipped.
    void Add(const ResInfo& res);
    void Add(const std::optional<ResInfo>& res) {
        if (res) Add(*res);
    }
    // A JSON array of infos, or one JSON object; anything else is logged.
    void Add(std::string_view json);
    void Add(const std::string& json) { Add(std::string_view(json)); }
    void Add(const char* json) { Add(std::string_view(json ? json : "")); }

    const ResInfo* Get(std::string_view name) const;
    const ResInfo* GetById(std::string_view id) const;
    // Items with at least one of the tags, each once, in set order.
    std::vector<ResInfo> FindWithTag(const std::vector<std::string>& tags) const;
    // The items of the names in their order; a missing one is logged and left out.
    std::vector<ResInfo> FindWithName(const std::vector<std::string>& names) const;
    const std::vector<ResInfo>& AllRes() const { return items_; }
    void Remove(std::string_view name);
    void RemoveWithTag(const std::vector<std::string>& tags);

    Json ToJson() const;
    std::string ToDescText() const;
    std::string ToIdsText(std::string_view separator) const;
    std::string ToString() const { return ResInfo::Dump(ToJson()); }

private:
    void reindex();

    std::vector<ResInfo> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace Tech::Velmo::Data
