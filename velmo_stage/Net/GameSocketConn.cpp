/*
 * Runs the receive loop of one socket: Start launches startReceive detached, the loop logs what
 * arrives, and once the socket is closed it releases it and calls the close handler. Close itself
 * does not call the handler. Start needs the object to be owned by a shared_ptr, because it uses
 * shared_from_this.
 */
#include "velmo_stage/Net/GameSocketConn.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>


#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_lite/Utils/DataUtils.h"

namespace Tech::Velmo::Stage {

using ::Tech::Velmo::Logger::Log;
namespace asio = boost::asio;

GameSocketConn::GameSocketConn(Net::SocketPtr s, CloseHandler close)
    : socket(std::move(s)), onClose(std::move(close)), connId_(Net::NetContext::NextConnId()) {}

GameSocketConn::~GameSocketConn() { Close(); }

void GameSocketConn::Close() {
    if (!Connected()) return;
    // Errors land in ec and are ignored, so a peer that is already gone does not make the
    // destructor throw.
    boost::system::error_code ec;
    socket->shutdown(Net::TcpSocket::shutdown_both, ec);
    socket->close(ec);
}

void GameSocketConn::Start() {
    if (!socket) return;
    Net::NetContext::StartDetached(socket->get_executor(), startReceive(), "Stage socket receive", shared_from_this());
}

asio::awaitable<void> GameSocketConn::startReceive() {
    // Keeps the object and its buffer alive while a read is pending.
    const auto self = weak_from_this().lock();
    while (Connected()) {
        auto [ec, n] = co_await socket->async_read_some(asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
        if (ec || n == 0) {
            // A reset is treated like an orderly close, so the socket is
            // released and the server hears of the end either way.
            if (Connected()) {
                Log::Debug("Connection is disconnected");
                Close();
            }
            // Returns to the loop test, which fails now that the socket is closed.
            continue;
        }
        lastActive = std::chrono::steady_clock::now();
        Log::Debug("Receive : {0} {1}", n, Utils::DataUtils::ToUtf8String({bytes.data(), n}));
    }
    // Released first, so the handler sees Connected() as false.
    socket.reset();
    if (onClose) onClose(*this);
}

}  // namespace Tech::Velmo::Stage
