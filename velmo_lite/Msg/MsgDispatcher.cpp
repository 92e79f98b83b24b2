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

MsgDispatcher::HandlerList* MsgDispatcher::find(std::string_view name) const {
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

void MsgDispatcher::AddListener(std::string_view name, const MsgListener& listener, bool isWeak,
                                std::optional<std::string> info) {
    if (!listener || name.empty() || HasListener(name, listener)) return;
    HandlerList* list = find(name);
    if (!list) list = map.emplace(std::string(name), std::make_unique<HandlerList>()).first->second.get();
    list->Add(HandlerSlot(HandlerWrapper(listener, isWeak, std::move(info))));
}

bool MsgDispatcher::HasListener(std::string_view name, const MsgListener& listener) const {
    if (!listener || name.empty()) return false;
    const HandlerList* list = find(name);
    if (!list) return false;
    auto walk = list->GetEnumerator();
    while (walk.MoveNext())
        if (walk.Current()->IsSameHandler(listener)) return true;
    return false;
}

int MsgDispatcher::ListenerCount(std::string_view name) const {
    if (name.empty()) return 0;
    const HandlerList* list = find(name);
    return list ? list->Count() : 0;
}

void MsgDispatcher::RemoveListener(std::string_view name, const MsgListener& handler) {
    if (name.empty()) return;
    HandlerList* list = find(name);
    if (!list) return;
    auto walk = list->GetEnumerator();
    while (walk.MoveNext())
        if (walk.Current()->IsSameHandler(handler)) list->Remove(walk.Current());
}

void MsgDispatcher::RemoveListener(std::string_view name) {
    if (HandlerList* list = find(name)) list->Clear();
}

void MsgDispatcher::ClearListener() {
    for (auto& [name, list] : map) list->Clear();
    if (sendDepth_ > 0) {
        // A delivery may still hold one of these lists.
        for (auto& [name, list] : map) retired_.push_back(std::move(list));
    }
    map.clear();
    lastKey_ = nullptr;
    lastList_ = nullptr;
}

void MsgDispatcher::KeepAliveWhileSending(std::shared_ptr<const void> owner) {
    if (owner && sendDepth_ > 0) keepAlive_.push_back(std::move(owner));
}

void MsgDispatcher::execute(HandlerList& list, IMsgHandler* handler, MsgData* msg) {
    if (!handler->Execute(msg)) list.Remove(handler);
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
    for (const auto& [name, list] : map) {
        if (list->Count() == 0) continue;
        fmt::format_to(std::back_inserter(out), "\n\t{0}> {1} : {2}", ++index, name, list->Count());
        auto walk = list->GetEnumerator();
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
