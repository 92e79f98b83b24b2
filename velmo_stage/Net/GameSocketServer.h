#pragma once
// The engine-side listener: accepts connections, keeps a table of them and
// runs each one's logging receive loop.

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>

#include "velmo_lite/Net/SocketServerCore.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Net/GameSocketConn.h"

namespace Tech::Velmo::Stage {

class VELMO_STAGE_API GameSocketServer : public Net::SocketServerCore<GameSocketConn> {
public:
    explicit GameSocketServer(std::int32_t port);
    GameSocketServer(std::int32_t port, std::string address);
    GameSocketServer(std::int32_t port, std::string address, boost::asio::any_io_executor executor);
    ~GameSocketServer() override;

    void Startup();
    // Stops listening; accepted connections are left running.
    void Shutdown();

protected:
    // Makes the connection for an accepted socket, not yet started.
    virtual std::shared_ptr<GameSocketConn> onAccept(Net::SocketPtr socket, GameSocketConn::CloseHandler onClose);

private:
    std::shared_ptr<GameSocketConn> acceptConn(Net::SocketPtr socket, GameSocketConn::CloseHandler onClose) override;
    // This family starts the connection itself, once it is in the table.
    void connAdded(GameSocketConn& conn) override { conn.Start(); }
    void connEnded(GameSocketConn& conn) override { conns.erase(conn.ConnId()); }
    void acceptFailed() override { Shutdown(); }
};

}  // namespace Tech::Velmo::Stage
