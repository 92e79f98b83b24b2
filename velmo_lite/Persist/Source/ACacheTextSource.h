#pragma once
// A text source that keeps every value in memory, in insertion order, and
// hands each change to its backing through OnCreate / OnUpdate / OnDelete.
// Not locked: use it from one thread.

#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Persist/Source/ITextSource.h"
#include "velmo_lite/Sys/Object.h"

namespace Tech::Velmo::Persist::Source {

// Id -> value, iterated in insertion order; a replaced value keeps its place.
class VELMO_LITE_API TextCache {
public:
    using Entry = std::pair<std::string, std::string>;

    const std::string* Find(std::string_view id) const;
    // Inserts or replaces.
    void Set(std::string_view id, std::string value);
    bool Erase(std::string_view id);
    std::size_t Size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::list<Entry> entries_;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views into entries_
};

class VELMO_LITE_API ACacheTextSource : public ITextSource, public Sys::Object {
public:
    std::vector<std::string> Ids(std::string_view prefix = {}) const override;
    bool Has(std::string_view id) const override;
    std::optional<std::string> Get(std::string_view id) const override;
    // Create, Update and Delete throw std::invalid_argument for an empty id
    // ("Key cannot be empty") or one the backing refuses.
    void Create(std::string_view id, std::optional<std::string_view> value) override;
    void Update(std::string_view id, std::optional<std::string_view> value) override;
    void Delete(std::string_view id) override;

    const TextCache& Cache() const { return cache_; }

protected:
    ACacheTextSource() = default;

    virtual void OnCreate(const std::string& id, const std::string& text) = 0;
    virtual void OnUpdate(const std::string& id, const std::string& text) = 0;
    virtual void OnDelete(const std::string& id) = 0;
    // Throws std::invalid_argument for an id the backing cannot store; the
    // default refuses only the empty id.
    virtual void checkId(std::string_view id) const;

    TextCache& cache() { return cache_; }

private:
    TextCache cache_;
};

}  // namespace Tech::Velmo::Persist::Source
