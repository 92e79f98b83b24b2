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

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/Object.h"

namespace Tech::Velmo::Sys {

template <class T>
class ScalableList;

namespace detail {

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
class ScalableList : public Object {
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

    // Ignores an absent item and one already in the list.
    void Add(T item) {
        if (!item || Has(std::to_address(item))) return;
        buffer_->slots.push_back(std::move(item));
        ++count_;
    }

    bool Has(const Element* item) const {
        if (!item) return false;
        for (const T& slot : buffer_->slots)
            if (slot && std::to_address(slot) == item) return true;
        return false;
    }
    bool Has(const T& item) const requires(!std::is_pointer_v<T>) { return Has(std::to_address(item)); }

    // Blanks the slot holding the item, then compacts when worthwhile. Add
    // keeps items unique, so the scan stops at the first match.
    void Remove(const Element* item) {
        if (!item) return;
        for (T& slot : buffer_->slots) {
            if (!slot || std::to_address(slot) != item) continue;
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
            return;
        }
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
    friend class ScalableListEnumerator<T>;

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
};

}  // namespace Tech::Velmo::Sys
