#pragma once
// The engine-side connection of the small in-client servers: it only logs
// what it receives and reports its end to its server.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

#include "velmo_lite/Net/GameSocketConn.h"
#include "velmo_lite/Sys/Object.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage {

class VELMO_STAGE_API GameSocketConn : public Sys::Object,
                                       public std::enable_shared_from_this<GameSocketConn> {
public:
    using CloseHandler = std::function<void(GameSocketConn&)>;

    GameSocketConn(Net::SocketPtr socket, CloseHandler onClose);
    ~GameSocketConn() override;
    GameSocketConn(const GameSocketConn&) = delete;
    GameSocketConn& operator=(const GameSocketConn&) = delete;

    // Starts the receive loop without waiting for it.
    void Start();
    // The logging receive loop; ends when the peer closes or the socket is closed.
    boost::asio::awaitable<void> startReceive();
    void Close();

    const Net::SocketPtr& Socket() const { return socket; }
    bool Connected() const { return socket && socket->is_open(); }
    std::int32_t ConnId() const { return connId_; }
    // When data last arrived (or the connection was made): the idle sweep reads it.
    std::chrono::steady_clock::time_point LastActive() const { return lastActive; }

private:
    Net::SocketPtr socket;
    CloseHandler onClose;
    std::array<std::uint8_t, Net::GameSocketConn::RECEIVE_SIZE> bytes{};
    std::int32_t connId_;
    std::chrono::steady_clock::time_point lastActive = std::chrono::steady_clock::now();
};

}  // namespace Tech::Velmo::Stage
