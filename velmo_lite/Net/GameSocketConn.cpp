#include "velmo_lite/Net/GameSocketConn.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>


#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_lite/Net/SessionHook.h"
#include "velmo_lite/Sys/SafeCall.h"

namespace Tech::Velmo::Net {

using Logger::Log;
namespace asio = boost::asio;

namespace {
void closeQuietly(TcpSocket& s) {
    boost::system::error_code ec;
    s.shutdown(TcpSocket::shutdown_both, ec);
    s.close(ec);
}
}  // namespace

GameSocketConn::GameSocketConn() : connId_(NetContext::NextConnId()) {}

GameSocketConn::~GameSocketConn() {
    if (socket && socket->is_open()) closeQuietly(*socket);
}

std::string GameSocketConn::Describe(const TcpSocket* s) {
    if (!s) return {};
    if (!s->is_open()) return "Socket[closed]";
    boost::system::error_code e1, e2;
    const auto local = s->local_endpoint(e1);
    const auto remote = s->remote_endpoint(e2);
    auto text = [](const asio::ip::tcp::endpoint& ep, const boost::system::error_code& ec) {
        return ec ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
    };
    return "Socket[" + text(local, e1) + "->" + text(remote, e2) + "]";
}

bool GameSocketConn::Connected() const { return socket && socket->is_open(); }

void GameSocketConn::Close() {
    if (Connected()) closeQuietly(*socket);
    wakeReceive();
}

void GameSocketConn::UseBudget(std::shared_ptr<SocketBudget> b) {
    if (budget_) budget_->Change(accounted_, 0);
    accounted_ = 0;
    budget_ = std::move(b);
    account();
}

void GameSocketConn::account() {
    if (!budget_) return;
    const std::size_t now = socket ? sending_ + QueuedSendBytes() + HeldReceiveBytes() : 0;
    budget_->Change(accounted_, now);
    accounted_ = now;
}

void GameSocketConn::wakeReceive() {
    if (wake_ && waiting_) wake_->cancel();
}

bool GameSocketConn::mayRead() {
    if (!budget_) return true;
    if (sending_ + QueuedSendBytes() > budget_->Limits().MaxSendQueue) return false;
    if (waitsForRoom() || (budget_->Full() && !readsCounted())) {
        budget_->WakeWhenRoom(wake_);
        return false;
    }
    return true;
}

asio::awaitable<void> GameSocketConn::waitForWake() {
    wake_->expires_at(asio::steady_timer::time_point::max());
    waiting_ = true;
    co_await wake_->async_wait(asio::as_tuple(asio::use_awaitable));
    waiting_ = false;
}

asio::awaitable<void> GameSocketConn::Start(SocketPtr sock) {
    if (!sock || !sock->is_open()) co_return;
    boost::system::error_code ec;
    sock->remote_endpoint(ec);
    if (ec) co_return;
    // Keeps a shared-owned connection alive for the whole loop.
    const auto self = weak_from_this().lock();
    socket = sock;
    // Game packets are small and latency-bound: no Nagle delay.
    sock->set_option(asio::ip::tcp::no_delay(true), ec);
    socketText_ = Describe(sock.get());
    if (auto* hook = SessionHook()) socketText_ = hook->SocketText(connId_, std::move(socketText_));
    resetReceive();
    wake_ = std::make_shared<asio::steady_timer>(sock->get_executor());
    sendFailed_ = false;
    lastActive_ = std::chrono::steady_clock::now();
    Sys::SafeCall::ExectueAction(VELMO_FN(this, &GameSocketConn::OnStart), "Conn.OnStart()");
    while (sock->is_open()) {
        try {
            // Back-pressure: no more reading while too much waits to be sent.
            // A peer that leaves meanwhile cannot be seen (its end of file
            // waits behind the data we do not read): the idle timeout ends it.
            while (sock->is_open() && !mayRead()) co_await waitForWake();
            if (!sock->is_open()) break;
            auto [err, n] = SessionHook()
                                ? co_await SessionHook()->Read(connId_, *sock, receiveBuffer)
                                : co_await sock->async_read_some(asio::buffer(receiveBuffer), asio::as_tuple(asio::use_awaitable));
            if (err || n == 0) {
                // The peer closed (or reset) its end; an abort means we closed it.
                if (sock->is_open()) {
                    Log::Debug("Connection is disconnected, socket={0}", socketText_);
                    // End of file ends the peer's sending only: what is still
                    // owed to it goes out before the close.
                    if (err == asio::error::eof)
                        while (sock->is_open() && sendsPending() && !sendFailed_) co_await waitForWake();
                    closeQuietly(*sock);
                }
                continue;
            }
            lastActive_ = std::chrono::steady_clock::now();
            OnData(Bytes(receiveBuffer.begin(), receiveBuffer.begin() + static_cast<std::ptrdiff_t>(n)));
            account();
        } catch (...) {
            const auto ex = std::current_exception();
            if (sock->is_open())
                Log::Error(ex, "Receive socket data error, socket={0}, msg={1}", socketText_,
                           NetContext::ErrorMessage(ex));
            account();
        }
    }
    Sys::SafeCall::ExectueAction(VELMO_FN(this, &GameSocketConn::OnEnd), "Conn.OnEnd()");
    if (sock->is_open()) closeQuietly(*sock);
    if (socket == sock) socket.reset();
    account();
}

asio::awaitable<void> GameSocketConn::Send(Bytes bytes) {
    return Send(std::make_shared<const Bytes>(std::move(bytes)));
}

asio::awaitable<void> GameSocketConn::Send(std::shared_ptr<const Bytes> bytes) {
    if (!bytes || bytes->empty()) co_return;
    const auto self = weak_from_this().lock();
    const SocketPtr sock = socket;
    if (!sock || !sock->is_open()) {
        Log::Error("Socket connection is disconnected, Socket={0}", Describe(sock.get()));
        co_return;
    }
    // Counted until written, so back-pressure and a half-closed peer see it.
    struct InFlight {
        GameSocketConn& conn;
        std::size_t size;
        ~InFlight() {
            conn.sending_ -= size;
            conn.lastActive_ = std::chrono::steady_clock::now();
            conn.account();
            conn.wakeReceive();
        }
    };
    sending_ += bytes->size();
    account();
    const InFlight inFlight{*this, bytes->size()};
    // The whole array goes out: a partial OS send is continued, or the
    // stream would lose bytes from the middle of a packet.
    std::size_t n = 0;
    try {
        n = SessionHook() ? co_await SessionHook()->Write(connId_, *sock, *bytes)
                          : co_await asio::async_write(*sock, asio::buffer(*bytes), asio::use_awaitable);
    } catch (...) {
        sendFailed_ = true;
        throw;
    }
    if (n == 0)
        Log::Error("Send data error, socket={0}, result={1}", socketText_, n);
    else
        Log::Debug("Send data {0} bytes, socket={1}", bytes->size(), socketText_);
}

void GameSocketConn::OnStart() { Log::Debug("Start socket connection, socket={0}", socketText_); }

void GameSocketConn::OnEnd() { Log::Debug("End socket connection, socket={0}", socketText_); }

void GameSocketConn::OnData(Bytes data) {
    Log::Debug("Receive data {0} bytes, socket={1}", data.size(), socketText_);
}

}  // namespace Tech::Velmo::Net
