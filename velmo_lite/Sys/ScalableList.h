#pragma once
// ScalableList<T>: a set-like list of object references (raw pointers or
// std::shared_ptr) that may change while it is walked. Removal blanks the
// item's slot instead of shifting, so a walk in progress neither skips nor
// repeats items; the list compacts itself when more than half of a buffer of
// 32 or more slots is blank.
//
// A walk (ScalableListEnumerator) shares the buffer the list had when the walk
// began: items appended during the walk are not visited, items removed before
// the walk reaches them are skipped, Clear() ends the walk, and a compaction
// gives the list a new buffer while the walk goes on over the old one.
//
// An item removed (or cleared) while a walk is on its buffer stays alive until
// the last walk of that buffer ends, so the item being visited may remove
// itself safely. Single-threaded: the buffer's counts are not atomic.
//
// Items are compared with their own equality: Objects by Equals (and
// GetHashCode, which must agree with it, as the hash-keyed registries already
// require), other pointees by operator== (and std::hash when they have one),
// anything else by address. The same address is always equal. Once the buffer
// has a few slots, Add, Has and Remove find the slot through a hash index
// kept beside the buffer, so their cost does not grow with the list; the walk
// reads the buffer alone and does not pay for the index.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/Object.h"
#include "velmo_lite/Sys/ScalableListIndex.h"

namespace Tech::Velmo::Sys {

template <class T>
class ScalableList;

namespace detail {

template <class E>
concept ObjectItem = std::is_base_of_v<Object, std::remove_cv_t<E>>;
template <class E>
concept ValueEqualItem = !ObjectItem<E> && requires(const E& a, const E& b) {
    { a == b } -> std::convertible_to<bool>;
};
template <class E>
concept ValueHashItem = ValueEqualItem<E> && requires(const E& a) {
    { std::hash<std::remove_cv_t<E>>{}(a) } -> std::convertible_to<std::size_t>;
};

// How a list compares and hashes the things its references point at.
template <class E>
struct VELMO_LITE_API ItemEquality {
    // Whether the hash agrees with the equality, so an index may be kept.
    // A pointee with operator== but no std::hash is found by scanning.
    static constexpr bool kHashed = !ValueEqualItem<E> || ValueHashItem<E>;

    static bool Equal(const E* slot, const E* item) {
        if (slot == item) return true;
        if constexpr (ObjectItem<E>)
            return slot->Equals(*item);
        else if constexpr (ValueEqualItem<E>)
            return static_cast<bool>(*slot == *item);
        else
            return false;
    }

    static std::uint32_t Hash(const E* item) {
        if constexpr (ObjectItem<E>)
            return MixHash(static_cast<std::uint32_t>(item->GetHashCode()));
        else if constexpr (ValueHashItem<E>)
            return MixHash(std::hash<std::remove_cv_t<E>>{}(*item));
        else
            return MixHash(reinterpret_cast<std::uintptr_t>(item));
    }
};

template <class T>
struct ScalableListBuffer {
    std::vector<T> slots;
    // Items taken out of `slots` while walks were on this buffer.
    std::vector<T> graveyard;
    int refs = 1;
    int walkers = 0;
};

}  // namespace detail

template <class T>
class ScalableListEnumerator {
public:
    using Element = typename std::pointer_traits<T>::element_type;

    ScalableListEnumerator() = default;
    ScalableListEnumerator(const ScalableListEnumerator&) = delete;
    ScalableListEnumerator& operator=(const ScalableListEnumerator&) = delete;
    ScalableListEnumerator(ScalableListEnumerator&& o) noexcept
        : buffer_(std::exchange(o.buffer_, nullptr)),
          size_(o.size_),
          pos_(o.pos_),
          current_(o.current_),
          slot_(o.slot_) {}
    ScalableListEnumerator& operator=(ScalableListEnumerator&& o) noexcept {
        if (this != &o) {
            Dispose();
            buffer_ = std::exchange(o.buffer_, nullptr);
            size_ = o.size_;
            pos_ = o.pos_;
            current_ = o.current_;
            slot_ = o.slot_;
        }
        return *this;
    }
    ~ScalableListEnumerator() { Dispose(); }

    // Moves to the next live slot; false at the end of the walk.
    bool MoveNext() {
        while (const T* slot = Step()) {
            if (*slot) return true;
        }
        return false;
    }

    // One step of the walk: the next slot, blank or not, or nullptr once the
    // walk has ended. Hot loops use it to keep a single loop level.
    const T* Step() {
        // A walked buffer never shrinks (Clear and compaction hand the list a
        // new buffer instead), so the length seen at the start bounds the walk.
        if (pos_ < size_) [[likely]] {
            const T& slot = buffer_->slots[pos_++];
            current_ = slot ? std::to_address(slot) : nullptr;
            slot_ = &slot;
            return &slot;
        }
        current_ = nullptr;
        slot_ = nullptr;
        return nullptr;
    }

    // The slot MoveNext stopped at (the stored reference itself). Valid only
    // until the list changes: copy what you need before calling out.
    const T* CurrentSlot() const { return slot_; }

    // The item last returned by MoveNext, or nullptr. Stays valid until the
    // walk moves on, even when the item is removed from the list meanwhile.
    Element* Current() const { return current_; }

    void Reset() { pos_ = 0; }

    // Releases the buffer; the walk then ends. Safe to call twice.
    void Dispose() {
        current_ = nullptr;
        slot_ = nullptr;
        size_ = 0;
        auto* b = std::exchange(buffer_, nullptr);
        if (b) ScalableList<T>::releaseWalk(b);
    }

private:
    friend class ScalableList<T>;
    explicit ScalableListEnumerator(detail::ScalableListBuffer<T>* buffer) : buffer_(buffer) {
        ++buffer_->refs;
        ++buffer_->walkers;
        size_ = buffer_->slots.size();
    }

    detail::ScalableListBuffer<T>* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    Element* current_ = nullptr;
    const T* slot_ = nullptr;
};

template <class T>
class VELMO_LITE_API ScalableList : public Object {
    static_assert(std::is_pointer_v<T> || std::is_constructible_v<bool, const T&>,
                  "ScalableList holds object references (pointers or shared_ptr)");

public:
    using Element = typename std::pointer_traits<T>::element_type;
    using Enumerator = ScalableListEnumerator<T>;

    ScalableList() : buffer_(new Buffer) {}
    ScalableList(const ScalableList&) = delete;
    ScalableList& operator=(const ScalableList&) = delete;
    ~ScalableList() override { release(buffer_); }

    int Count() const { return count_; }

    // Ignores an absent item and one equal to an item already in the list.
    void Add(T item) {
        if (!item) return;
        const Element* p = std::to_address(item);
        if (indexed()) {
            const std::uint32_t h = Eq::Hash(p);
            if (findIndexed(h, p) >= 0) return;
            index_.Insert(h, static_cast<std::uint32_t>(buffer_->slots.size()) + 1);
        } else if (scan(p) >= 0) {
            return;
        }
        buffer_->slots.push_back(std::move(item));
        ++count_;
        if (!indexed() && wantsIndex()) rebuildIndex();
    }

    bool Has(const Element* item) const {
        if (!item) return false;
        return (indexed() ? findIndexed(Eq::Hash(item), item) : scan(item)) >= 0;
    }
    bool Has(const T& item) const requires(!std::is_pointer_v<T>) { return Has(std::to_address(item)); }

    // Blanks the slot holding an item equal to this one, then compacts when
    // worthwhile. Add keeps items unique, so at most one slot matches.
    void Remove(const Element* item) {
        if (!item) return;
        std::ptrdiff_t at;
        if (indexed()) {
            const std::ptrdiff_t pos = findIndexed(Eq::Hash(item), item);
            if (pos < 0) return;
            at = static_cast<std::ptrdiff_t>(found_) - 1;
            index_.EraseAt(pos);
        } else {
            at = scan(item);
            if (at < 0) return;
        }
        T& slot = buffer_->slots[static_cast<std::size_t>(at)];
        // Destroyed on return, once the list is consistent again.
        T dropped = std::move(slot);
        slot = T{};
        if (--count_ < 0) {
            Logger::Log::Error("{0}.Count value error: {1}", GetTypeName(), count_);
            std::vector<T> rest;
            rest.push_back(std::move(dropped));
            emptyBuffer(rest);
            count_ = 0;
            bury(rest);
        } else if (buffer_->walkers > 0) {
            // A walk may still be visiting it; raw pointers own nothing.
            if constexpr (!std::is_pointer_v<T>) buffer_->graveyard.push_back(std::move(dropped));
        }
        reduce();
    }
    void Remove(const T& item) requires(!std::is_pointer_v<T>) { Remove(std::to_address(item)); }

    // Empties the buffer; a walk in progress ends.
    void Clear() {
        std::vector<T> dropped;
        emptyBuffer(dropped);
        count_ = 0;
        bury(dropped);
    }

    Enumerator GetEnumerator() const { return Enumerator(buffer_); }

    // Length of the buffer, blank slots included.
    int BufferLength() const { return static_cast<int>(buffer_->slots.size()); }

    std::string Dump() const {
        return fmt::format("{0}(Count={1},Buffer={2})", ToString(), count_, BufferLength());
    }

private:
    using Buffer = detail::ScalableListBuffer<T>;
    using Eq = detail::ItemEquality<Element>;
    friend class ScalableListEnumerator<T>;

    // Short lists are scanned: a few compares beat hashing.
    static constexpr std::size_t kIndexFrom = 8;

    bool indexed() const {
        if constexpr (Eq::kHashed)
            return index_.Allocated();
        else
            return false;
    }
    bool wantsIndex() const { return Eq::kHashed && buffer_->slots.size() >= kIndexFrom; }

    // The slot number of an equal item, or -1.
    std::ptrdiff_t scan(const Element* item) const {
        const auto& slots = buffer_->slots;
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (slots[i] && Eq::Equal(std::to_address(slots[i]), item)) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }

    // The index position of an equal item, or -1; found_ holds its slot plus one.
    std::ptrdiff_t findIndexed(std::uint32_t h, const Element* item) const {
        const auto& slots = buffer_->slots;
        return index_.Find(h, [&](std::uint32_t slotPlusOne) {
            if (!Eq::Equal(std::to_address(slots[slotPlusOne - 1]), item)) return false;
            found_ = slotPlusOne;
            return true;
        });
    }

    void rebuildIndex() {
        if constexpr (Eq::kHashed) {
            const auto& slots = buffer_->slots;
            index_.Reset(static_cast<std::size_t>(count_) + 1);
            for (std::size_t i = 0; i < slots.size(); ++i)
                if (slots[i]) index_.Insert(Eq::Hash(std::to_address(slots[i])), static_cast<std::uint32_t>(i) + 1);
        }
    }

    // Items leave the list only when no walk can still be looking at them.
    void bury(std::vector<T>& dropped) {
        if (dropped.empty()) return;
        if (buffer_->walkers > 0) {
            for (T& d : dropped) buffer_->graveyard.push_back(std::move(d));
            dropped.clear();
        }
        // Otherwise `dropped` goes out of scope in the caller, after the list is consistent.
    }

    // Buffer length 0. A buffer being walked is left to its walks with every
    // slot blank (so they end), and the list takes a new, empty one.
    void emptyBuffer(std::vector<T>& dropped) {
        index_.Clear();
        if (buffer_->walkers > 0) {
            for (T& slot : buffer_->slots) {
                if (slot) dropped.push_back(std::move(slot));
                slot = T{};
            }
            bury(dropped);
            release(std::exchange(buffer_, new Buffer));
        } else {
            for (T& slot : buffer_->slots)
                if (slot) dropped.push_back(std::move(slot));
            buffer_->slots.clear();
        }
    }

    void reduce() {
        const auto length = buffer_->slots.size();
        if (length < 32) return;
        if (static_cast<std::size_t>(count_) > length / 2) return;
        auto* next = new Buffer;
        next->slots.reserve(static_cast<std::size_t>(count_));
        for (const T& slot : buffer_->slots)
            if (slot) next->slots.push_back(slot);
        release(std::exchange(buffer_, next));
        // Slot numbers changed.
        if (wantsIndex())
            rebuildIndex();
        else
            index_.Release();
    }

    static void release(Buffer* b) {
        if (--b->refs == 0) delete b;
    }

    static void releaseWalk(Buffer* b) {
        if (--b->walkers == 0 && !b->graveyard.empty()) {
            // Destroying items may re-enter the list; let them see a consistent buffer.
            std::vector<T> dead = std::move(b->graveyard);
            b->graveyard.clear();
            release(b);
            return;
        }
        release(b);
    }

    Buffer* buffer_;
    int count_ = 0;
    // Hash of each live item to its slot number plus one, once the buffer is long enough.
    detail::HashIndex<std::uint32_t> index_;
    mutable std::uint32_t found_ = 0;
};

}  // namespace Tech::Velmo::Sys
