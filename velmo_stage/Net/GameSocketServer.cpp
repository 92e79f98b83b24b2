#include "velmo_stage/Net/GameSocketServer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Net/NetContext.h"

namespace Tech::Velmo::Stage {

using Logger::Log;
using Net::NetContext;
namespace asio = boost::asio;
using Acceptor = asio::ip::tcp::acceptor;

GameSocketServer::GameSocketServer(std::int32_t p) : GameSocketServer(p, "0.0.0.0") {}

GameSocketServer::GameSocketServer(std::int32_t p, std::string addr)
    : GameSocketServer(p, std::move(addr), NetContext::Executor()) {}

GameSocketServer::GameSocketServer(std::int32_t p, std::string addr, asio::any_io_executor ex)
    : executor(std::move(ex)), port(p), address(std::move(addr)) {}

GameSocketServer::~GameSocketServer() {
    Shutdown();
    alive.reset();
}

std::int32_t GameSocketServer::LocalPort() const {
    if (!socket) return 0;
    boost::system::error_code ec;
    const auto ep = socket->local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void GameSocketServer::Startup() {
    if (Runing()) return;
    auto acceptor = std::make_shared<Acceptor>(executor);
    try {
        if (port < 0 || port > 65535) throw std::invalid_argument("Bad port " + std::to_string(port));
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4(address), static_cast<unsigned short>(port));
        acceptor->open(endpoint.protocol());
        acceptor->set_option(Acceptor::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen(1024);
    } catch (...) {
        const auto ex = std::current_exception();
        Log::Error(ex, "Startup socket server fail, port={0}, error={1}", port, NetContext::ErrorMessage(ex));
        boost::system::error_code ec;
        acceptor->close(ec);
        return;
    }
    socket = acceptor;
    NetContext::StartDetached(executor, acceptLoop(acceptor, alive), "Stage socket server accept loop");
}

asio::awaitable<void> GameSocketServer::acceptLoop(std::shared_ptr<Acceptor> acceptor, std::weak_ptr<void> token) {
    for (;;) {
        auto [ec, accepted] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
        if (token.expired() || socket != acceptor) co_return;
        if (ec == asio::error::connection_aborted) continue;
        if (ec) {
            Log::Error("Socket server accept error, port={0}", port);
            Shutdown();
            co_return;
        }
        auto onClose = [this, weak = std::weak_ptr<void>(token)](GameSocketConn& conn) {
            if (!weak.expired()) onConnClose(conn);
        };
        auto conn = onAccept(std::make_shared<Net::TcpSocket>(std::move(accepted)), std::move(onClose));
        if (!conn) continue;
        conns[conn->ConnId()] = conn;
        conn->Start();
    }
}

std::shared_ptr<GameSocketConn> GameSocketServer::onAccept(Net::SocketPtr sock, GameSocketConn::CloseHandler onClose) {
    Log::Debug("Create new socket conn, socket={0}", sock->native_handle());
    return std::make_shared<GameSocketConn>(std::move(sock), std::move(onClose));
}

void GameSocketServer::onConnClose(GameSocketConn& conn) { conns.erase(conn.ConnId()); }

void GameSocketServer::Shutdown() {
    if (!Runing()) return;
    const auto acceptor = std::move(socket);
    socket.reset();
    // A listening socket may have no connection to shut down; only other
    // failures count, and the listener is closed either way.
    if (acceptor->is_open() && ::shutdown(acceptor->native_handle(), SHUT_RDWR) != 0 && errno != ENOTCONN)
        Log::Error("Shutdown socket server fail, port={0}, error={1}", port, std::system_category().message(errno));
    boost::system::error_code closeError;
    acceptor->close(closeError);
    if (closeError) Log::Error("Shutdown socket server fail, port={0}, error={1}", port, closeError.message());
}

}  // namespace Tech::Velmo::Stage
