/*
 * Gives each accepted socket a session whose receive loop runs detached, and works on the live
 * connections through the conns table. SendAll and Shutdown walk that table, while connEnded
 * removes a connection by its ConnId.
 */
#include "velmo_lite/Net/GameSocketServer.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Net/NetContext.h"

namespace Tech::Velmo::Net {

using Logger::Log;
namespace asio = boost::asio;

GameSocketServer::GameSocketServer(std::int32_t p) : GameSocketServer(p, "0.0.0.0") {}

GameSocketServer::GameSocketServer(std::int32_t p, std::string addr)
    : GameSocketServer(p, std::move(addr), NetContext::Executor()) {}

GameSocketServer::GameSocketServer(std::int32_t p, std::string addr, asio::any_io_executor ex)
    : SocketServerCore(p, std::move(addr), std::move(ex), "Socket server") {}

GameSocketServer::~GameSocketServer() {
    Shutdown();
    forget();
}

void GameSocketServer::Startup() { startListening(); }

std::shared_ptr<GameSocketConn> GameSocketServer::acceptConn(SocketPtr sock, ConnCloseHandler onClose) {
    return onAccept(std::move(sock), std::move(onClose));
}

std::shared_ptr<GameSocketConn> GameSocketServer::onAccept(SocketPtr sock, ConnCloseHandler onClose) {
    Log::Debug("Create new socket conn, socket={0}", sock->native_handle());
    auto session = std::make_shared<GameSocketServerSession>(std::move(onClose));
    // Start takes its own reference only once it begins to run, so the session is also passed as
    // the keep-alive to cover the time before that.
    NetContext::StartDetached(executor, session->Start(std::move(sock)), "Socket session", session);
    return session;
}

void GameSocketServer::connEnded(GameSocketConn& conn) {
    // Erasing drops the table's reference; a session's running receive loop still holds one, so
    // conn stays valid for the Close.
    conns.erase(conn.ConnId());
    conn.Close();
}

void GameSocketServer::Shutdown() {
    if (!Runing()) return;
    const auto acceptor = stopListening();
    // Walks a copy, so an entry erased by connEnded cannot invalidate the iteration.
    const auto snapshot = conns;
    for (const auto& [key, conn] : snapshot) conn->Close();
    // The error_code form reports failure without throwing, which matters because the destructor
    // also calls Shutdown.
    boost::system::error_code ec;
    acceptor->close(ec);
    if (ec) Log::Error("Shutdown socket server fail, port={0}, error={1}", port, ec.message());
}

void GameSocketServer::SendAll(Bytes bytes) {
    if (conns.empty()) return;
    // One immutable array is shared by all the sends: 100 connections and a 1 KiB message need 1
    // KiB, not 100. It is freed when the last send lets go of it.
    const auto data = std::make_shared<const Bytes>(std::move(bytes));
    for (const auto& [key, conn] : conns) NetContext::StartDetached(executor, conn->Send(data), "SendAll", conn);
}

}  // namespace Tech::Velmo::Net
