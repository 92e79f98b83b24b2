#pragma once
// A listener that accepts IPv4 TCP connections and keeps a table of the live
// ones. Subclasses make their own connection type in onAccept.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "velmo_lite/Net/GameSocketServerSession.h"
#include "velmo_lite/Sys/Object.h"

namespace Tech::Velmo::Net {

using TcpAcceptor = boost::asio::ip::tcp::acceptor;

class GameSocketServer : public Sys::Object {
public:
    // Listens on every local IPv4 address at `port` (0: the kernel picks).
    explicit GameSocketServer(std::int32_t port);
    // Listens on one IPv4 address only ("127.0.0.1" keeps it on this machine).
    GameSocketServer(std::int32_t port, std::string address);
    GameSocketServer(std::int32_t port, std::string address, boost::asio::any_io_executor executor);
    ~GameSocketServer() override;
    GameSocketServer(const GameSocketServer&) = delete;
    GameSocketServer& operator=(const GameSocketServer&) = delete;

    void Startup();
    void Shutdown();
    // Starts a send of `bytes` on every live connection without waiting.
    void SendAll(Bytes bytes);

    bool Runing() const { return socket != nullptr; }
    std::int32_t Port() const { return port; }
    // The port actually bound (differs from Port when it was 0); 0 when stopped.
    std::int32_t LocalPort() const;
    const std::shared_ptr<TcpAcceptor>& Socket() const { return socket; }
    const std::map<std::int32_t, std::shared_ptr<GameSocketConn>>& Conns() const { return conns; }

protected:
    // Makes and starts the connection for an accepted socket; the connection
    // must call `onClose` with itself when it ends.
    virtual std::shared_ptr<GameSocketConn> onAccept(SocketPtr socket, ConnCloseHandler onClose);

    boost::asio::any_io_executor executor;
    std::shared_ptr<TcpAcceptor> socket;

private:
    boost::asio::awaitable<void> acceptLoop(std::shared_ptr<TcpAcceptor> acceptor, std::weak_ptr<void> alive);
    void onConnClose(GameSocketConn& conn);

    std::map<std::int32_t, std::shared_ptr<GameSocketConn>> conns;
    std::int32_t port;
    std::string address;
    // Expires with the server, so late callbacks of its connections do nothing.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

}  // namespace Tech::Velmo::Net
