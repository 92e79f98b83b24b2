/*
 * Checks a single connection's life: how received data is split, how it ends, what a throwing hook
 * does to it, and how Send and Start behave without a usable socket. A plain Peer socket plays the
 * client, and the session objects record chunks and hook calls, which the tests read once RunUntil
 * sees the awaited state.
 */
#include "tests/lite/SocketTestSupport.h"

#include "velmo_lite/Net/GameSocketClient.h"

namespace {

using namespace velmo::test;
using namespace std::chrono_literals;

using SocketConn = SocketFixture;

TEST_F(SocketConn, LargeWriteArrivesInChunksOfAtMost1024) {
    RecordingServer server(0);
    server.Startup();
    ASSERT_TRUE(server.Runing());
    auto peer = Peer(server.LocalPort());
    Bytes data(3000);
    // The product is cut to a byte: i = 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    asio::write(peer, asio::buffer(data));
    // The empty check comes first because no session exists until the server has accepted.
    ASSERT_TRUE(RunUntil([&] { return !server.sessions.empty() && server.sessions[0]->total == 3000; }));
    const auto& s = *server.sessions[0];
    // 3000 = 1024 + 1024 + 952: two full reads and the rest.
    ASSERT_EQ(s.chunks.size(), 3u);
    EXPECT_EQ(s.chunks[0].size(), 1024u);
    EXPECT_EQ(s.chunks[1].size(), 1024u);
    EXPECT_EQ(s.chunks[2].size(), 952u);
    Bytes joined;
    for (const auto& c : s.chunks) joined.insert(joined.end(), c.begin(), c.end());
    EXPECT_EQ(joined, data);
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(server.Conns().size(), 1u);
}

TEST_F(SocketConn, PeerCloseEndsOnceAndLeavesTable) {
    RecordingServer server(0);
    server.Startup();
    auto peer = Peer(server.LocalPort());
    ASSERT_TRUE(RunUntil([&] { return server.Conns().size() == 1; }));
    const auto session = server.sessions.at(0);
    // Being in the table and being connected are separate conditions, so both are awaited before
    // the peer closes.
    ASSERT_TRUE(RunUntil([&] { return session->Connected(); }));
    peer.close();
    ASSERT_TRUE(RunUntil([&] { return session->ends > 0; }));
    // The wait above stops at the first end; this pause lets a second, unwanted one show up.
    RunFor(20ms);
    EXPECT_EQ(session->ends, 1);
    EXPECT_EQ(session->Socket(), nullptr);
    EXPECT_FALSE(session->Connected());
    EXPECT_TRUE(server.Conns().empty());
    EXPECT_EQ(log.Count("Connection is disconnected, socket=Socket[127.0.0.1:"), 1u);
    EXPECT_EQ(log.Count("End socket connection, socket=Socket["), 1u);
}

TEST_F(SocketConn, HookFailuresAreContained) {
    struct Throwing : GameSocketServerSession {
        using GameSocketServerSession::GameSocketServerSession;
        void OnStart() override { throw std::runtime_error("start broke"); }
        void OnData(Bytes d) override {
            // Counted before the throw, so the failing chunk counts too: "x" makes 1 and "y" makes
            // 2.
            ++calls;
            if (d[0] == 'x') throw std::runtime_error("data broke");
        }
        int calls = 0;
    };
    // Overrides onAccept to create Throwing sessions. The override must also start the session's
    // coroutine itself, detached, and return the session to the server.
    struct Server : GameSocketServer {
        Server() : GameSocketServer(0, "127.0.0.1") {}
        std::shared_ptr<Throwing> last;
        std::shared_ptr<GameSocketConn> onAccept(SocketPtr s, ConnCloseHandler c) override {
            last = std::make_shared<Throwing>(std::move(c));
            NetContext::StartDetached(executor, last->Start(std::move(s)), "session", last);
            return last;
        }
    } server;
    server.Startup();
    auto peer = Peer(server.LocalPort());
    asio::write(peer, asio::buffer(std::string("x")));
    // "x" must be handled before "y" is sent. Otherwise both bytes could arrive as one chunk and
    // calls would stay at 1.
    ASSERT_TRUE(RunUntil([&] { return server.last && server.last->calls == 1; }));
    asio::write(peer, asio::buffer(std::string("y")));
    // A second call shows that reading goes on after OnData has thrown.
    ASSERT_TRUE(RunUntil([&] { return server.last->calls == 2; }));
    EXPECT_EQ(log.Count("desc=Conn.OnStart(), error=start broke"), 1u);
    EXPECT_EQ(log.Count("Receive socket data error, socket=Socket["), 1u);
    EXPECT_EQ(log.Count("msg=data broke"), 1u);
    EXPECT_TRUE(server.last->Connected());
}

TEST_F(SocketConn, SendEmptyDoesNothingAndClosedSendIsLogged) {
    RecordingServer server(0);
    server.Startup();
    auto peer = Peer(server.LocalPort());
    ASSERT_TRUE(RunUntil([&] { return !server.sessions.empty() && server.sessions[0]->Connected(); }));
    auto session = server.sessions[0];
    // Removes the records of connecting, so an empty log speaks for the empty Send alone.
    log.records.clear();
    bool done = false;
    Spawn([](std::shared_ptr<RecordingSession> s, bool& d) -> asio::awaitable<void> {
        co_await s->Send(Bytes());
        d = true;
    }(session, done));
    ASSERT_TRUE(RunUntil([&] { return done; }));
    EXPECT_TRUE(log.records.empty());
    // Nothing reached the wire either.
    EXPECT_EQ(peer.available(), 0u);

    // A send completes normally on a connection that has no socket.
    auto idle = std::make_shared<GameSocketConn>();
    done = false;
    Spawn([](std::shared_ptr<GameSocketConn> c, bool& d) -> asio::awaitable<void> {
        // Two bytes of value 1, so the send is not empty and gets as far as the missing socket.
        co_await c->Send(Bytes(2, 1));
        d = true;
    }(idle, done));
    ASSERT_TRUE(RunUntil([&] { return done; }));
    EXPECT_EQ(log.Count("Socket connection is disconnected, Socket="), 1u);
}

TEST_F(SocketConn, StartOnUnconnectedSocketReturnsAtOnce) {
    auto conn = std::make_shared<RecordingSession>(nullptr);
    bool done = false;
    auto unconnected = std::make_shared<TcpSocket>(io);
    // Tries a null socket, then one that was never connected. The flag is set only if both Start
    // calls return.
    Spawn([](std::shared_ptr<RecordingSession> c, SocketPtr s, bool& d) -> asio::awaitable<void> {
        co_await c->Start(nullptr);
        co_await c->Start(s);
        d = true;
    }(conn, unconnected, done));
    ASSERT_TRUE(RunUntil([&] { return done; }));
    // Neither hook ran: a connection that never began has no end to report.
    EXPECT_EQ(conn->starts, 0);
    EXPECT_EQ(conn->ends, 0);
}

}  // namespace
