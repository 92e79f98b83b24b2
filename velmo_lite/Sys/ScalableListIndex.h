#pragma once
// A small open-addressing multimap from a 32-bit hash to a value, used to find
// list slots without scanning. Several entries may share a hash (the caller
// checks each candidate); the table never owns what its values point at.
// Linear probing with backward-shift deletion: no tombstones, so a table that
// sees many adds and removes never slows down.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tech::Velmo::Sys::detail {

// Spreads a hash code over 32 bits; identity hashes of aligned addresses and
// small integers would otherwise crowd the low buckets.
inline std::uint32_t MixHash(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint32_t>(h >> 32);
}

// V is a value whose V{} means "empty" (a slot number plus one, a pointer).
template <class V>
class HashIndex {
public:
    struct Entry {
        std::uint32_t hash = 0;
        V value{};
    };

    bool Empty() const { return size_ == 0; }
    std::size_t Size() const { return size_; }
    bool Allocated() const { return !table_.empty(); }

    // Calls visit(value) for each entry with this hash until it returns true;
    // returns the table position of that entry, or -1.
    template <class Visit>
    std::ptrdiff_t Find(std::uint32_t hash, Visit&& visit) const {
        if (table_.empty()) return -1;
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Entry& e = table_[i];
            if (e.value == V{}) return -1;
            if (e.hash == hash && visit(e.value)) return static_cast<std::ptrdiff_t>(i);
        }
    }

    // The position of the entry holding exactly this value, or -1.
    std::ptrdiff_t FindValue(std::uint32_t hash, V value) const {
        return Find(hash, [value](V v) { return v == value; });
    }

    void Insert(std::uint32_t hash, V value) {
        if ((size_ + 1) * 2 > table_.size()) grow();
        std::size_t i = hash & mask_;
        while (table_[i].value != V{}) i = (i + 1) & mask_;
        table_[i] = Entry{hash, value};
        ++size_;
    }

    // Removes the entry at a position Find returned; later entries of the
    // same run move back so every entry stays reachable from its bucket.
    void EraseAt(std::ptrdiff_t pos) {
        auto hole = static_cast<std::size_t>(pos);
        for (std::size_t i = (hole + 1) & mask_;; i = (i + 1) & mask_) {
            Entry& e = table_[i];
            if (e.value == V{}) break;
            const std::size_t home = e.hash & mask_;
            // Move e into the hole unless its home lies cyclically in (hole, i].
            const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
            if (!stays) {
                table_[hole] = e;
                hole = i;
            }
        }
        table_[hole] = Entry{};
        --size_;
    }

    void Clear() {
        if (size_ == 0) return;
        for (Entry& e : table_) e = Entry{};
        size_ = 0;
    }

    // Drops the table itself (lists that shrink below the indexing size).
    void Release() {
        std::vector<Entry>().swap(table_);
        size_ = 0;
        mask_ = 0;
    }

    // An empty table sized for n entries.
    void Reset(std::size_t n) {
        std::size_t cap = 16;
        while (cap < n * 2) cap *= 2;
        table_.assign(cap, Entry{});
        mask_ = cap - 1;
        size_ = 0;
    }

private:
    void grow() {
        std::vector<Entry> old;
        old.swap(table_);
        Reset(old.empty() ? 8 : old.size());
        for (const Entry& e : old)
            if (e.value != V{}) Insert(e.hash, e.value);
    }

    std::vector<Entry> table_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

}  // namespace Tech::Velmo::Sys::detail
