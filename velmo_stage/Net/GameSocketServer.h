#pragma once
// The engine-side listener: accepts connections, keeps a table of them and
// runs each one's logging receive loop.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <map>
#include <memory>
#include <string>

#include "velmo_stage/Net/GameSocketConn.h"

namespace Tech::Velmo::Stage {

class GameSocketServer : public Sys::Object {
public:
    explicit GameSocketServer(std::int32_t port);
    GameSocketServer(std::int32_t port, std::string address);
    GameSocketServer(std::int32_t port, std::string address, boost::asio::any_io_executor executor);
    ~GameSocketServer() override;
    GameSocketServer(const GameSocketServer&) = delete;
    GameSocketServer& operator=(const GameSocketServer&) = delete;

    void Startup();
    // Stops listening; accepted connections are left running.
    void Shutdown();

    bool Runing() const { return socket != nullptr; }
    std::int32_t Port() const { return port; }
    std::int32_t LocalPort() const;
    const std::shared_ptr<boost::asio::ip::tcp::acceptor>& Socket() const { return socket; }
    const std::map<std::int32_t, std::shared_ptr<GameSocketConn>>& Conns() const { return conns; }

protected:
    // Makes the connection for an accepted socket, not yet started.
    virtual std::shared_ptr<GameSocketConn> onAccept(Net::SocketPtr socket, GameSocketConn::CloseHandler onClose);

    boost::asio::any_io_executor executor;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> socket;

private:
    boost::asio::awaitable<void> acceptLoop(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor,
                                            std::weak_ptr<void> alive);
    void onConnClose(GameSocketConn& conn);

    std::map<std::int32_t, std::shared_ptr<GameSocketConn>> conns;
    std::int32_t port;
    std::string address;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

}  // namespace Tech::Velmo::Stage
