#pragma once
// Event<Args...>: an ordered multicast list of delegates. Adding twice runs
// twice; removing removes the last equal entry. A raise walks the list as it
// was when the raise began, so subscribers may add or remove during it.

#include <algorithm>
#include <memory>
#include <vector>

#include "velmo_lite/Sys/Delegate.h"

namespace Tech::Velmo::Sys {

template <class... A>
class Event {
public:
    using Handler = Delegate<void(A...)>;

    void Add(Handler handler) {
        if (!handler) return;
        auto next = list_ ? std::make_shared<std::vector<Handler>>(*list_) : std::make_shared<std::vector<Handler>>();
        next->push_back(std::move(handler));
        list_ = std::move(next);
    }

    void Remove(const Handler& handler) {
        if (!list_) return;
        auto it = std::find(list_->rbegin(), list_->rend(), handler);
        if (it == list_->rend()) return;
        auto next = std::make_shared<std::vector<Handler>>(*list_);
        next->erase(next->begin() + (std::distance(it, list_->rend()) - 1));
        if (next->empty()) list_.reset();
        else list_ = std::move(next);
    }

    Event& operator+=(Handler handler) {
        Add(std::move(handler));
        return *this;
    }
    Event& operator-=(const Handler& handler) {
        Remove(handler);
        return *this;
    }

    // Removes every handler `pred` picks; returns how many went.
    template <class P>
    std::size_t RemoveIf(P pred) {
        if (!list_) return 0;
        auto next = std::make_shared<std::vector<Handler>>(*list_);
        const std::size_t removed = std::erase_if(*next, pred);
        if (removed == 0) return 0;
        if (next->empty()) list_.reset();
        else list_ = std::move(next);
        return removed;
    }

    void Clear() { list_.reset(); }
    bool Empty() const { return !list_; }
    std::size_t Count() const { return list_ ? list_->size() : 0; }

    // Exceptions from subscribers are not caught: they end the raise.
    void Invoke(A... args) const {
        auto snapshot = list_;
        if (!snapshot) return;
        for (const auto& h : *snapshot) h(args...);
    }
    void operator()(A... args) const { Invoke(args...); }

private:
    std::shared_ptr<const std::vector<Handler>> list_;
};

}  // namespace Tech::Velmo::Sys
