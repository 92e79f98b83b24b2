#pragma once
// A TCP connection with a receive loop and overridable hooks. `Start` adopts
// a connected socket and reads chunks of at most 1024 bytes until the
// connection ends; every chunk goes to `OnData` as a new exact-length array.
// All continuations run on the socket's executor (the main thread's context),
// so the hooks of one connection never run concurrently.
//
// Keep the object alive while its loop runs: own it with std::shared_ptr (the
// loop then holds it) or outlive the returned task.
//
// When the peer ends its side, reading stops but the connection closes only
// once the sends in progress (and what a subclass has queued) have gone out.
// Under a server's budget, reading pauses while too much waits to be sent.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "velmo_lite/Data/ByteBuffer.h"
#include "velmo_lite/Export.h"
#include "velmo_lite/Net/SocketLimits.h"
#include "velmo_lite/Sys/Object.h"

namespace Tech::Velmo::Net {

using Data::Bytes;
using TcpSocket = boost::asio::ip::tcp::socket;
using SocketPtr = std::shared_ptr<TcpSocket>;

class VELMO_LITE_API GameSocketConn : public Sys::Object,
                                      public std::enable_shared_from_this<GameSocketConn> {
public:
    static constexpr std::size_t RECEIVE_SIZE = 1024;

    GameSocketConn();
    ~GameSocketConn() override;
    GameSocketConn(const GameSocketConn&) = delete;
    GameSocketConn& operator=(const GameSocketConn&) = delete;

    // Runs the receive loop on `socket`; completes when the connection has
    // ended. An absent or unconnected socket completes at once.
    boost::asio::awaitable<void> Start(SocketPtr socket);
    // Closes the socket when connected; the receive loop then ends.
    void Close();
    // Sends the whole array. Empty: nothing. Not connected: logged, completes.
    // A failing send throws out of the task.
    boost::asio::awaitable<void> Send(Bytes bytes);
    boost::asio::awaitable<void> Send(std::shared_ptr<const Bytes> bytes);

    const SocketPtr& Socket() const { return socket; }
    bool Connected() const;
    // A distinct number per connection object (the server's table key).
    std::int32_t ConnId() const { return connId_; }
    // "Socket[local->remote]" of the current or last socket.
    const std::string& SocketText() const { return socketText_; }

    static std::string Describe(const TcpSocket* socket);

    // Shares a server's limits: reading pauses while this connection's unsent
    // bytes or the whole server's holding are over them.
    void UseBudget(std::shared_ptr<SocketBudget> budget);
    // When data last arrived or a send completed.
    std::chrono::steady_clock::time_point LastActive() const { return lastActive_; }
    // Bytes of sends started and not yet written.
    std::size_t SendingBytes() const { return sending_; }

    virtual void OnStart();
    virtual void OnEnd();
    virtual void OnData(Bytes data);

protected:
    // Called by Start before OnStart: framings drop what a previous
    // connection left in their buffers.
    virtual void resetReceive() {}
    // Bytes a subclass has queued to send, not yet handed to Send.
    virtual std::size_t QueuedSendBytes() const { return 0; }
    // Bytes a subclass keeps from received data (an incomplete message).
    virtual std::size_t HeldReceiveBytes() const { return 0; }
    // A framing that knows how large its message will be can count it in
    // HeldReceiveBytes before it arrives; while the message is so counted,
    // its reading goes on past a full budget (its bytes are already counted),
    // and a framing whose message does not fit yet pauses its reading.
    virtual bool readsCounted() const { return false; }
    // Asked before each read; true pauses reading until the budget drops.
    virtual bool waitsForRoom() { return false; }
    const SocketBudget* Budget() const { return budget_.get(); }
    // What this connection last reported to the budget.
    std::size_t AccountedBytes() const { return accounted_; }
    // Reports the current holding to the budget; call after changing either.
    void account();
    // Wakes a receive loop that waits for sends to drain.
    void wakeReceive();

private:
    bool mayRead();
    bool sendsPending() const { return sending_ > 0 || QueuedSendBytes() > 0; }
    boost::asio::awaitable<void> waitForWake();

    SocketPtr socket;
    std::array<std::uint8_t, RECEIVE_SIZE> receiveBuffer{};
    std::string socketText_ = "Socket[]";
    std::int32_t connId_;
    std::shared_ptr<SocketBudget> budget_;
    std::shared_ptr<boost::asio::steady_timer> wake_;
    std::size_t sending_ = 0;
    std::size_t accounted_ = 0;
    bool sendFailed_ = false;
    bool waiting_ = false;  // the receive loop waits on `wake_`
    std::chrono::steady_clock::time_point lastActive_ = std::chrono::steady_clock::now();
};

}  // namespace Tech::Velmo::Net
