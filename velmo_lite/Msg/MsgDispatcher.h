#pragma once
// MsgDispatcher: message names mapped to ordered listener lists, delivering
// MsgData records synchronously. Used as a member or as a base (every game
// entity is one). Re-entrant: listeners may add, remove and cancel listeners
// and send further messages from inside a delivery.
//
// - A listener added during a delivery first hears the next message.
// - A listener removed during a delivery, before its turn, is not called.
// - RemoveListener(name) or ClearListener() inside a handler ends the delivery.
// - The cancel mark is one per dispatcher: a nested delivery clears it at its
//   start, and a cancel inside it also stops the outer delivery.
// A listener's exception is logged; the delivery goes on.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Msg/IMsgHandler.h"
#include "velmo_lite/Msg/MsgData.h"
#include "velmo_lite/Sys/Object.h"
#include "velmo_lite/Sys/ScalableList.h"
#include "velmo_lite/Sys/ScalableListIndex.h"

namespace Tech::Velmo::Net {
class ISessionHook;
VELMO_LITE_API extern std::atomic<ISessionHook*> g_sessionHook;
VELMO_LITE_API void SessionHookMessageSent(ISessionHook* hook, std::string_view name);
}  // namespace Tech::Velmo::Net

namespace Tech::Velmo::Msg {

class VELMO_LITE_API MsgDispatcher : public Sys::Object {
public:
    // A registration as a name's list stores it, 32 bytes: a direct call and
    // the handler. Every strong registration made by FixedMsgHandler gets a
    // direct call (straight into a VELMO_FN member or a free function, through
    // its handler's delegate otherwise), so a delivery reads one contiguous
    // array and, for those, never touches the handler object. Other handlers
    // (weak, custom HandlerWrapper) have none and go through Execute. A blank
    // slot has neither.
    class HandlerSlot {
    public:
        using element_type = IMsgHandler;
        HandlerSlot() = default;
        HandlerSlot(std::nullptr_t) {}
        explicit HandlerSlot(std::shared_ptr<IMsgHandler> handler);
        IMsgHandler* get() const { return handler_.get(); }
        IMsgHandler* operator->() const { return handler_.get(); }
        explicit operator bool() const { return static_cast<bool>(handler_); }
        const MsgListener::DirectCall& Direct() const { return direct_; }

    private:
        MsgListener::DirectCall direct_;
        std::shared_ptr<IMsgHandler> handler_;
    };
    using HandlerList = Sys::ScalableList<HandlerSlot>;

    MsgDispatcher();
    MsgDispatcher(const MsgDispatcher&) = delete;
    MsgDispatcher& operator=(const MsgDispatcher&) = delete;
    ~MsgDispatcher() override;

    // Registers the listener for the name, at most once per name whatever the
    // kind of its first registration. Weak registrations watch the receiver
    // through std::weak_ptr and drop out once it is gone.
    void AddListener(std::string_view name, const MsgListener& listener, bool isWeak = false,
                     std::optional<std::string> info = std::nullopt);
    // A literal meant as `info` would convert to bool and make the registration weak.
    void AddListener(std::string_view name, const MsgListener& listener, const char* info) = delete;

    bool HasListener(std::string_view name, const MsgListener& listener) const;
    bool HasListener(std::string_view name) const { return ListenerCount(name) > 0; }
    // Registrations under the name, dead weak ones not yet purged included.
    int ListenerCount(std::string_view name) const;
    // Registrations under every name (leak checks).
    int ListenerCount() const;

    // Removes every registration under the name that stands for the listener.
    void RemoveListener(std::string_view name, const MsgListener& handler);
    // Empties the name's list.
    void RemoveListener(std::string_view name);
    // Empties every list and forgets every name.
    void ClearListener();

    // Delivers a null message.
    void SendMsg(std::string_view name) { sendMsg(name, nullptr); }
    void SendMsg(MsgData& msg) { sendMsg(msg.Name, &msg); }
    void SendMsg(MsgData* msg) {
        if (msg) sendMsg(msg->Name, msg);
    }
    void SendMsg(const std::shared_ptr<MsgData>& msg) { SendMsg(msg.get()); }
    // Builds MsgData(name, k1, v1, ...) from 1 to 5 pairs and sends it.
    template <class K, class V, class... Rest>
    requires(sizeof...(Rest) % 2 == 0 && sizeof...(Rest) <= 8) void SendMsg(std::string_view name, K&& k1,
                                                                            V&& v1, Rest&&... rest) {
        MsgData msg(std::string(name), std::forward<K>(k1), std::forward<V>(v1), std::forward<Rest>(rest)...);
        sendMsg(msg.Name, &msg);
    }

    // Stops the delivery in progress: no further listener is called.
    void CancelCurrentMsg() { isCanceled = true; }

    // "[MsgDispatcher] (n)" and, per non-empty name, its registrations.
    std::string Dump() const;

protected:
    // Makes the registration for a listener; null for a null listener.
    virtual std::shared_ptr<IMsgHandler> HandlerWrapper(const MsgListener& listener, bool isWeak,
                                                        std::optional<std::string> info);

    // Whether a delivery on this dispatcher is in progress.
    bool IsSending() const { return sendDepth_ > 0; }
    // Keeps `owner` alive until the outermost delivery in progress ends, so
    // that an object destroyed by its own listeners outlives the walk.
    void KeepAliveWhileSending(std::shared_ptr<const void> owner);

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };

    // Inline on purpose: the walk is compiled into the module that sends,
    // next to its listeners. Calls from one shared library into another are
    // predicted worse, and a delivery makes one per listener.
    void sendMsg(std::string_view name, MsgData* msg) {
        if (name.empty()) return;
        if (auto* hook = Net::g_sessionHook.load(std::memory_order_relaxed)) [[unlikely]]
            Net::SessionHookMessageSent(hook, name);
        Listeners* entry = find(name);
        if (!entry || entry->list.Count() == 0) return;
        HandlerList* list = &entry->list;
        isCanceled = false;
        ++sendDepth_;
        try {
            auto walk = list->GetEnumerator();
            // One loop level, the common path straight: this is the hot path
            // of every message. A blank slot has no direct call either, so the
            // common path tests one field.
            for (;;) {
                const HandlerSlot* slot = walk.Step();
                if (!slot) break;
                if ((msg && msg->IsCanceled) || isCanceled) [[unlikely]]
                    break;
                // Read out first: the slot may move while the listener runs.
                const MsgListener::DirectCall direct = slot->Direct();
                if (direct.fn) [[likely]] {
                    try {
                        direct.fn(direct.target, msg);
                    } catch (...) {
                        logListenerError(walk.Current(), msg);
                    }
                } else if (IMsgHandler* handler = walk.Current()) {
                    execute(*entry, handler, msg);
                }
            }
        } catch (...) {
            logSendError(name, msg);
        }
        if (--sendDepth_ == 0 && (!retired_.empty() || !keepAlive_.empty())) endSend();
    }
    // One name's registrations. Registrations made by FixedMsgHandler and
    // WeakMsgHandler are also indexed by their listener's identity hash, so
    // adding, finding and removing a listener costs the same whatever the
    // list's length; a registration of another kind may define "same
    // listener" its own way, and while a list holds one it is scanned.
    struct Listeners {
        HandlerList list;
        Sys::detail::HashIndex<IMsgHandler*> byListener;
        int unindexed = 0;
    };

    // The rare paths of a delivery, out of line.
    static void execute(Listeners& entry, IMsgHandler* handler, MsgData* msg);
    static void logListenerError(const IMsgHandler* handler, MsgData* msg);
    static void logSendError(std::string_view name, MsgData* msg);
    void endSend();
    Listeners* find(std::string_view name) const;
    static IMsgHandler* findListener(const Listeners& entry, const MsgListener& listener);
    static void removeRegistration(Listeners& entry, IMsgHandler* handler);
    static void indexAdd(Listeners& entry, IMsgHandler* handler);
    static void clearList(Listeners& entry);

    std::unordered_map<std::string, std::unique_ptr<Listeners>, NameHash, std::equal_to<>> map;
    mutable const std::string* lastKey_ = nullptr;
    mutable Listeners* lastList_ = nullptr;
    bool isCanceled = false;
    int sendDepth_ = 0;
    // Lists dropped by ClearListener and owners kept alive while a delivery
    // may still be walking them.
    std::vector<std::unique_ptr<Listeners>> retired_;
    std::vector<std::shared_ptr<const void>> keepAlive_;
};

}  // namespace Tech::Velmo::Msg
