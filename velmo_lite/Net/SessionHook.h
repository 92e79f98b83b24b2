#pragma once
// The seam through which a session recorder sees what enters the framework
// from outside in velmo_lite: socket dials, received bytes, how a socket
// describes itself, and the messages delivered. velmo_lite knows nothing of
// the engine, so the recorder (host/core/SessionTap) installs an
// implementation here; with none installed every call site takes its usual
// path. Main thread only (socket continuations and message deliveries run there).

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Net {

class VELMO_LITE_API ISessionHook {
public:
    virtual ~ISessionHook() = default;
    using Socket = boost::asio::ip::tcp::socket;

    // A dial of connection `connId` (numbers are handed out in creation order,
    // so they match between a run and its replay). Returns the outcome.
    virtual boost::asio::awaitable<boost::system::error_code> Connect(std::int32_t connId, Socket& socket,
                                                                       boost::asio::ip::tcp::endpoint endpoint) = 0;
    // One receive into `buffer`: the error and the bytes read.
    virtual boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> Read(std::int32_t connId, Socket& socket,
                                                                                            std::span<std::uint8_t> buffer) = 0;
    // Sends all of `bytes`; throws like boost::asio::async_write.
    virtual boost::asio::awaitable<std::size_t> Write(std::int32_t connId, Socket& socket, std::span<const std::uint8_t> bytes) = 0;
    // The text a connection shows in its log lines; `live` is what the socket says now.
    virtual std::string SocketText(std::int32_t connId, std::string live) = 0;
    // A message is being sent (with or without listeners).
    virtual void MessageSent(std::string_view name) = 0;
};

// The installed hook or null. Read on hot paths: one relaxed load.
VELMO_LITE_API extern std::atomic<ISessionHook*> g_sessionHook;

// Out of line, so the message path needs no socket headers.
VELMO_LITE_API void SessionHookMessageSent(ISessionHook* hook, std::string_view name);

inline ISessionHook* SessionHook() { return g_sessionHook.load(std::memory_order_relaxed); }

}  // namespace Tech::Velmo::Net
