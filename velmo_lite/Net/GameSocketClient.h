#pragma once
// A connection that dials Host:Port and redials whenever the connection is
// lost or refused, until Disconnect. Each successful dial runs Start again on
// the new socket.

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <string>

#include "velmo_lite/Export.h"
#include "velmo_lite/Net/GameSocketConn.h"

namespace Tech::Velmo::Net {

class VELMO_LITE_API GameSocketClient : public GameSocketConn {
public:
    // `host` is an IPv4 address literal. The executor defaults to NetContext's.
    GameSocketClient(std::string host, std::int32_t port);
    GameSocketClient(std::string host, std::int32_t port, boost::asio::any_io_executor executor);

    const std::string& Host() const { return host; }
    std::int32_t Port() const { return port; }
    bool Active() const { return active; }

    // Pause between dial attempts; zero (the default) redials at once.
    std::chrono::milliseconds RetryDelay{0};

    // The dial-and-redial loop; runs until Disconnect. A second Connect while
    // active completes at once. A host that is not an IPv4 literal fails the
    // task (Active stays true until Disconnect).
    boost::asio::awaitable<void> Connect();
    // Stops the loop: closes the connection or the pending dial.
    void Disconnect();

    void OnEnd() override;

private:
    std::string host;
    std::int32_t port;
    bool active = false;
    // Bumped by every Connect: a loop whose number is no longer current stops,
    // so a Connect right after Disconnect never leaves two loops dialling.
    std::uint64_t loopId_ = 0;
    boost::asio::any_io_executor executor_;
    SocketPtr dialing_;
};

}  // namespace Tech::Velmo::Net
