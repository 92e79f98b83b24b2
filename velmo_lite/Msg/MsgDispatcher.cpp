#include "velmo_lite/Msg/MsgDispatcher.h"

#include <fmt/format.h>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Msg/FixedMsgHandler.h"
#include "velmo_lite/Msg/WeakMsgHandler.h"
#include "velmo_lite/Sys/SafeCall.h"

namespace Tech::Velmo::Msg {

using Logger::Log;

namespace {
// A strong listener without a direct call of its own (a lambda, a member bound
// at run time): called through the handler's delegate, as Execute would.
void callThroughHandler(const void* handler, MsgData* msg) {
    static_cast<const FixedMsgHandler*>(handler)->Handler()(msg);
}
}  // namespace

MsgDispatcher::HandlerSlot::HandlerSlot(std::shared_ptr<IMsgHandler> handler) : handler_(std::move(handler)) {
    // Only a plain strong registration may be bypassed: its Execute is exactly
    // "call, log what it throws, keep going".
    if (handler_ && typeid(*handler_) == typeid(FixedMsgHandler)) {
        const auto& fixed = static_cast<const FixedMsgHandler&>(*handler_);
        direct_ = fixed.Handler().Direct();
        if (!direct_) {
            direct_.fn = &callThroughHandler;
            direct_.target = &fixed;
        }
    }
}

MsgDispatcher::MsgDispatcher() = default;
MsgDispatcher::~MsgDispatcher() = default;

namespace {
// The identity hash of the listener a registration stands for, when its kind
// is known to compare listeners by receiver and function (which that hash
// covers); false for other kinds.
bool listenerHash(const IMsgHandler* handler, std::uint32_t& out) {
    const auto& type = typeid(*handler);
    if (type == typeid(FixedMsgHandler)) {
        out = Sys::detail::MixHash(static_cast<const FixedMsgHandler*>(handler)->Handler().IdentityHash());
        return true;
    }
    if (type == typeid(WeakMsgHandler)) {
        out = Sys::detail::MixHash(static_cast<const WeakMsgHandler*>(handler)->ListenerHash());
        return true;
    }
    return false;
}

// Lists this short are scanned, and keep no listener index.
constexpr int kIndexFrom = 8;
}  // namespace

MsgDispatcher::Listeners* MsgDispatcher::find(std::string_view name) const {
    // Messages tend to repeat: remember the last name found. Its key lives in
    // the map node, which only ClearListener removes.
    if (lastKey_ && *lastKey_ == name) return lastList_;
    auto it = map.find(name);
    if (it == map.end()) return nullptr;
    lastKey_ = &it->first;
    lastList_ = it->second.get();
    return lastList_;
}

std::shared_ptr<IMsgHandler> MsgDispatcher::HandlerWrapper(const MsgListener& listener, bool isWeak,
                                                           std::optional<std::string> info) {
    if (!listener) return nullptr;
    if (isWeak) return std::make_shared<WeakMsgHandler>(listener, std::move(info));
    return std::make_shared<FixedMsgHandler>(listener, std::move(info));
}

IMsgHandler* MsgDispatcher::findListener(const Listeners& entry, const MsgListener& listener) {
    if (entry.byListener.Allocated()) {
        IMsgHandler* hit = nullptr;
        entry.byListener.Find(Sys::detail::MixHash(listener.IdentityHash()), [&](IMsgHandler* h) {
            if (!h->IsSameHandler(listener)) return false;
            hit = h;
            return true;
        });
        return hit;
    }
    auto walk = entry.list.GetEnumerator();
    while (walk.MoveNext())
        if (walk.Current()->IsSameHandler(listener)) return walk.Current();
    return nullptr;
}

void MsgDispatcher::indexAdd(Listeners& entry, IMsgHandler* handler) {
    std::uint32_t h = 0;
    if (!listenerHash(handler, h)) {
        ++entry.unindexed;
        entry.byListener.Release();
        return;
    }
    if (entry.byListener.Allocated()) {
        entry.byListener.Insert(h, handler);
        return;
    }
    if (entry.unindexed > 0 || entry.list.Count() < kIndexFrom) return;
    entry.byListener.Reset(static_cast<std::size_t>(entry.list.Count()));
    auto walk = entry.list.GetEnumerator();
    while (walk.MoveNext()) {
        IMsgHandler* each = walk.Current();
        if (listenerHash(each, h)) entry.byListener.Insert(h, each);
    }
}

void MsgDispatcher::removeRegistration(Listeners& entry, IMsgHandler* handler) {
    // Hash first: the removal may destroy the handler.
    std::uint32_t h = 0;
    const bool hashed = listenerHash(handler, h);
    const int before = entry.list.Count();
    entry.list.Remove(handler);
    if (entry.list.Count() >= before) return;
    if (!hashed) {
        --entry.unindexed;
    } else if (entry.byListener.Allocated()) {
        const auto pos = entry.byListener.FindValue(h, handler);
        if (pos >= 0) entry.byListener.EraseAt(pos);
    }
}

void MsgDispatcher::clearList(Listeners& entry) {
    entry.list.Clear();
    entry.byListener.Clear();
    entry.unindexed = 0;
}

void MsgDispatcher::AddListener(std::string_view name, const MsgListener& listener, bool isWeak,
                                std::optional<std::string> info) {
    if (!listener || name.empty()) return;
    Listeners* entry = find(name);
    if (entry && findListener(*entry, listener)) return;
    auto handler = HandlerWrapper(listener, isWeak, std::move(info));
    if (!handler) return;
    // The wrapper is overridable code: look the name up again after it.
    entry = find(name);
    if (!entry) entry = map.emplace(std::string(name), std::make_unique<Listeners>()).first->second.get();
    IMsgHandler* raw = handler.get();
    const int before = entry->list.Count();
    entry->list.Add(HandlerSlot(std::move(handler)));
    if (entry->list.Count() > before) indexAdd(*entry, raw);
}

bool MsgDispatcher::HasListener(std::string_view name, const MsgListener& listener) const {
    if (!listener || name.empty()) return false;
    const Listeners* entry = find(name);
    return entry && findListener(*entry, listener);
}

int MsgDispatcher::ListenerCount(std::string_view name) const {
    if (name.empty()) return 0;
    const Listeners* entry = find(name);
    return entry ? entry->list.Count() : 0;
}

int MsgDispatcher::ListenerCount() const {
    int n = 0;
    for (const auto& [name, entry] : map) n += entry ? entry->list.Count() : 0;
    return n;
}

void MsgDispatcher::RemoveListener(std::string_view name, const MsgListener& handler) {
    if (name.empty() || !handler) return;
    Listeners* entry = find(name);
    if (!entry) return;
    if (entry->byListener.Allocated()) {
        // Every registration that stands for it (weak free functions may be there twice).
        const std::uint32_t h = Sys::detail::MixHash(handler.IdentityHash());
        for (;;) {
            IMsgHandler* hit = nullptr;
            entry->byListener.Find(h, [&](IMsgHandler* each) {
                if (!each->IsSameHandler(handler)) return false;
                hit = each;
                return true;
            });
            if (!hit) return;
            removeRegistration(*entry, hit);
            // Removing may run a receiver's destructor, which may clear this name.
            entry = find(name);
            if (!entry || !entry->byListener.Allocated()) break;
        }
        if (!entry) return;
    }
    auto walk = entry->list.GetEnumerator();
    while (walk.MoveNext())
        if (walk.Current()->IsSameHandler(handler)) removeRegistration(*entry, walk.Current());
}

void MsgDispatcher::RemoveListener(std::string_view name) {
    if (Listeners* entry = find(name)) clearList(*entry);
}

void MsgDispatcher::ClearListener() {
    for (auto& [name, entry] : map) clearList(*entry);
    if (sendDepth_ > 0) {
        // A delivery may still hold one of these lists.
        for (auto& [name, entry] : map) retired_.push_back(std::move(entry));
    }
    map.clear();
    lastKey_ = nullptr;
    lastList_ = nullptr;
}

void MsgDispatcher::KeepAliveWhileSending(std::shared_ptr<const void> owner) {
    if (owner && sendDepth_ > 0) keepAlive_.push_back(std::move(owner));
}

void MsgDispatcher::execute(Listeners& entry, IMsgHandler* handler, MsgData* msg) {
    if (!handler->Execute(msg)) removeRegistration(entry, handler);
}

void MsgDispatcher::logListenerError(const IMsgHandler* handler, MsgData* msg) {
    // Only FixedMsgHandler registrations have a direct call.
    static_cast<const FixedMsgHandler*>(handler)->logError(msg);
}

void MsgDispatcher::logSendError(std::string_view name, MsgData* msg) {
    const auto ex = std::current_exception();
    Log::Error(ex, "Send msg {0} error, msg={1}, exception={2}", name, msg ? msg->ToString() : std::string(),
               Sys::SafeCall::ErrorMessage(ex));
}

void MsgDispatcher::endSend() {
    // Releasing may destroy this dispatcher (its owner was kept alive here):
    // move everything out first and touch no member afterwards.
    auto lists = std::move(retired_);
    auto owners = std::move(keepAlive_);
    retired_.clear();
    keepAlive_.clear();
    lists.clear();
    owners.clear();
}

std::string MsgDispatcher::Dump() const {
    std::string out = fmt::format("[MsgDispatcher] ({0})", map.size());
    int index = 0;
    for (const auto& [name, entry] : map) {
        const HandlerList& list = entry->list;
        if (list.Count() == 0) continue;
        fmt::format_to(std::back_inserter(out), "\n\t{0}> {1} : {2}", ++index, name, list.Count());
        auto walk = list.GetEnumerator();
        while (walk.MoveNext()) {
            const IMsgHandler* h = walk.Current();
            fmt::format_to(std::back_inserter(out), "\n\t\t> {0}", h->GetTypeFullName());
            if (const auto& info = h->Info()) {
                out += "\n\t\t\t";
                out += *info;
            }
        }
    }
    return out;
}

}  // namespace Tech::Velmo::Msg
