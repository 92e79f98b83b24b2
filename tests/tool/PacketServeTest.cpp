// velmo-tool packet serve against a raw loopback peer: half-closed clients,
// idle clients, and byte-exact echoes.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "velmo_lite/Net/GameDataPacket.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Tech::Velmo::Data::Bytes;
using Tech::Velmo::Net::GameDataPacket;

// `velmo-tool packet serve 0 ARGS` as a child; its printed lines are discarded.
class ServeProcess {
public:
    explicit ServeProcess(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<std::string> all = {VELMO_TOOL_PATH, "packet", "serve", "0"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(VELMO_TOOL_PATH, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        stdoutFile = ::fdopen(out[0], "r");
        char line[128] = {};
        if (stdoutFile && std::fgets(line, sizeof line, stdoutFile) && std::string(line).rfind("listening ", 0) == 0)
            port = std::stoi(std::string(line).substr(10));
        // Keep reading its output so it never blocks on a full pipe.
        drainer = ::fork();
        if (drainer == 0) {
            char buf[65536];
            while (std::fread(buf, 1, sizeof buf, stdoutFile) > 0) {
            }
            ::_exit(0);
        }
    }
    ~ServeProcess() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (drainer > 0) ::waitpid(drainer, nullptr, 0);
        if (stdoutFile) std::fclose(stdoutFile);
    }
    tcp::socket Connect(asio::io_context& io) const {
        tcp::socket s(io);
        s.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
        timeval tv{10, 0};
        ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return s;
    }
    pid_t pid = -1;
    pid_t drainer = -1;
    int port = 0;
    FILE* stdoutFile = nullptr;
};

// Everything the peer receives until end of file (or an error, or 10 s of silence).
Bytes readToEnd(tcp::socket& s, boost::system::error_code& ec) {
    Bytes got;
    std::uint8_t buf[65536];
    for (;;) {
        const std::size_t n = s.read_some(asio::buffer(buf), ec);
        if (ec) return got;
        got.insert(got.end(), buf, buf + n);
    }
}

TEST(PacketServe, HalfClosedClientGetsEveryEchoByteExact) {
    ServeProcess serve({});
    ASSERT_GT(serve.port, 0);
    Bytes wire;
    for (int i = 0; i < 3000; ++i) {
        Bytes body(static_cast<std::size_t>(i * 37 % 700));
        for (std::size_t k = 0; k < body.size(); ++k) body[k] = static_cast<std::uint8_t>(k + i);
        const Bytes p = GameDataPacket(static_cast<std::uint32_t>(i), i, i % 97, -i, std::move(body)).ToBytes();
        wire.insert(wire.end(), p.begin(), p.end());
    }
    asio::io_context io;
    auto peer = serve.Connect(io);
    // Send everything, then end the sending side only, before reading a byte.
    asio::write(peer, asio::buffer(wire));
    peer.shutdown(tcp::socket::shutdown_send);
    boost::system::error_code ec;
    const Bytes back = readToEnd(peer, ec);
    EXPECT_EQ(ec, asio::error::eof);
    ASSERT_EQ(back.size(), wire.size());
    EXPECT_TRUE(back == wire);
}

TEST(PacketServe, IdleClientIsClosedAfterTheTimeout) {
    ServeProcess serve({"--idle-timeout", "0.2"});
    ASSERT_GT(serve.port, 0);
    asio::io_context io;
    auto silent = serve.Connect(io);
    const auto start = std::chrono::steady_clock::now();
    boost::system::error_code ec;
    readToEnd(silent, ec);
    EXPECT_EQ(ec, asio::error::eof);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // A client that talks is echoed and not cut off.
    auto chatty = serve.Connect(io);
    const Bytes p = GameDataPacket(0, 0, 7, 0, Bytes{'h', 'i'}).ToBytes();
    for (int i = 0; i < 5; ++i) {
        asio::write(chatty, asio::buffer(p));
        Bytes echo(p.size());
        asio::read(chatty, asio::buffer(echo));
        EXPECT_EQ(echo, p);
        ::usleep(100 * 1000);
    }
}

}  // namespace
