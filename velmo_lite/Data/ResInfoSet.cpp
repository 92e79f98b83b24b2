/*
 * Keeps resource infos in a vector, which gives the order, and a map from name to vector position,
 * which gives fast lookup. The two must agree after each change: adding updates both, and removing
 * rebuilds the map. JSON input becomes ResInfo objects that pass through the same Add, so the
 * rules on names hold for them too.
 */
#include "velmo_lite/Data/ResInfoSet.h"

#include "velmo_lite/Algo/WhiteSpace.h"
#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Data {

using Algo::String::WhiteSpace;
using Logger::Log;

void ResInfoSet::Add(const ResInfo& res) {
    if (res.Name.empty()) {
        Log::Error("ResInfo's name is empty : \n " + res.ToString());
        return;
    }
    auto it = index_.find(res.Name);
    if (it != index_.end()) {
        // The name is unchanged, so the index entry stays valid.
        items_[it->second] = res;
        return;
    }
    // Uses the size before push_back, which is the position the new item gets.
    index_.emplace(res.Name, items_.size());
    items_.push_back(res);
}

void ResInfoSet::Add(std::string_view json) {
    const std::string_view text = WhiteSpace::Trim(json);
    if (text.empty()) return;
    if (text.front() == '[' && text.back() == ']') {
        const auto parsed = ResInfo::ParseJsonText(text);
        if (!parsed || !parsed->is_array()) {
            Log::Error("Bad resources info data : " + std::string(text));
            return;
        }
        // An element that is not an object yields an info without a name, which Add logs and
        // skips; the other elements are still added.
        for (const auto& e : *parsed) Add(ResInfo(e));
        return;
    }
    if (text.front() == '{' && text.back() == '}') {
        Add(ResInfo(text));
        return;
    }
    Log::Error("Bad resources info data : " + std::string(text));
}

// The pointer refers into the vector, so a later Add or Remove can invalidate it. Copy the item to
// keep it.
const ResInfo* ResInfoSet::Get(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &items_[it->second];
}

// Scans in set order, so the first item wins when several share an id.
const ResInfo* ResInfoSet::GetById(std::string_view id) const {
    for (const auto& r : items_)
        if (r.Id == id) return &r;
    return nullptr;
}

std::vector<ResInfo> ResInfoSet::FindWithTag(const std::vector<std::string>& tags) const {
    std::vector<ResInfo> out;
    if (tags.empty()) return out;
    for (const auto& r : items_) {
        for (const auto& t : tags) {
            if (r.HasTag(t)) {
                out.push_back(r);
                break;
            }
        }
    }
    return out;
}

// A name given twice puts its item in the result twice.
std::vector<ResInfo> ResInfoSet::FindWithName(const std::vector<std::string>& names) const {
    std::vector<ResInfo> out;
    for (const auto& n : names) {
        if (const ResInfo* r = Get(n)) {
            out.push_back(*r);
        } else {
            Log::Error("Cannot find ResInfo : " + n);
        }
    }
    return out;
}

// Needed after an erase because later items move down: removing position 1 of 4 shifts positions 2
// and 3 to 1 and 2.
void ResInfoSet::reindex() {
    index_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].Name, i);
}

void ResInfoSet::Remove(std::string_view name) {
    auto it = index_.find(std::string(name));
    if (it == index_.end()) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(it->second));
    reindex();
}

void ResInfoSet::RemoveWithTag(const std::vector<std::string>& tags) {
    if (tags.empty()) return;
    std::erase_if(items_, [&](const ResInfo& r) {
        for (const auto& t : tags)
            if (r.HasTag(t)) return true;
        return false;
    });
    reindex();
}

ResInfoSet::Json ResInfoSet::ToJson() const {
    Json arr = Json::array();
    for (const auto& r : items_) arr.push_back(r.ToJson());
    return arr;
}

// A blank line separates the items.
std::string ResInfoSet::ToDescText() const {
    std::string out;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i) out += "\n\n";
        out += items_[i].ToDescText();
    }
    return out;
}

std::string ResInfoSet::ToIdsText(std::string_view separator) const {
    std::string out;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i) out.append(separator);
        out += items_[i].Id;
    }
    return out;
}

}  // namespace Tech::Velmo::Data
