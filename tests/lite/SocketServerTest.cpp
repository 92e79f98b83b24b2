/*
 * Checks how the server tracks its sessions from accept to close, using blocking loopback peers on
 * the test thread. A peer is connected as soon as the kernel finishes the handshake, but the
 * server accepts it only when the io_context runs, so tests connect first and then wait on the
 * connection table or the recorded sessions. Startup() must come before LocalPort() is used for
 * dialing, because port 0 leaves the choice to the system.
 */
#include "tests/lite/SocketTestSupport.h"

namespace {

using namespace velmo::test;
using namespace std::chrono_literals;

using SocketServer = SocketFixture;

TEST_F(SocketServer, ShutdownClosesEveryLiveSession) {
    RecordingServer server(0);
    server.Startup();
    std::vector<tcp::socket> peers;
    for (int i = 0; i < 3; ++i) peers.push_back(Peer(server.LocalPort()));
    ASSERT_TRUE(RunUntil([&] { return server.Conns().size() == 3; }));
    // A table entry can appear before its session's start coroutine has run, so being listed is
    // not yet being connected.
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& s : server.sessions)
            if (!s->Connected()) return false;
        return true;
    }));
    server.Shutdown();
    // Checked without running the context: the listener must be gone when Shutdown() returns,
    // while the sessions may need context time to end.
    EXPECT_FALSE(server.Runing());
    EXPECT_EQ(server.Socket(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return server.Conns().empty(); }));
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& s : server.sessions)
            if (s->ends != 1) return false;
        return true;
    }));
    // Every peer sees its end closed.
    for (auto& p : peers) {
        std::uint8_t b;
        boost::system::error_code ec;
        p.read_some(asio::buffer(&b, 1), ec);
        // Strictly end of file, meaning an orderly close and not a reset.
        EXPECT_EQ(ec, asio::error::eof);
    }
    // Shutdown twice is harmless; the server can start again.
    server.Shutdown();
    server.Startup();
    EXPECT_TRUE(server.Runing());
}

// A failed bind is logged and leaves the server stopped instead of throwing. The same object can
// start once the port is free.
TEST_F(SocketServer, PortInUseFailsStartupAndLaterRetrySucceeds) {
    RecordingServer first(0);
    first.Startup();
    const auto port = first.LocalPort();
    RecordingServer second(port);
    second.Startup();
    EXPECT_FALSE(second.Runing());
    EXPECT_EQ(log.Count(fmt::format("Startup socket server fail, port={0}, error=", port)), 1u);
    first.Shutdown();
    second.Startup();
    EXPECT_TRUE(second.Runing());
    EXPECT_EQ(second.LocalPort(), port);
    auto peer = Peer(port);
    EXPECT_TRUE(RunUntil([&] { return second.Conns().size() == 1; }));
}

TEST_F(SocketServer, SendAllReachesEveryConnection) {
    RecordingServer server(0);
    server.SendAll(Bytes(3, 1));  // nothing to send to
    server.Startup();
    std::vector<tcp::socket> peers;
    for (int i = 0; i < 2; ++i) peers.push_back(Peer(server.LocalPort()));
    ASSERT_TRUE(RunUntil([&] {
        // Without the size check, the loop below would pass on an empty list.
        if (server.sessions.size() != 2) return false;
        for (const auto& s : server.sessions)
            if (!s->Connected()) return false;
        return true;
    }));
    const Bytes payload = {'p', 'i', 'n', 'g'};
    server.SendAll(payload);
    ASSERT_TRUE(RunUntil([&] { return peers[0].available() >= 4 && peers[1].available() >= 4; }));
    for (auto& p : peers) {
        Bytes got(4);
        asio::read(p, asio::buffer(got));
        EXPECT_EQ(got, payload);
    }
}

// Uses the plain server, so its own accept hook and default session are exercised instead of the
// recording ones. The session stores nothing, which is why received data is observed through the
// log.
TEST_F(SocketServer, DefaultSessionsStartAndLeaveTableOnClose) {
    GameSocketServer server(0, "127.0.0.1");
    server.Startup();
    auto peer = Peer(server.LocalPort());
    ASSERT_TRUE(RunUntil([&] { return server.Conns().size() == 1; }));
    EXPECT_EQ(log.Count("Create new socket conn, socket="), 1u);
    asio::write(peer, asio::buffer(std::string("hello")));
    ASSERT_TRUE(RunUntil([&] { return log.Count("Receive data 5 bytes, socket=Socket[") == 1; }));
    peer.close();
    ASSERT_TRUE(RunUntil([&] { return server.Conns().empty(); }));
}

TEST_F(SocketServer, PeersThatResetBeforeAcceptLeaveNoEntries) {
    RecordingServer server(0);
    server.Startup();
    // The context does not run yet, so every reset lands before the accept.
    for (int i = 0; i < 3; ++i) {
        auto peer = Peer(server.LocalPort());
        // Linger with a zero timeout makes close() send a reset instead of a normal shutdown.
        peer.set_option(asio::socket_base::linger(true, 0));
        peer.close();
    }
    auto live = Peer(server.LocalPort());
    // Reset peers may have produced sessions too. The live peer dialed last, so its session is the
    // last one.
    ASSERT_TRUE(RunUntil([&] { return !server.sessions.empty() && server.sessions.back()->Connected(); }));
    RunFor(20ms);
    EXPECT_EQ(server.Conns().size(), 1u);
    log.records.clear();
    server.SendAll(Bytes(2, 1));
    RunFor(20ms);
    // Sending to a dead entry left in the table would log this message.
    EXPECT_EQ(log.Count("Socket connection is disconnected"), 0u);
    server.Shutdown();
    ASSERT_TRUE(RunUntil([&] { return server.Conns().empty(); }));
}

TEST_F(SocketServer, DestroyedServerIgnoresLateSessionEnds) {
    std::shared_ptr<RecordingSession> session;
    // Declared outside the block so the peer stays open past the server's lifetime; the session's
    // end then comes from the server and not from the peer hanging up.
    tcp::socket peer(io);
    {
        RecordingServer server(0);
        server.Startup();
        peer = Peer(server.LocalPort());
        ASSERT_TRUE(RunUntil([&] { return server.Conns().size() == 1; }));
        // Keeps the session alive after the server is destroyed. Its close handler came from that
        // server and must cope with the server being gone.
        session = server.sessions[0];
    }
    // The destructor shut the server down; the session ends afterwards.
    ASSERT_TRUE(RunUntil([&] { return session->ends == 1; }));
    EXPECT_FALSE(session->Connected());
}

}  // namespace
