#pragma once
// Shared pieces of the socket suites: a fixture that owns the io_context the
// connections run on (driven on the test thread), recording connections and
// a raw loopback peer.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <functional>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Logger/LogConst.h"
#include "velmo_lite/Net/GameSocketServer.h"
#include "velmo_lite/Net/NetContext.h"

namespace velmo::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace Tech::Velmo::Net;

class SocketFixture : public ::testing::Test {
protected:
    SocketFixture() : guard(asio::make_work_guard(io)) {
        Tech::Velmo::Net::NetContext::Set(&io);
        Tech::Velmo::Logger::Log::AddConfig("", Tech::Velmo::Logger::LogConst::LOG_TYPE_ALL);
    }
    ~SocketFixture() override {
        // Let closes and aborted operations finish before the context goes.
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
        Tech::Velmo::Net::NetContext::Set(nullptr);
    }

    // Runs the context until `done` holds; false on timeout.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            io.run_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void RunFor(std::chrono::milliseconds d) { io.run_for(d); }

    void Spawn(asio::awaitable<void> task, std::shared_ptr<const void> keep = nullptr) {
        NetContext::StartDetached(io.get_executor(), std::move(task), "test task", std::move(keep));
    }

    // A blocking client socket connected to 127.0.0.1:port (the kernel
    // completes the handshake; the server accepts when the context runs).
    tcp::socket Peer(std::int32_t port) {
        tcp::socket s(io);
        s.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
        return s;
    }

    // A port that nothing listens on right now.
    static std::int32_t FreePort() {
        asio::io_context tmp;
        tcp::acceptor a(tmp, {asio::ip::make_address_v4("127.0.0.1"), 0});
        return a.local_endpoint().port();
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    LogCapture log;
};

// A session that records what reaches its hooks.
class RecordingSession : public GameSocketServerSession {
public:
    using GameSocketServerSession::GameSocketServerSession;
    void OnStart() override {
        ++starts;
        GameSocketServerSession::OnStart();
    }
    void OnEnd() override {
        ++ends;
        GameSocketServerSession::OnEnd();
    }
    void OnData(Bytes data) override {
        total += data.size();
        chunks.push_back(std::move(data));
    }
    int starts = 0;
    int ends = 0;
    std::size_t total = 0;
    std::vector<Bytes> chunks;
};

class RecordingServer : public GameSocketServer {
public:
    explicit RecordingServer(std::int32_t port) : GameSocketServer(port, "127.0.0.1") {}
    std::vector<std::shared_ptr<RecordingSession>> sessions;

protected:
    std::shared_ptr<GameSocketConn> onAccept(SocketPtr socket, ConnCloseHandler onClose) override {
        auto session = std::make_shared<RecordingSession>(std::move(onClose));
        sessions.push_back(session);
        NetContext::StartDetached(executor, session->Start(std::move(socket)), "session", session);
        return session;
    }
};

}  // namespace velmo::test
