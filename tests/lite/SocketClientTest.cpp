/*
 * Drives GameSocketClient's dial loop against a local server: refused dials, redials after a loss,
 * and the stop on Disconnect. Connect is a coroutine that stays pending while the loop runs, so
 * the tests spawn it and wait with RunUntil or RunFor. Progress is read from RecordingClient's
 * counters and from counted log lines.
 */
#include "tests/lite/SocketTestSupport.h"

#include <boost/asio/post.hpp>

#include "velmo_lite/Net/GameSocketClient.h"

namespace {

using namespace velmo::test;
using namespace std::chrono_literals;

using SocketClient = SocketFixture;

// Counts connections over the client's whole life, redials included, so starts == 3 means two
// reconnects.
class RecordingClient : public GameSocketClient {
public:
    using GameSocketClient::GameSocketClient;
    void OnStart() override { ++starts; }
    void OnEnd() override {
        ++ends;
        // The override replaces the base version, so it has to be called for its own work to
        // happen.
        GameSocketClient::OnEnd();
    }
    int starts = 0;
    int ends = 0;
};

TEST_F(SocketClient, RedialsWhileServerDownAndStopsOnDisconnect) {
    // Picked before a server exists, so the first dials are refused and the server can take the
    // same port later.
    const auto port = FreePort();
    auto client = std::make_shared<RecordingClient>("127.0.0.1", port);
    bool finished = false;
    // Client and flag are parameters, not captures: the lambda is a temporary that dies with this
    // statement, while parameters live on in the coroutine frame. The flag is a reference and must
    // outlive the coroutine.
    Spawn([](std::shared_ptr<RecordingClient> c, bool& f) -> asio::awaitable<void> {
        co_await c->Connect();
        f = true;
    }(client, finished));
    // Three refusals prove a loop, not a single attempt.
    ASSERT_TRUE(RunUntil([&] { return log.Count("Connection refused") >= 3; }));
    EXPECT_TRUE(client->Active());
    EXPECT_FALSE(client->Connected());

    // The server comes up: the next dial connects.
    RecordingServer server(port);
    server.Startup();
    ASSERT_TRUE(server.Runing());
    ASSERT_TRUE(RunUntil([&] { return client->starts == 1 && client->Connected(); }));
    // Refused dials don't write this line, so it appears once despite the earlier attempts.
    EXPECT_EQ(log.Count("Connect to 127.0.0.1:" + std::to_string(port) + ", socket=Socket[127.0.0.1:"), 1u);

    // It goes down again: the connection ends and dialling resumes.
    const auto refusedBefore = log.Count("Connection refused");
    server.Shutdown();
    // Compared with an earlier count because the log still holds the refusals of the first phase.
    ASSERT_TRUE(RunUntil([&] { return client->ends == 1 && log.Count("Connection refused") > refusedBefore; }));

    client->Disconnect();
    EXPECT_FALSE(client->Active());
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    const auto refusedAfter = log.Count("Connection refused");
    // Time for a stray dial to show up; an unchanged count means the loop has really stopped.
    RunFor(30ms);
    EXPECT_EQ(log.Count("Connection refused"), refusedAfter);
    client->Disconnect();  // already inactive: nothing
}

TEST_F(SocketClient, DisconnectWhileConnectedEndsTheLoop) {
    RecordingServer server(0);
    server.Startup();
    auto client = std::make_shared<RecordingClient>("127.0.0.1", server.LocalPort());
    bool finished = false;
    Spawn([](std::shared_ptr<RecordingClient> c, bool& f) -> asio::awaitable<void> {
        co_await c->Connect();
        f = true;
    }(client, finished));
    // Both sides are awaited, as the client can be connected before the server lists the
    // connection.
    ASSERT_TRUE(RunUntil([&] { return client->Connected() && server.Conns().size() == 1; }));
    // A second Connect while active completes at once.
    bool second = false;
    Spawn([](std::shared_ptr<RecordingClient> c, bool& f) -> asio::awaitable<void> {
        co_await c->Connect();
        f = true;
    }(client, second));
    ASSERT_TRUE(RunUntil([&] { return second; }));
    client->Disconnect();
    ASSERT_TRUE(RunUntil([&] { return finished && server.Conns().empty(); }));
    EXPECT_EQ(client->starts, 1);
    EXPECT_EQ(client->ends, 1);
    EXPECT_EQ(client->Socket(), nullptr);
}

TEST_F(SocketClient, ReconnectRightAfterDisconnectRunsOneLoop) {
    RecordingServer server(0);
    server.Startup();
    auto client = std::make_shared<RecordingClient>("127.0.0.1", server.LocalPort());
    Spawn(client->Connect(), client);
    ASSERT_TRUE(RunUntil([&] { return client->Connected() && server.Conns().size() == 1; }));
    // From a handler on the loop's thread, the new loop starts at once, while
    // the old one is still winding down.
    asio::post(io, [&] {
        client->Disconnect();
        Spawn(client->Connect(), client);
    });
    ASSERT_TRUE(RunUntil([&] { return client->starts >= 2 && client->Connected(); }));
    // Gives a surplus loop time to dial. Two starts are expected: one before the Disconnect and
    // one after it.
    RunFor(50ms);
    EXPECT_EQ(client->starts, 2);
    EXPECT_EQ(server.Conns().size(), 1u);
    // A lost connection is redialled once, not once per loop ever started.
    for (const auto& [key, conn] : server.Conns()) conn->Close();
    ASSERT_TRUE(RunUntil([&] { return client->starts >= 3 && client->Connected(); }));
    RunFor(50ms);
    EXPECT_EQ(client->starts, 3);
    EXPECT_EQ(server.Conns().size(), 1u);
    client->Disconnect();
    ASSERT_TRUE(RunUntil([&] { return server.Conns().empty(); }));
}

// The name is not resolved: the task fails with a logged message. The client still counts as
// active afterwards, until Disconnect is called.
TEST_F(SocketClient, HostThatIsNotALiteralFailsTheTask) {
    auto client = std::make_shared<RecordingClient>("localhost", 1);
    Spawn(client->Connect(), client);
    ASSERT_TRUE(RunUntil([&] { return log.Count("failed, msg=") == 1; }));
    EXPECT_TRUE(client->Active());
    client->Disconnect();
    EXPECT_FALSE(client->Active());
}

TEST_F(SocketClient, RetryDelaySpacesAttempts) {
    auto client = std::make_shared<RecordingClient>("127.0.0.1", FreePort());
    client->RetryDelay = 50ms;
    Spawn(client->Connect(), client);
    // With 50 ms between dials, attempts fall near 0, 50 and 100 ms, about three in 120 ms. The
    // bounds of 1 and 4 leave room for timing jitter.
    RunFor(120ms);
    const auto attempts = log.Count("Connection refused");
    EXPECT_GE(attempts, 1u);
    EXPECT_LE(attempts, 4u);
    client->Disconnect();
}

}  // namespace
