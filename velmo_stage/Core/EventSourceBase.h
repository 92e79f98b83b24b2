#pragma once

#include <algorithm>
#include <exception>
#include <vector>

#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Core/IEventSource.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Core {

// A listener change made during a send.
template <class Handler>
struct EventQueueItem {
    Handler handler;
    bool isAdd;
};

// The listener list and the deferral of changes during a send, shared by
// every arity. Listeners are delegates: equal when they call the same
// function on the same object; none is held twice. Main thread only.
template <class Handler>
class VELMO_STAGE_API EventSourceBase : public IEventSource {
public:
    bool Active() const override { return !handlers.empty(); }

    void Clear() override {
        if (isLock) {
            isClear = true;
            return;
        }
        handlers.clear();
        queue.clear();
    }

    // Ignores an empty handler; during a send the addition waits for its end.
    void AddListener(const Handler& handler) {
        if (!handler) return;
        if (isLock) {
            queue.push_back({handler, true});
            return;
        }
        add(handler);
    }

    // Removes every equal listener; during a send the removal waits for its end.
    void RemoveListener(const Handler& handler) {
        if (!handler) return;
        if (isLock) {
            queue.push_back({handler, false});
            return;
        }
        remove(handler);
    }

protected:
    // Calls every listener registered when the send began; a listener that
    // throws is logged and the walk goes on.
    template <class... Args>
    void send(Args&&... args) {
        isLock = true;
        // By index and re-checking the size: a (unsupported) nested send that
        // settles changes must not leave this walk on freed storage.
        for (std::size_t i = 0; i < handlers.size(); ++i) {
            const Handler h = handlers[i];
            if (!h) continue;
            try {
                h(args...);
            } catch (...) {
                Tech::Velmo::Logger::Log::Error("Send Event Error", std::current_exception());
            }
        }
        isLock = false;
        settle();
    }

    std::vector<Handler> handlers;
    bool isLock = false;
    std::vector<EventQueueItem<Handler>> queue;
    bool isClear = false;

private:
    void add(const Handler& h) {
        if (std::find(handlers.begin(), handlers.end(), h) == handlers.end()) handlers.push_back(h);
    }
    void remove(const Handler& h) { std::erase(handlers, h); }

    void settle() {
        if (isClear) {
            handlers.clear();
            queue.clear();
            isClear = false;
            return;
        }
        std::vector<EventQueueItem<Handler>> pending;
        pending.swap(queue);
        for (const auto& item : pending) {
            if (item.isAdd) add(item.handler);
            else remove(item.handler);
        }
    }
};

}  // namespace Tech::Velmo::Stage::Core
