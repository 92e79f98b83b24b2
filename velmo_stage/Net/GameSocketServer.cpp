/*
 * Opens and closes the stage's listening socket on top of SocketServerCore and turns each accepted
 * socket into a GameSocketConn. The shorter constructors fill in the wildcard address and the
 * shared executor. An accepted socket passes through acceptConn to the overridable onAccept, which
 * only builds the connection; connAdded starts it later.
 */
#include "velmo_stage/Net/GameSocketServer.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Net/NetContext.h"

namespace Tech::Velmo::Stage {

using ::Tech::Velmo::Logger::Log;
using Net::NetContext;
namespace asio = boost::asio;

GameSocketServer::GameSocketServer(std::int32_t p) : GameSocketServer(p, "0.0.0.0") {}

GameSocketServer::GameSocketServer(std::int32_t p, std::string addr)
    : GameSocketServer(p, std::move(addr), NetContext::Executor()) {}

GameSocketServer::GameSocketServer(std::int32_t p, std::string addr, asio::any_io_executor ex)
    : SocketServerCore(p, std::move(addr), std::move(ex), "Stage socket server") {}

// Done here and not left to the base, whose destructor can no longer reach this class's overrides.
GameSocketServer::~GameSocketServer() {
    Shutdown();
    forget();
}

void GameSocketServer::Startup() { startListening(); }

std::shared_ptr<GameSocketConn> GameSocketServer::acceptConn(Net::SocketPtr sock, GameSocketConn::CloseHandler onClose) {
    return onAccept(std::move(sock), std::move(onClose));
}

std::shared_ptr<GameSocketConn> GameSocketServer::onAccept(Net::SocketPtr sock, GameSocketConn::CloseHandler onClose) {
    Log::Debug("Create new socket conn, socket={0}", sock->native_handle());
    return std::make_shared<GameSocketConn>(std::move(sock), std::move(onClose));
}

void GameSocketServer::Shutdown() {
    // Lets the destructor run this again after an explicit Shutdown or one made by acceptFailed.
    if (!Runing()) return;
    const auto acceptor = stopListening();
    // A listening socket may have no connection to shut down; only other
    // failures count, and the listener is closed either way.
    if (acceptor->is_open() && ::shutdown(acceptor->native_handle(), SHUT_RDWR) != 0 && errno != ENOTCONN)
        Log::Error("Shutdown socket server fail, port={0}, error={1}", port, std::system_category().message(errno));
    // With an error_code, a failed close is reported instead of thrown, which matters because the
    // destructor runs this too.
    boost::system::error_code closeError;
    acceptor->close(closeError);
    if (closeError) Log::Error("Shutdown socket server fail, port={0}, error={1}", port, closeError.message());
}

}  // namespace Tech::Velmo::Stage
