#include "velmo_lite/Net/GameSocketServer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <stdexcept>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Net/NetContext.h"

namespace Tech::Velmo::Net {

using Logger::Log;
namespace asio = boost::asio;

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
    auto acceptor = std::make_shared<TcpAcceptor>(executor);
    try {
        if (port < 0 || port > 65535) throw std::invalid_argument("Bad port " + std::to_string(port));
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4(address), static_cast<unsigned short>(port));
        acceptor->open(endpoint.protocol());
        acceptor->set_option(TcpAcceptor::reuse_address(true));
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
    NetContext::StartDetached(executor, acceptLoop(acceptor, alive), "Socket server accept loop");
}

asio::awaitable<void> GameSocketServer::acceptLoop(std::shared_ptr<TcpAcceptor> acceptor, std::weak_ptr<void> token) {
    for (;;) {
        auto [ec, accepted] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
        // The server may be gone, stopped or restarted on a new listener by now.
        if (token.expired() || socket != acceptor) co_return;
        if (ec == asio::error::connection_aborted) continue;  // the peer gave up before we took it
        if (ec) {
            Log::Error("Socket server accept error, port={0}", port);
            Shutdown();
            co_return;
        }
        // A peer that reset before we took the connection: a session on it
        // would never start nor end, so it would stay in the table for good.
        boost::system::error_code peerError;
        accepted.remote_endpoint(peerError);
        if (peerError) {
            Log::Debug("Connection is disconnected before accept, port={0}", port);
            continue;
        }
        auto sock = std::make_shared<TcpSocket>(std::move(accepted));
        auto onClose = [this, weak = std::weak_ptr<void>(token)](GameSocketConn& conn) {
            if (!weak.expired()) onConnClose(conn);
        };
        auto conn = onAccept(std::move(sock), std::move(onClose));
        if (conn) conns[conn->ConnId()] = std::move(conn);
    }
}

std::shared_ptr<GameSocketConn> GameSocketServer::onAccept(SocketPtr sock, ConnCloseHandler onClose) {
    Log::Debug("Create new socket conn, socket={0}", sock->native_handle());
    auto session = std::make_shared<GameSocketServerSession>(std::move(onClose));
    NetContext::StartDetached(executor, session->Start(std::move(sock)), "Socket session", session);
    return session;
}

void GameSocketServer::onConnClose(GameSocketConn& conn) {
    conns.erase(conn.ConnId());
    conn.Close();
}

void GameSocketServer::Shutdown() {
    if (!Runing()) return;
    const auto acceptor = std::move(socket);
    socket.reset();
    const auto snapshot = conns;
    for (const auto& [key, conn] : snapshot) conn->Close();
    boost::system::error_code ec;
    acceptor->close(ec);
    if (ec) Log::Error("Shutdown socket server fail, port={0}, error={1}", port, ec.message());
}

void GameSocketServer::SendAll(Bytes bytes) {
    if (conns.empty()) return;
    const auto data = std::make_shared<const Bytes>(std::move(bytes));
    for (const auto& [key, conn] : conns) NetContext::StartDetached(executor, conn->Send(data), "SendAll", conn);
}

}  // namespace Tech::Velmo::Net
