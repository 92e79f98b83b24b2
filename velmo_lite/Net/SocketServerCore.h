#pragma once
// What both server families share: the listener, the accept loop and the
// table of live connections. The loop backs off and retries when the process
// runs out of descriptors (the sessions stay), and idle connections are swept
// when the limits ask for it. A family supplies how a connection is made and
// started, what its end does to the table, and how the server stops.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_lite/Net/SocketLimits.h"
#include "velmo_lite/Sys/Object.h"

namespace Tech::Velmo::Net {

using TcpAcceptor = boost::asio::ip::tcp::acceptor;
using TcpSocket = boost::asio::ip::tcp::socket;
using SocketPtr = std::shared_ptr<TcpSocket>;

// Accept failures that pass once descriptors or memory are free again.
inline bool IsTransientAcceptError(const boost::system::error_code& ec) {
    if (ec.category() != boost::system::system_category()) return false;
    switch (ec.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return true;
        default:
            return false;
    }
}

template <class Conn>
class VELMO_LITE_API SocketServerCore : public Sys::Object {
public:
    using ConnPtr = std::shared_ptr<Conn>;
    using CloseHandler = std::function<void(Conn&)>;

    // First and longest pause of the accept loop after a transient failure.
    static constexpr std::chrono::milliseconds ACCEPT_RETRY_MIN{20};
    static constexpr std::chrono::milliseconds ACCEPT_RETRY_MAX{1000};

    SocketServerCore(const SocketServerCore&) = delete;
    SocketServerCore& operator=(const SocketServerCore&) = delete;

    bool Runing() const { return socket != nullptr; }
    std::int32_t Port() const { return port; }
    // The port actually bound (differs from Port when it was 0); 0 when stopped.
    std::int32_t LocalPort() const {
        if (!socket) return 0;
        boost::system::error_code ec;
        const auto ep = socket->local_endpoint(ec);
        return ec ? 0 : ep.port();
    }
    const std::shared_ptr<TcpAcceptor>& Socket() const { return socket; }
    const std::map<std::int32_t, ConnPtr>& Conns() const { return conns; }

    // Take effect at the next Startup.
    void SetLimits(const SocketLimits& limits) { limits_ = limits; }
    const SocketLimits& Limits() const { return limits_; }
    // What the running server's connections hold now (0 when stopped).
    std::size_t BufferedBytes() const { return budget_ ? budget_->Held() : 0; }

protected:
    SocketServerCore(std::int32_t p, std::string addr, boost::asio::any_io_executor ex, std::string family)
        : executor(std::move(ex)), port(p), address_(std::move(addr)), family_(std::move(family)) {}
    ~SocketServerCore() override = default;

    // Makes the connection for an accepted socket and starts it; nullptr
    // refuses the socket. The connection calls `onClose` with itself when it ends.
    virtual ConnPtr acceptConn(SocketPtr socket, CloseHandler onClose) = 0;
    // The connection has just been put in the table.
    virtual void connAdded(Conn&) {}
    // A connection of the table has ended.
    virtual void connEnded(Conn& conn) = 0;
    // The accept loop met a failure it cannot retry.
    virtual void acceptFailed() = 0;

    // Opens, binds and listens, then starts the accept loop. A failure is
    // logged, the half-made listener released and the server stays stopped.
    void startListening() {
        if (Runing()) return;
        namespace asio = boost::asio;
        auto acceptor = std::make_shared<TcpAcceptor>(executor);
        try {
            if (port < 0 || port > 65535) throw std::invalid_argument("Bad port " + std::to_string(port));
            const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address_),
                                                   static_cast<unsigned short>(port));
            acceptor->open(endpoint.protocol());
            acceptor->set_option(TcpAcceptor::reuse_address(true));
            acceptor->bind(endpoint);
            acceptor->listen(1024);
        } catch (...) {
            const auto ex = std::current_exception();
            Logger::Log::Error(ex, "Startup socket server fail, port={0}, error={1}", port,
                               NetContext::ErrorMessage(ex));
            boost::system::error_code ec;
            acceptor->close(ec);
            return;
        }
        socket = acceptor;
        boundPort_ = LocalPort();
        budget_ = std::make_shared<SocketBudget>(limits_);
        NetContext::StartDetached(executor, acceptLoop(acceptor, alive_), family_ + " accept loop");
        if (limits_.IdleTimeout.count() > 0)
            NetContext::StartDetached(executor, sweepIdle(acceptor, alive_), family_ + " idle sweep");
    }

    // Marks the server stopped and hands back the listener for the family to close.
    std::shared_ptr<TcpAcceptor> stopListening() {
        auto acceptor = std::move(socket);
        socket.reset();
        return acceptor;
    }

    // Destructors call this after their own Shutdown: late ends of
    // connections then find nothing to update.
    void forget() { alive_.reset(); }

    boost::asio::any_io_executor executor;
    std::shared_ptr<TcpAcceptor> socket;
    std::map<std::int32_t, ConnPtr> conns;
    std::int32_t port;
    std::string address_;
    std::shared_ptr<SocketBudget> budget_;

private:
    boost::asio::awaitable<void> acceptLoop(std::shared_ptr<TcpAcceptor> acceptor, std::weak_ptr<void> token) {
        namespace asio = boost::asio;
        auto retry = ACCEPT_RETRY_MIN;
        for (;;) {
            auto [ec, accepted] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
            // The server may be gone, stopped or restarted on a new listener by now.
            if (token.expired() || socket != acceptor) co_return;
            if (ec == asio::error::connection_aborted) continue;  // the peer gave up before we took it
            if (IsTransientAcceptError(ec)) {
                // Out of descriptors: the pending peer stays in the backlog, the
                // live sessions stay open; try again once some are freed.
                // No exception object here: making one may itself need a descriptor.
                Logger::Log::Error("Socket server accept error, port={0}, retry in {1} ms, error={2}", boundPort_,
                                   retry.count(), ec.message());
                asio::steady_timer pause(executor, retry);
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                if (token.expired() || socket != acceptor) co_return;
                retry = std::min(retry * 2, ACCEPT_RETRY_MAX);
                continue;
            }
            if (ec) {
                Logger::Log::Error(failure(ec), "Socket server accept error, port={0}", boundPort_);
                acceptFailed();
                co_return;
            }
            retry = ACCEPT_RETRY_MIN;
            // A peer that reset before we took the connection: a session on it
            // would never start nor end, so it would stay in the table for good.
            boost::system::error_code peerError;
            accepted.remote_endpoint(peerError);
            if (peerError) {
                Logger::Log::Debug("Connection is disconnected before accept, port={0}", boundPort_);
                continue;
            }
            auto onClose = [this, weak = std::weak_ptr<void>(token)](Conn& conn) {
                if (!weak.expired()) connEnded(conn);
            };
            auto conn = acceptConn(std::make_shared<TcpSocket>(std::move(accepted)), std::move(onClose));
            if (!conn) continue;
            if constexpr (requires { conn->UseBudget(budget_); }) conn->UseBudget(budget_);
            conns[conn->ConnId()] = conn;
            connAdded(*conn);
        }
    }

    boost::asio::awaitable<void> sweepIdle(std::shared_ptr<TcpAcceptor> acceptor, std::weak_ptr<void> token) {
        namespace asio = boost::asio;
        const auto timeout = limits_.IdleTimeout;
        const auto tick = std::clamp<std::chrono::milliseconds>(timeout / 8, std::chrono::milliseconds(5),
                                                                std::chrono::milliseconds(1000));
        asio::steady_timer timer(executor);
        for (;;) {
            timer.expires_after(tick);
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
            if (token.expired() || socket != acceptor) co_return;
            const auto now = std::chrono::steady_clock::now();
            std::vector<ConnPtr> idle;
            for (const auto& [id, conn] : conns)
                if (now - conn->LastActive() >= timeout) idle.push_back(conn);
            for (const auto& conn : idle) {
                Logger::Log::Debug("Close idle socket connection, port={0}, idle={1} ms", boundPort_,
                                   std::chrono::duration_cast<std::chrono::milliseconds>(now - conn->LastActive()).count());
                conn->Close();
            }
        }
    }

    static std::exception_ptr failure(const boost::system::error_code& ec) {
        return std::make_exception_ptr(boost::system::system_error(ec));
    }

    std::int32_t boundPort_ = 0;
    SocketLimits limits_;
    std::string family_;
    // Expires with the server, so late callbacks of its connections do nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace Tech::Velmo::Net
