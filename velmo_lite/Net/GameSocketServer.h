#pragma once
// A listener that accepts IPv4 TCP connections and keeps a table of the live
// ones. Subclasses make their own connection type in onAccept.

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "velmo_lite/Export.h"
#include "velmo_lite/Net/GameSocketServerSession.h"
#include "velmo_lite/Net/SocketServerCore.h"

namespace Tech::Velmo::Net {

class VELMO_LITE_API GameSocketServer : public SocketServerCore<GameSocketConn> {
public:
    // Listens on every local IPv4 address at `port` (0: the kernel picks).
    explicit GameSocketServer(std::int32_t port);
    // Listens on one address only ("127.0.0.1" keeps it on this machine; an
    // IPv6 address is taken too).
    GameSocketServer(std::int32_t port, std::string address);
    GameSocketServer(std::int32_t port, std::string address, boost::asio::any_io_executor executor);
    ~GameSocketServer() override;

    void Startup();
    void Shutdown();
    // Starts a send of `bytes` on every live connection without waiting.
    void SendAll(Bytes bytes);

protected:
    // Makes and starts the connection for an accepted socket; the connection
    // must call `onClose` with itself when it ends.
    virtual std::shared_ptr<GameSocketConn> onAccept(SocketPtr socket, ConnCloseHandler onClose);

private:
    std::shared_ptr<GameSocketConn> acceptConn(SocketPtr socket, ConnCloseHandler onClose) override;
    void connEnded(GameSocketConn& conn) override;
    void acceptFailed() override { Shutdown(); }
};

}  // namespace Tech::Velmo::Net
