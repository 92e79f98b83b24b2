// A peer that half-closes, one that sends without reading, connections that
// hold received bytes, idle peers and a process out of descriptors.
#include "tests/lite/SocketTestSupport.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <deque>

namespace {

using namespace velmo::test;
using namespace std::chrono_literals;

using SocketLimitsTest = SocketFixture;

// Echoes every chunk back in order through its own queue, as a server that
// answers requests does.
class EchoSession : public GameSocketServerSession {
public:
    using GameSocketServerSession::GameSocketServerSession;
    // Sent once, in place of the echo of the first chunk.
    Bytes firstReply;

    void OnData(Bytes data) override {
        received += data.size();
        if (!firstReply.empty()) {
            queue.push_back(std::move(firstReply));
            firstReply.clear();
        } else {
            queue.push_back(std::move(data));
        }
        queued += queue.back().size();
        if (sending) return;
        sending = true;
        auto self = std::static_pointer_cast<EchoSession>(shared_from_this());
        NetContext::StartDetached(Socket()->get_executor(), drain(self), "echo", self);
    }
    std::size_t received = 0;
    std::size_t peakHeld = 0;

protected:
    std::size_t QueuedSendBytes() const override { return queued; }

private:
    static asio::awaitable<void> drain(std::shared_ptr<EchoSession> self) {
        while (!self->queue.empty()) {
            Bytes next = std::move(self->queue.front());
            self->queue.pop_front();
            self->queued -= next.size();
            self->peakHeld = std::max(self->peakHeld, self->queued + next.size() + self->SendingBytes());
            co_await self->Send(std::move(next));
        }
        self->sending = false;
    }
    std::deque<Bytes> queue;
    std::size_t queued = 0;
    bool sending = false;
};

// Keeps everything it receives, as a framing waiting for the rest of a message.
class HoardingSession : public GameSocketServerSession {
public:
    using GameSocketServerSession::GameSocketServerSession;
    void OnData(Bytes data) override { held += data.size(); }
    std::size_t held = 0;

protected:
    std::size_t HeldReceiveBytes() const override { return held; }
};

// Messages of a 4-byte length and that many bytes. A message is counted whole
// once it fits beside what the others hold (or nothing else is counted), and
// then read to its end; a finished message is dropped.
class CountedSession : public GameSocketServerSession {
public:
    using GameSocketServerSession::GameSocketServerSession;
    void OnData(Bytes data) override {
        for (const std::uint8_t b : data) {
            if (header.size() < 4) {
                header.push_back(b);
                if (header.size() == 4) claimed = std::size_t{header[0]} << 24 | std::size_t{header[1]} << 16 |
                                                  std::size_t{header[2]} << 8 | header[3];
                continue;
            }
            if (++held == claimed) {
                ++messages;
                header.clear();
                held = claimed = 0;
                admitted = false;
            }
        }
    }
    Bytes header;
    std::size_t held = 0, claimed = 0;
    int messages = 0;
    bool admitted = false;

protected:
    std::size_t HeldReceiveBytes() const override { return admitted ? claimed : held; }
    bool readsCounted() const override { return admitted; }
    bool waitsForRoom() override {
        if (claimed == 0 || admitted) return false;
        const std::size_t others = Budget()->Held() - AccountedBytes();
        if (others > 0 && others + claimed > Budget()->Limits().MaxBufferedBytes) return true;
        admitted = true;
        account();
        return false;
    }
};

template <class Session>
class LimitedServer : public GameSocketServer {
public:
    explicit LimitedServer(const SocketLimits& limits) : GameSocketServer(0, "127.0.0.1") { SetLimits(limits); }
    std::vector<std::shared_ptr<Session>> sessions;
    std::function<void(Session&)> prepare;

protected:
    std::shared_ptr<GameSocketConn> onAccept(SocketPtr socket, ConnCloseHandler onClose) override {
        auto session = std::make_shared<Session>(std::move(onClose));
        if (prepare) prepare(*session);
        sessions.push_back(session);
        NetContext::StartDetached(executor, session->Start(std::move(socket)), "session", session);
        return session;
    }
};

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    return b;
}

// Reads what is there without blocking the context; true once the peer saw end of file.
bool drainPeer(tcp::socket& peer, Bytes& into) {
    std::uint8_t buf[65536];
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n = peer.read_some(asio::buffer(buf), ec);
        if (ec == asio::error::would_block) return false;
        if (ec) return true;
        into.insert(into.end(), buf, buf + n);
    }
}

TEST_F(SocketLimitsTest, HalfClosedPeerGetsEveryReplyBeforeTheClose) {
    LimitedServer<EchoSession> server(SocketLimits{});
    // A reply far larger than the socket buffers: it is still being written
    // when the peer's end of file arrives.
    const Bytes reply = pattern(16u << 20);
    server.prepare = [&](EchoSession& s) { s.firstReply = reply; };
    server.Startup();
    auto peer = Peer(server.LocalPort());
    asio::write(peer, asio::buffer(std::string("request")));
    peer.shutdown(tcp::socket::shutdown_send);
    peer.non_blocking(true);
    Bytes got;
    ASSERT_TRUE(RunUntil([&] { return drainPeer(peer, got); }));
    ASSERT_EQ(got.size(), reply.size());
    EXPECT_TRUE(got == reply);
    ASSERT_TRUE(RunUntil([&] { return server.Conns().empty(); }));
    EXPECT_EQ(log.Count("Connection is disconnected, socket="), 1u);
    EXPECT_EQ(server.BufferedBytes(), 0u);
}

TEST_F(SocketLimitsTest, PeerThatDoesNotReadIsNotReadEither) {
    SocketLimits limits;
    limits.MaxSendQueue = 64u << 10;
    LimitedServer<EchoSession> server(limits);
    server.Startup();
    auto peer = Peer(server.LocalPort());
    peer.non_blocking(true);
    const Bytes upload = pattern(64u << 20);
    std::size_t sent = 0;
    // Send without reading until the kernel buffers on both sides are full.
    int stalls = 0;
    while (sent < upload.size() && stalls < 50) {
        boost::system::error_code ec;
        const std::size_t n = peer.write_some(asio::buffer(upload.data() + sent, upload.size() - sent), ec);
        if (ec == asio::error::would_block) {
            ++stalls;
            RunFor(2ms);
            continue;
        }
        ASSERT_FALSE(ec) << ec.message();
        stalls = 0;
        sent += n;
        RunFor(0ms);
    }
    ASSERT_LT(sent, upload.size()) << "the server read everything without sending it";
    ASSERT_EQ(server.sessions.size(), 1u);
    const auto& session = *server.sessions[0];
    // What the server holds stays near the limit, not near the upload.
    EXPECT_LE(session.peakHeld, limits.MaxSendQueue + 2 * GameSocketConn::RECEIVE_SIZE);
    EXPECT_LE(server.BufferedBytes(), limits.MaxSendQueue + 2 * GameSocketConn::RECEIVE_SIZE);

    // Once the peer reads, everything comes back in order.
    Bytes got;
    ASSERT_TRUE(RunUntil(
        [&] {
            drainPeer(peer, got);
            if (sent < upload.size()) {
                boost::system::error_code ec;
                sent += peer.write_some(asio::buffer(upload.data() + sent, upload.size() - sent), ec);
            }
            return got.size() == upload.size();
        },
        60s));
    EXPECT_TRUE(got == upload);
}

TEST_F(SocketLimitsTest, AllConnectionsTogetherStayUnderTheServerCap) {
    SocketLimits limits;
    limits.MaxBufferedBytes = 256u << 10;
    LimitedServer<HoardingSession> server(limits);
    server.Startup();
    std::vector<tcp::socket> peers;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(Peer(server.LocalPort()));
        peers.back().non_blocking(true);
    }
    const Bytes chunk = pattern(64u << 10);
    for (int round = 0; round < 40; ++round) {
        for (auto& p : peers) {
            boost::system::error_code ec;
            p.write_some(asio::buffer(chunk), ec);
        }
        RunFor(2ms);
    }
    std::size_t held = 0;
    for (const auto& s : server.sessions) held += s->held;
    EXPECT_GE(held, limits.MaxBufferedBytes);
    EXPECT_LE(held, limits.MaxBufferedBytes + peers.size() * GameSocketConn::RECEIVE_SIZE);
    EXPECT_EQ(server.BufferedBytes(), held);
    // A connection that ends gives its share back and the others read on.
    const std::size_t before = held;
    server.sessions[0]->Close();
    ASSERT_TRUE(RunUntil([&] {
        std::size_t now = 0;
        for (std::size_t i = 1; i < server.sessions.size(); ++i) now += server.sessions[i]->held;
        return now > before - server.sessions[0]->held;
    }));
}

// Counted only as their bytes arrive, four half-read messages of 192 KiB
// would fill a 256 KiB cap and stall each other for good; counted whole on
// admission they are read one or two at a time and all finish.
TEST_F(SocketLimitsTest, MessagesCountedWholeOnAdmissionAllFinishUnderTheCap) {
    SocketLimits limits;
    limits.MaxBufferedBytes = 256u << 10;
    LimitedServer<CountedSession> server(limits);
    server.Startup();
    constexpr std::size_t size = 192u << 10;
    Bytes message = {0, 3, 0, 0};  // 192 KiB
    const Bytes body = pattern(size);
    message.insert(message.end(), body.begin(), body.end());
    std::vector<tcp::socket> peers;
    std::vector<std::size_t> sent(4, 0);
    for (int i = 0; i < 4; ++i) {
        peers.push_back(Peer(server.LocalPort()));
        peers.back().non_blocking(true);
    }
    std::size_t peak = 0;
    ASSERT_TRUE(RunUntil([&] {
        for (std::size_t i = 0; i < peers.size(); ++i) {
            boost::system::error_code ec;
            if (sent[i] < message.size())
                sent[i] += peers[i].write_some(asio::buffer(message.data() + sent[i], message.size() - sent[i]), ec);
        }
        peak = std::max(peak, server.BufferedBytes());
        int done = 0;
        for (const auto& s : server.sessions) done += s->messages;
        return done == 4;
    }));
    EXPECT_LE(peak, limits.MaxBufferedBytes);
    EXPECT_EQ(server.BufferedBytes(), 0u);
}

TEST_F(SocketLimitsTest, PausedConnectionsOfPeersThatLeftEndAtTheIdleTimeout) {
    SocketLimits limits;
    limits.MaxBufferedBytes = 64u << 10;
    limits.IdleTimeout = 100ms;
    LimitedServer<HoardingSession> server(limits);
    server.Startup();
    std::vector<tcp::socket> peers;
    const Bytes chunk = pattern(256u << 10);
    for (int i = 0; i < 4; ++i) {
        peers.push_back(Peer(server.LocalPort()));
        peers.back().non_blocking(true);
        boost::system::error_code ec;
        peers.back().write_some(asio::buffer(chunk), ec);
        RunFor(5ms);
    }
    ASSERT_TRUE(RunUntil([&] { return server.Conns().size() == 4 && server.BufferedBytes() > limits.MaxBufferedBytes; }));
    // Every peer leaves with data still unread by the server; their ends of
    // file wait behind that data, so only the timeout can end them.
    peers.clear();
    EXPECT_TRUE(RunUntil([&] { return server.Conns().empty(); }, 3s)) << server.Conns().size() << " left";
    EXPECT_EQ(server.BufferedBytes(), 0u);
}

TEST_F(SocketLimitsTest, IdleConnectionsAreClosedOnlyWhenATimeoutIsSet) {
    struct Case {
        std::chrono::milliseconds timeout;
        bool closed;
    };
    for (const Case c : {Case{60ms, true}, Case{0ms, false}}) {
        SocketLimits limits;
        limits.IdleTimeout = c.timeout;
        LimitedServer<EchoSession> server(limits);
        server.Startup();
        auto silent = Peer(server.LocalPort());
        auto chatty = Peer(server.LocalPort());
        ASSERT_TRUE(RunUntil([&] { return server.Conns().size() == 2; }));
        // The chatty peer keeps its connection alive by talking.
        for (int i = 0; i < 15; ++i) {
            asio::write(chatty, asio::buffer(std::string("x")));
            RunFor(10ms);
        }
        RunFor(c.closed ? 0ms : 100ms);
        if (c.closed) {
            ASSERT_TRUE(RunUntil([&] { return server.Conns().size() == 1; }));
            std::uint8_t b;
            boost::system::error_code ec;
            silent.read_some(asio::buffer(&b, 1), ec);
            EXPECT_EQ(ec, asio::error::eof);
            EXPECT_EQ(log.Count("Close idle socket connection"), 1u);
        } else {
            EXPECT_EQ(server.Conns().size(), 2u);
        }
        server.Shutdown();
        RunFor(10ms);
        log.records.clear();
    }
}

TEST_F(SocketLimitsTest, OutOfDescriptorsAcceptRetriesAndKeepsSessions) {
    LimitedServer<EchoSession> server(SocketLimits{});
    server.Startup();
    const auto port = server.LocalPort();
    auto live = Peer(port);
    ASSERT_TRUE(RunUntil([&] { return server.Conns().size() == 1; }));

    // Connect the late peers first (their handshakes complete in the
    // backlog), then use up every descriptor the process may open.
    std::vector<tcp::socket> late;
    for (int i = 0; i < 3; ++i) late.push_back(Peer(port));
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(::dup(0));
    ::close(static_cast<int>(low.rlim_cur));
    low.rlim_cur += 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> hogs;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hogs.push_back(fd);
    RunFor(150ms);
    for (const int fd : hogs) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);

    EXPECT_TRUE(server.Runing());
    EXPECT_GE(log.Count(fmt::format("Socket server accept error, port={0}, retry in", port)), 1u);
    EXPECT_EQ(log.Count("Socket server accept error, port=0"), 0u);
    ASSERT_TRUE(RunUntil([&] { return server.Conns().size() == 4; }));
    // The first session lived through it.
    asio::write(live, asio::buffer(std::string("ping")));
    std::string back(4, '\0');
    live.non_blocking(true);
    ASSERT_TRUE(RunUntil([&] {
        boost::system::error_code ec;
        static std::size_t at = 0;
        at += live.read_some(asio::buffer(back.data() + at, back.size() - at), ec);
        return at == back.size();
    }));
    EXPECT_EQ(back, "ping");
}

}  // namespace
