#pragma once
// MsgBus: the run's message bus, a static facade over the dispatcher of the
// current run context (Sys::RunContext). To cancel a message sent here, a
// handler sets the message's IsCanceled. A listener added while a game
// module's code runs is recorded against that module.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velmo_lite/Export.h"
#include "velmo_lite/Msg/MsgDispatcher.h"
#include "velmo_lite/Sys/RunContext.h"

namespace Tech::Velmo::Msg {

class VELMO_LITE_API MsgBus {
public:
    MsgBus() = delete;

    static void AddListener(std::string_view name, const MsgListener& listener, bool isWeak = false,
                            std::optional<std::string> info = std::nullopt);
    static void AddListener(std::string_view name, const MsgListener& listener, const char* info) = delete;
    static bool HasListener(std::string_view name, const MsgListener& listener) {
        return dispatcher().HasListener(name, listener);
    }
    static bool HasListener(std::string_view name) { return dispatcher().HasListener(name); }
    static int ListenerCount(std::string_view name) { return dispatcher().ListenerCount(name); }
    // Registrations under every name.
    static int ListenerCount() { return dispatcher().ListenerCount(); }
    static void RemoveListener(std::string_view name, const MsgListener& handler) {
        dispatcher().RemoveListener(name, handler);
    }
    static void RemoveListener(std::string_view name) { dispatcher().RemoveListener(name); }
    static void ClearListener() { dispatcher().ClearListener(); }

    static void SendMsg(std::string_view name) { dispatcher().SendMsg(name); }
    static void SendMsg(MsgData& msg) { dispatcher().SendMsg(msg); }
    static void SendMsg(MsgData* msg) { dispatcher().SendMsg(msg); }
    static void SendMsg(const std::shared_ptr<MsgData>& msg) { dispatcher().SendMsg(msg); }
    // Takes one to five key and value pairs: the first is explicit and Rest holds up to 8 more
    // arguments. An odd count does not match this overload.
    template <class K, class V, class... Rest>
    requires(sizeof...(Rest) % 2 == 0 && sizeof...(Rest) <= 8) static void SendMsg(std::string_view name,
                                                                                   K&& k1, V&& v1,
                                                                                   Rest&&... rest) {
        dispatcher().SendMsg(name, std::forward<K>(k1), std::forward<V>(v1), std::forward<Rest>(rest)...);
    }

private:
    // The current run's dispatcher (one pointer read). Out of line: the
    // delivery inlined at the caller stays as lean as it was.
    static MsgDispatcher& dispatcher();
};

}  // namespace Tech::Velmo::Msg
