#include "velmo_lite/Net/GameSocketClient.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <stdexcept>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_lite/Net/SessionHook.h"

namespace Tech::Velmo::Net {

using Logger::Log;
namespace asio = boost::asio;

GameSocketClient::GameSocketClient(std::string h, std::int32_t p)
    : GameSocketClient(std::move(h), p, NetContext::Executor()) {}

GameSocketClient::GameSocketClient(std::string h, std::int32_t p, asio::any_io_executor ex)
    : host(std::move(h)), port(p), executor_(std::move(ex)) {}

asio::awaitable<void> GameSocketClient::Connect() {
    if (active) co_return;
    const auto self = weak_from_this().lock();
    active = true;
    const std::uint64_t mine = ++loopId_;
    const auto current = [this, mine] { return active && loopId_ == mine; };
    if (port < 0 || port > 65535) throw std::invalid_argument("Bad port " + std::to_string(port));
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4(host), static_cast<unsigned short>(port));
    while (current()) {
        auto sock = std::make_shared<TcpSocket>(executor_);
        try {
            dialing_ = sock;
            if (auto* hook = SessionHook()) {
                if (const auto ec = co_await hook->Connect(ConnId(), *sock, endpoint)) throw boost::system::system_error(ec);
            } else {
                co_await sock->async_connect(endpoint, asio::use_awaitable);
            }
            if (dialing_ == sock) dialing_.reset();
            if (!current()) break;
            Log::Debug("Connect to {0}, socket={1}",
                       endpoint.address().to_string() + ":" + std::to_string(endpoint.port()),
                       SessionHook() ? SessionHook()->SocketText(ConnId(), Describe(sock.get())) : Describe(sock.get()));
            co_await Start(sock);
        } catch (...) {
            if (dialing_ == sock) dialing_.reset();
            if (current()) {
                const auto ex = std::current_exception();
                Log::Error(NetContext::ErrorMessage(ex), ex);
            }
        }
        if (current() && RetryDelay.count() > 0) {
            asio::steady_timer timer(executor_, RetryDelay);
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        }
    }
}

void GameSocketClient::Disconnect() {
    if (!active) return;
    active = false;
    Close();
    if (dialing_) {
        boost::system::error_code ec;
        dialing_->close(ec);
    }
}

void GameSocketClient::OnEnd() { GameSocketConn::OnEnd(); }

}  // namespace Tech::Velmo::Net
