#pragma once
// Echo servers and a client driver shared by the socket benchmarks and the
// soak: a raw Asio echo (the peer a user would write by hand), the library's
// server with an ordered echo session, and `velmo-tool packet serve` as a
// child process. Clients send game data packets and check every echoed byte.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <optional>
#include <span>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "velmo_lite/Data/ByteBuffer.h"
#include "velmo_lite/Net/GameDataPacket.h"
#include "velmo_lite/Net/GameSocketServer.h"
#include "velmo_lite/Net/NetContext.h"

namespace velmo::bench {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Tech::Velmo::Data::Bytes;
namespace Net = Tech::Velmo::Net;

// Reads what comes and writes it back, one connection per coroutine.
class RawEchoServer {
public:
    RawEchoServer() : acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
        asio::co_spawn(io, acceptLoop(), asio::detached);
        thread = std::thread([this] { io.run(); });
    }
    ~RawEchoServer() {
        io.stop();
        thread.join();
    }
    int Port() const { return acceptor.local_endpoint().port(); }

private:
    asio::awaitable<void> acceptLoop() {
        for (;;) {
            auto [ec, s] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            s.set_option(tcp::no_delay(true));
            asio::co_spawn(io, echo(std::move(s)), asio::detached);
        }
    }
    static asio::awaitable<void> echo(tcp::socket s) {
        std::array<std::uint8_t, 1024> buf;
        for (;;) {
            auto [ec, n] = co_await s.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            auto [wec, w] = co_await asio::async_write(s, asio::buffer(buf.data(), n), asio::as_tuple(asio::use_awaitable));
            if (wec) co_return;
        }
    }
    asio::io_context io;
    tcp::acceptor acceptor;
    std::thread thread;
};

// Cuts packets and sends the packets of each receive back in one send, in order.
class OrderedEchoSession : public Net::GameSocketServerSession {
public:
    using GameSocketServerSession::GameSocketServerSession;
    void OnData(Bytes data) override {
        buffer.Write(data);
        std::size_t taken = 0;
        for (;;) {
            const std::span<const std::uint8_t> rest(buffer.Data() + taken, static_cast<std::size_t>(buffer.Size()) - taken);
            std::size_t consumed = 0;
            if (!Net::GameDataPacket::From(rest, consumed)) break;
            pending.insert(pending.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(consumed));
            taken += consumed;
        }
        if (taken) buffer.Remove(static_cast<std::int32_t>(taken));
        if (sending || pending.empty()) return;
        sending = true;
        auto self = std::static_pointer_cast<OrderedEchoSession>(shared_from_this());
        Net::NetContext::StartDetached(Socket()->get_executor(), drain(self), "echo", self);
    }

protected:
    std::size_t QueuedSendBytes() const override { return pending.size(); }
    std::size_t HeldReceiveBytes() const override { return static_cast<std::size_t>(buffer.Size()); }

private:
    static asio::awaitable<void> drain(std::shared_ptr<OrderedEchoSession> self) {
        try {
            while (!self->pending.empty()) {
                Bytes batch;
                batch.swap(self->pending);
                co_await self->Send(std::move(batch));
            }
        } catch (...) {
            self->pending.clear();
        }
        self->sending = false;
    }
    Tech::Velmo::Data::ByteBuffer buffer;
    Bytes pending;
    bool sending = false;
};

class OrderedEchoServer : public Net::GameSocketServer {
public:
    explicit OrderedEchoServer(asio::any_io_executor ex) : GameSocketServer(0, "127.0.0.1", std::move(ex)) {}

protected:
    std::shared_ptr<Net::GameSocketConn> onAccept(Net::SocketPtr s, Net::ConnCloseHandler c) override {
        auto session = std::make_shared<OrderedEchoSession>(std::move(c));
        Net::NetContext::StartDetached(executor, session->Start(std::move(s)), "session", session);
        return session;
    }
};

// The library's server on its own thread.
class LibraryEchoServer {
public:
    LibraryEchoServer() : server(io.get_executor()) {
        server.Startup();
        port = server.LocalPort();
        guard.emplace(asio::make_work_guard(io));
        thread = std::thread([this] { io.run(); });
    }
    ~LibraryEchoServer() {
        asio::post(io, [this] {
            server.Shutdown();
            guard.reset();
        });
        thread.join();
    }
    int Port() const { return port; }

private:
    asio::io_context io;
    OrderedEchoServer server;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    int port = 0;
    std::thread thread;
};

// A server in a child process that prints "listening PORT" first. With
// `outputFile` its standard output goes to that file (as `> file` would);
// otherwise the rest of its output is read and dropped through a pipe.
class ChildEchoServer {
public:
    explicit ChildEchoServer(std::vector<std::string> argv, std::string outputFile = {}) : output(std::move(outputFile)) {
        int out[2] = {-1, -1};
        if (output.empty() && ::pipe(out) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            if (output.empty()) {
                ::dup2(out[1], 1);
                ::close(out[0]);
                ::close(out[1]);
            } else {
                const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(fd, 1);
                ::close(fd);
            }
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (!output.empty()) {
            // Wait for the first line to reach the file.
            for (int i = 0; i < 500 && port == 0; ++i) {
                std::ifstream in(output);
                std::string word;
                if (in >> word && word == "listening" && in >> port) break;
                port = 0;
                ::usleep(10000);
            }
            return;
        }
        ::close(out[1]);
        file = ::fdopen(out[0], "r");
        char line[128] = {};
        if (file && std::fgets(line, sizeof line, file) && std::string(line).rfind("listening ", 0) == 0)
            port = std::stoi(std::string(line).substr(10));
        reader = std::thread([f = file] {
            static char buf[1 << 16];
            while (std::fread(buf, 1, sizeof buf, f) > 0) {
            }
        });
    }
    ~ChildEchoServer() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (reader.joinable()) reader.join();
        if (file) std::fclose(file);
        if (!output.empty()) ::unlink(output.c_str());
    }
    ChildEchoServer(const ChildEchoServer&) = delete;
    ChildEchoServer& operator=(const ChildEchoServer&) = delete;
    int Port() const { return port; }
    pid_t Pid() const { return pid; }

private:
    std::string output;
    pid_t pid = -1;
    FILE* file = nullptr;
    int port = 0;
    std::thread reader;
};

// User plus system CPU time a process has used so far, all its threads, in
// seconds (clock-tick resolution, so measure for a second or more).
inline double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// `velmo-tool packet serve 0 ARGS`.
class ToolEchoServer : public ChildEchoServer {
public:
    explicit ToolEchoServer(const std::string& tool, std::vector<std::string> args = {}, std::string outputFile = {})
        : ChildEchoServer(withArgs(tool, std::move(args)), std::move(outputFile)) {}

private:
    static std::vector<std::string> withArgs(const std::string& tool, std::vector<std::string> args) {
        std::vector<std::string> all = {tool, "packet", "serve", "0"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
};

// What one client sends: `count` packets with bodies of 0 to `maxBody` bytes
// (different per client), cut into rounds of `perRound` packets.
struct PacketRun {
    Bytes wire;
    std::vector<std::size_t> cuts;  // end offset of each round
};

inline PacketRun packetRun(int client, int count, std::size_t maxBody, int perRound) {
    PacketRun run;
    for (int i = 0; i < count; ++i) {
        Bytes body(maxBody == 0 ? 0 : static_cast<std::size_t>((client * 131 + i * 17) % (maxBody + 1)));
        for (std::size_t k = 0; k < body.size(); ++k) body[k] = static_cast<std::uint8_t>(client + i + k);
        Net::GameDataPacket(static_cast<std::uint32_t>(client), i, i % 100, client, std::move(body)).ToBytes(run.wire);
        if ((i + 1) % perRound == 0 || i + 1 == count) run.cuts.push_back(run.wire.size());
    }
    return run;
}

// One client: sends each round once the echo of the previous one has fully
// arrived; counts rounds whose echo differs and bytes echoed.
inline asio::awaitable<void> echoClient(tcp::socket& s, const PacketRun& run, std::size_t& wrong, std::size_t& done) {
    Bytes back;
    std::size_t at = 0;
    for (const std::size_t cut : run.cuts) {
        const std::size_t n = cut - at;
        back.resize(n);
        auto [wec, w] = co_await asio::async_write(s, asio::buffer(run.wire.data() + at, n), asio::as_tuple(asio::use_awaitable));
        if (wec) break;
        auto [rec, r] = co_await asio::async_read(s, asio::buffer(back.data(), n), asio::as_tuple(asio::use_awaitable));
        if (rec) break;
        if (std::memcmp(back.data(), run.wire.data() + at, n) != 0) ++wrong;
        done += n;
        at = cut;
    }
}

}  // namespace velmo::bench
