/*
 * Runs GameSocketServer against real loopback connections, with the peers and the network context
 * sharing one io_context. The tests drive that context themselves through RunUntil, so a condition
 * on the server is polled while its handlers run. Received data and failures are observed through
 * the captured log, accepted and closed connections through the server's table.
 */
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <functional>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Logger/LogConst.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_stage/Net/GameSocketServer.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

class SocketStage : public ::testing::Test {
protected:
    // The work guard keeps the context from stopping when it has nothing to do, so run_for can be
    // called again and again without a restart.
    SocketStage() : guard(asio::make_work_guard(io)) {
        Tech::Velmo::Net::NetContext::Set(&io);
        Tech::Velmo::Logger::Log::AddConfig("", Tech::Velmo::Logger::LogConst::LOG_TYPE_ALL);
    }
    // The test's server and sockets are gone by now, but their last handlers may still be queued.
    // They get 20 ms to run while the network context still points to io; the pointer is cleared
    // only afterwards.
    ~SocketStage() override {
        io.restart();
        io.run_for(20ms);
        Tech::Velmo::Net::NetContext::Set(nullptr);
    }
    bool RunUntil(const std::function<bool()>& done) {
        // A condition that never comes true ends in false after ten seconds instead of hanging the
        // test; between checks the handlers run for 2 ms.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            io.run_for(2ms);
        }
        return true;
    }
    tcp::socket Peer(int port) {
        tcp::socket s(io);
        // This blocking connect returns without the context running, because the system completes
        // it from the listen queue. The server's table fills only later, in RunUntil.
        s.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
        return s;
    }
    // Declared before guard, which is built from it and must be destroyed first.
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    velmo::test::LogCapture log;
};

using Tech::Velmo::Stage::GameSocketServer;

TEST_F(SocketStage, LogsWhatArrivesAndLeavesTableOnClose) {
    // Port 0 lets the system pick a free port, which LocalPort then reports.
    GameSocketServer server(0, "127.0.0.1");
    server.Startup();
    ASSERT_TRUE(server.Runing());
    auto peer = Peer(server.LocalPort());
    ASSERT_TRUE(RunUntil([&] { return server.Conns().size() == 1; }));
    // The logged length counts bytes: five characters, of which é takes two bytes in UTF-8, make
    // 6.
    asio::write(peer, asio::buffer(std::string("h\xC3\xA9llo")));
    ASSERT_TRUE(RunUntil([&] { return log.Count("Receive : 6 h\xC3\xA9llo") == 1; }));
    peer.close();
    ASSERT_TRUE(RunUntil([&] { return server.Conns().empty(); }));
    EXPECT_EQ(log.Count("Connection is disconnected"), 1u);
}

TEST_F(SocketStage, ShutdownStopsListeningButKeepsConnections) {
    GameSocketServer server(0, "127.0.0.1");
    server.Startup();
    const int port = server.LocalPort();
    auto peer = Peer(port);
    ASSERT_TRUE(RunUntil([&] { return server.Conns().size() == 1; }));
    server.Shutdown();
    EXPECT_FALSE(server.Runing());
    EXPECT_EQ(log.Count("Shutdown socket server fail"), 0u);
    // Copied out of the table, because closing the connection later removes its entry.
    const auto conn = server.Conns().begin()->second;
    asio::write(peer, asio::buffer(std::string("still")));
    ASSERT_TRUE(RunUntil([&] { return log.Count("Receive : 5 still") == 1; }));
    EXPECT_TRUE(conn->Connected());
    // Nothing listens any more.
    tcp::socket late(io);
    boost::system::error_code ec;
    // With an error code passed in, the refusal is returned for comparison instead of being
    // thrown.
    late.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    EXPECT_EQ(ec, asio::error::connection_refused);
    conn->Close();
    ASSERT_TRUE(RunUntil([&] { return server.Conns().empty(); }));
}

TEST_F(SocketStage, PortInUseFailsStartup) {
    GameSocketServer first(0, "127.0.0.1");
    first.Startup();
    GameSocketServer second(first.LocalPort(), "127.0.0.1");
    second.Startup();
    EXPECT_FALSE(second.Runing());
    EXPECT_EQ(log.Count("Startup socket server fail, port="), 1u);
    first.Shutdown();
    // A failed Startup leaves the object usable: the same server starts once the port is free.
    second.Startup();
    EXPECT_TRUE(second.Runing());
}

}  // namespace
