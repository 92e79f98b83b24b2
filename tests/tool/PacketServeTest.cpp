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
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmo_lite/Net/GameDataPacket.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Tech::Velmo::Data::Bytes;
using Tech::Velmo::Net::GameDataPacket;

// `velmo-tool packet serve 0 ARGS` as a child; its printed lines are
// discarded, or with `keepOutput` gathered into `printed` until it exits.
class ServeProcess {
public:
    explicit ServeProcess(std::vector<std::string> args, bool keepOutput = false) {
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
        if (keepOutput) {
            collector = std::thread([this] {
                char buf[65536];
                for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdoutFile)) > 0;) printed.append(buf, n);
            });
            return;
        }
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
        Stop();
        if (drainer > 0) ::waitpid(drainer, nullptr, 0);
        if (collector.joinable()) collector.join();
        if (stdoutFile) std::fclose(stdoutFile);
    }
    // Ends the server as a user would (SIGTERM); its exit status.
    int Stop() {
        if (pid <= 0) return status;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
        pid = -1;
        if (collector.joinable()) collector.join();
        return status;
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
    int status = -1;
    FILE* stdoutFile = nullptr;
    std::string printed;
    std::thread collector;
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

// Many clients at once, some of them resetting their connection right after
// their last packets: every line is printed once, each client's in its order,
// nothing is lost when the server is stopped, and the lines are the packets.
TEST(PacketServe, ManyClientsPrintEveryPacketInOrderThroughResetsAndStop) {
    ServeProcess serve({}, true);
    ASSERT_GT(serve.port, 0);
    constexpr int kClients = 24, kRounds = 12, kPerRound = 9;
    auto body = [](int client, int seq) {
        std::string b(static_cast<std::size_t>((client * 7 + seq * 13) % 90), static_cast<char>('a' + client % 26));
        if (seq % 5 == 0) b += "\"q\\\n";
        return b;
    };
    asio::io_context io;
    std::vector<tcp::socket> peers;
    for (int c = 0; c < kClients; ++c) peers.push_back(serve.Connect(io));
    // Rounds interleave the clients; a round is written in two uneven pieces so
    // that packets straddle receives.
    std::vector<int> echoedUpTo(kClients, 0);
    for (int r = 0; r < kRounds; ++r) {
        for (int c = 0; c < kClients; ++c) {
            Bytes wire;
            for (int k = 0; k < kPerRound; ++k) {
                const int seq = r * kPerRound + k;
                const std::string b = body(c, seq);
                const Bytes p = GameDataPacket(static_cast<std::uint32_t>(c), seq, 5, seq, Bytes(b.begin(), b.end())).ToBytes();
                wire.insert(wire.end(), p.begin(), p.end());
            }
            const std::size_t cut = wire.size() / 3 + static_cast<std::size_t>(c);
            asio::write(peers[c], asio::buffer(wire.data(), cut));
            asio::write(peers[c], asio::buffer(wire.data() + cut, wire.size() - cut));
            // Every third client resets after its last round without reading the echo.
            const bool resets = c % 3 == 0 && r == kRounds - 1;
            if (resets) {
                const linger hard{1, 0};
                ::setsockopt(peers[c].native_handle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                peers[c].close();
                continue;
            }
            Bytes echo(wire.size());
            asio::read(peers[c], asio::buffer(echo));
            ASSERT_TRUE(echo == wire) << "client " << c << " round " << r;
            echoedUpTo[c] = (r + 1) * kPerRound;
        }
    }
    // Stopped while connections are open: what they sent is still printed.
    EXPECT_EQ(serve.Stop(), 0);
    std::map<int, int> next;  // client -> next sequence number expected
    std::istringstream in(serve.printed);
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line);
        const int c = j["sign"].get<int>();
        const int seq = j["info"].get<int>();
        ASSERT_EQ(seq, next[c]) << "client " << c << " out of order: " << line;
        ++next[c];
        EXPECT_EQ(j["time"].get<int>(), seq);
        EXPECT_EQ(j["data_text"].get<std::string>(), body(c, seq)) << line;
    }
    for (int c = 0; c < kClients; ++c) {
        SCOPED_TRACE("client " + std::to_string(c));
        // A reset client may lose its last round in the kernel; never what was echoed.
        EXPECT_GE(next[c], echoedUpTo[c]);
        if (c % 3 != 0) {
            EXPECT_EQ(next[c], kRounds * kPerRound);
        }
    }
}

// A header with an impossible length closes that connection only; what came
// before it was echoed and printed, and other clients go on being served.
TEST(PacketServe, BadHeaderClosesOnlyThatConnection) {
    ServeProcess serve({}, true);
    ASSERT_GT(serve.port, 0);
    asio::io_context io;
    auto bad = serve.Connect(io);
    const Bytes good = GameDataPacket(1, 2, 3, 4, Bytes{'o', 'k'}).ToBytes();
    asio::write(bad, asio::buffer(good));
    Bytes echo(good.size());
    asio::read(bad, asio::buffer(echo));
    EXPECT_EQ(echo, good);
    Bytes hostile(GameDataPacket::HEADER_SIZE, 0);
    hostile[0] = 0x7F;  // a body of about 2 GiB
    asio::write(bad, asio::buffer(hostile));
    boost::system::error_code ec;
    EXPECT_TRUE(readToEnd(bad, ec).empty());
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();

    auto other = serve.Connect(io);
    const Bytes next = GameDataPacket(5, 6, 7, 8, Bytes{}).ToBytes();
    asio::write(other, asio::buffer(next));
    Bytes echo2(next.size());
    asio::read(other, asio::buffer(echo2));
    EXPECT_EQ(echo2, next);
    EXPECT_EQ(serve.Stop(), 0);
    EXPECT_EQ(serve.printed,
              "{\"length\":2,\"sign\":1,\"time\":2,\"code\":3,\"info\":4,\"data_base64\":\"b2s=\",\"data_text\":\"ok\"}\n"
              "{\"length\":0,\"sign\":5,\"time\":6,\"code\":7,\"info\":8,\"data_base64\":\"\",\"data_text\":\"\"}\n");
}

}  // namespace
