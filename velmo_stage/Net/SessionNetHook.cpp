/*
 * Stands between the connections and their sockets, and picks its mode from SessionTap::Current()
 * on each call. With no tap the calls go straight to asio; while recording they do the same and
 * then hand the outcome to the tap; during a replay the outcomes come from the recorded events of
 * the same connId. Install and Uninstall only switch the global pointer to one shared hook object.
 */
#include "velmo_stage/Net/SessionNetHook.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>

#include "host/core/SessionTap.h"
#include "velmo_lite/Net/SessionHook.h"

namespace Tech::Velmo::Stage {

namespace asio = boost::asio;
using Host::SessionTap;
using Host::Session::ChunkKind;
using Host::Session::SocketRecord;

namespace {

bool recording() {
    auto* tap = SessionTap::Current();
    return tap && !tap->Replaying();
}

// Waits until the connection's next recorded event falls due. A connection
// the recording has nothing more for waits for ever (the recorded run ended
// first); so does every connection once the tap is gone.
asio::awaitable<const SocketRecord*> nextEvent(std::int32_t connId, asio::any_io_executor ex) {
    for (;;) {
        // Fetched anew on each pass, because the tap may have ended while the coroutine was
        // suspended.
        auto* tap = SessionTap::Current();
        if (tap && tap->Replaying())
            if (const SocketRecord* r = tap->TakeSocketEvent(connId)) co_return r;
        // A timer set to the latest possible time does not run out by itself; the wait ends when
        // someone cancels it or moves its expiry. It is shared with the tap for that purpose, and
        // as_tuple turns the cancellation into a plain value, so the loop simply looks again.
        auto timer = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
        if (tap && tap->Replaying()) tap->WaitForSocket(connId, timer);
        co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

class NetHook : public Net::ISessionHook {
public:
    asio::awaitable<boost::system::error_code> Connect(std::int32_t connId, Socket& socket, asio::ip::tcp::endpoint endpoint) override {
        if (!SessionTap::Current() || recording()) {
            auto [ec] = co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
            // Asked for again after the wait, since a tap seen before co_await may be gone by now.
            if (auto* tap = SessionTap::Current())
                tap->WriteSocket({ChunkKind::SocketConnect, SessionTap::EventFrame(), connId, ec.value(), ec.category().name(), {}, {}});
            co_return ec;
        }
        const SocketRecord* r = co_await nextEvent(connId, socket.get_executor());
        // The next event is not a dial, so the run no longer follows the recording; the dial fails
        // as refused.
        if (r->kind != ChunkKind::SocketConnect) co_return boost::system::error_code(asio::error::connection_refused);
        // Rebuilt from number and category name together, because the same number means different
        // errors in different categories.
        const auto ec = Host::SessionErrorCode(r->error, r->category);
        if (!ec) {
            // A connected stand-in that never reaches the network: what the
            // connection receives comes from the recording.
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
                ::close(fds[1]);
                // On success the socket owns the descriptor and closes it; after a failed assign
                // it is still ours to close.
                boost::system::error_code aec;
                socket.assign(asio::ip::tcp::v4(), fds[0], aec);
                if (aec) ::close(fds[0]);
            }
        }
        co_return ec;
    }

    asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> Read(std::int32_t connId, Socket& socket,
                                                                            std::span<std::uint8_t> buffer) override {
        if (!SessionTap::Current() || recording()) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer.data(), buffer.size()), asio::as_tuple(asio::use_awaitable));
            // Failed reads are written too, so a replay ends the stream where the recorded run
            // did. Only the n bytes received are kept, not the whole buffer.
            if (auto* tap = SessionTap::Current())
                tap->WriteSocket({ChunkKind::SocketRead, SessionTap::EventFrame(), connId, ec.value(), ec.category().name(),
                                  Host::Session::Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)), {}});
            co_return std::tuple{ec, n};
        }
        const SocketRecord* r = co_await nextEvent(connId, socket.get_executor());
        // An event of another kind is reported as the end of the stream.
        if (r->kind != ChunkKind::SocketRead) co_return std::tuple{boost::system::error_code(asio::error::eof), std::size_t{0}};
        // Bounds the copy: 100 recorded bytes and a 64-byte buffer give n = 64. For a replay to
        // deliver the same bytes, the buffer must not be smaller than it was when recording.
        const std::size_t n = std::min(r->data.size(), buffer.size());
        std::copy_n(r->data.begin(), n, buffer.begin());
        co_return std::tuple{Host::SessionErrorCode(r->error, r->category), n};
    }

    // A replay reports the full size so that the sender goes on as if all was sent. A live write
    // throws on failure, unlike Connect and Read, which return the error. Written bytes are not
    // recorded.
    asio::awaitable<std::size_t> Write(std::int32_t, Socket& socket, std::span<const std::uint8_t> bytes) override {
        auto* tap = SessionTap::Current();
        // What the client sends during a replay goes nowhere.
        if (tap && tap->Replaying()) co_return bytes.size();
        co_return co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()), asio::use_awaitable);
    }

    std::string SocketText(std::int32_t connId, std::string live) override {
        auto* tap = SessionTap::Current();
        if (!tap) return live;
        // The recorded description wins over the live one, which serves only when the recording
        // has none.
        if (tap->Replaying()) return tap->TakeSocketText(connId).value_or(live);
        tap->WriteSocket({ChunkKind::SocketText, SessionTap::EventFrame(), connId, 0, {}, {}, live});
        return live;
    }

    void MessageSent(std::string_view name) override {
        if (auto* tap = SessionTap::Current()) tap->MessageSent(name);
    }
};

// Lives for the process: a connection may still be inside one of its calls
// when the hook is uninstalled.
NetHook& hook() {
    static NetHook* h = new NetHook;
    return *h;
}

}  // namespace

void SessionNetHook::Install() { Net::g_sessionHook = &hook(); }

// Calls already inside the hook run on; they look up the tap for themselves.
void SessionNetHook::Uninstall() { Net::g_sessionHook = nullptr; }

}  // namespace Tech::Velmo::Stage
