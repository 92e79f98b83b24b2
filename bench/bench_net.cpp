// Packet stream reading, digests and loopback ping-pong, each beside the
// nearest limit or peer: memcpy for the stream reader, zlib's crc32 (loaded
// at run time) and a read-only pass for the digests, and a minimal raw Asio
// ping-pong for the packet client and server; echo with ten clients against a
// raw Asio echo server, for the library server and `velmo-tool packet serve`.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
#include <numeric>

#include "bench/NetEchoPeers.h"
#include "velmo_lite/Data/ByteBuffer.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Logger/EmptyLogger.h"
#include "velmo_lite/Net/GameDataPacket.h"
#include "velmo_lite/Net/GamePacketClient.h"
#include "velmo_lite/Net/GameSocketServer.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_lite/Utils/DataUtils.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace Tech::Velmo;
using Data::Bytes;

// Full size of one packet on the wire, header included, so bodies are built as kPacket minus
// HEADER_SIZE, which is 40 bytes.
constexpr std::size_t kPacket = 64;
// A whole multiple of kPacket: 65536 / 64 gives 1024 packets, so the stream ends exactly on a
// packet boundary.
constexpr std::size_t kStream = 64 * 1024;

Bytes packetStream() {
    Bytes out;
    // One packet is built once and serialized again and again. ToBytes(out) appends, which is what
    // makes the loop below reach kStream and stop.
    const Net::GameDataPacket p(0, 0, 1, 0, Bytes(kPacket - Net::GameDataPacket::HEADER_SIZE, 'x'));
    while (out.size() < kStream) p.ToBytes(out);
    return out;
}

// The stream arrives in receives of 1024 bytes, as a connection delivers it.
void BM_FromDrain64(benchmark::State& state) {
    const Bytes stream = packetStream();
    std::int64_t packets = 0;
    for (auto _ : state) {
        // A fresh buffer for each pass, so its growth is part of the measured cost and no pass
        // inherits bytes from the one before.
        Data::ByteBuffer buffer;
        for (std::size_t at = 0; at < stream.size(); at += 1024) {
            buffer.Write(std::span<const std::uint8_t>(stream.data() + at, std::min<std::size_t>(1024, stream.size() - at)));
            // From takes whole packets off the front and yields null once too little is left,
            // which ends the inner loop until the next receive. A 1024-byte receive holds 16
            // packets of 64 bytes, so here no packet straddles two receives.
            while (auto p = Net::GameDataPacket::From(&buffer, true)) {
                benchmark::DoNotOptimize(p);
                ++packets;
            }
        }
    }
    // Counted rather than computed, so the rate reflects packets that were really parsed: 1024 per
    // pass when the whole stream is read.
    state.SetItemsProcessed(packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_FromDrain64);

// Copies in the same 1024-byte steps as BM_FromDrain64, so the two differ in parsing and buffering
// and not in chunk size.
void BM_MemcpyStream(benchmark::State& state) {
    const Bytes stream = packetStream();
    Bytes out(stream.size());
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += 1024)
            std::memcpy(out.data() + at, stream.data() + at, std::min<std::size_t>(1024, stream.size() - at));
        // Nothing reads the copied bytes, so without this barrier the compiler could drop the
        // copies.
        benchmark::ClobberMemory();
    }
    // No packets exist here; the item count is the number that would fit, 65536 / 64 = 1024 per
    // pass, to put both rates on one scale.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (stream.size() / kPacket)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_MemcpyStream);

// One MiB shared by all the digest benchmarks. iota counts in int and each store keeps the low 8
// bits, so the pattern wraps: byte 255 is 255, byte 256 is 0 again.
Bytes bigData() {
    Bytes d(1 << 20);
    std::iota(d.begin(), d.end(), 0);
    return d;
}

void BM_Crc32(benchmark::State& state) {
    const Bytes d = bigData();
    for (auto _ : state) benchmark::DoNotOptimize(Utils::DataUtils::Crc32(d));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_Crc32);

using ZlibCrc = unsigned long (*)(unsigned long, const unsigned char*, unsigned);

// Looks the function up at run time, so the benchmark links without zlib. A missing library or
// symbol both leave fn null and report a skipped benchmark instead of a crash.
void BM_ZlibCrc32(benchmark::State& state) {
    void* lib = ::dlopen("libz.so.1", RTLD_NOW);
    auto fn = lib ? reinterpret_cast<ZlibCrc>(::dlsym(lib, "crc32")) : nullptr;
    if (!fn) {
        state.SkipWithError("libz.so.1 not found");
        return;
    }
    const Bytes d = bigData();
    // zlib takes the running checksum first, and 0 starts a new one. The length parameter is a
    // plain unsigned, which 1 MiB fits easily.
    for (auto _ : state) benchmark::DoNotOptimize(fn(0, d.data(), static_cast<unsigned>(d.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_ZlibCrc32);

void BM_Sha256(benchmark::State& state) {
    const Bytes d = bigData();
    for (auto _ : state) benchmark::DoNotOptimize(Utils::DataUtils::Sha256(std::span<const std::uint8_t>(d)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_Sha256);

// The platform limit for a single pass over the bytes: a word-wise XOR fold.
void BM_ReadPass(benchmark::State& state) {
    const Bytes d = bigData();
    for (auto _ : state) {
        std::uint64_t acc = 0;
        // The bound i + 8 <= size keeps each 8-byte load inside the data. 1048576 is divisible by
        // 8, so 131072 words cover it with no tail left over.
        for (std::size_t i = 0; i + 8 <= d.size(); i += 8) {
            std::uint64_t w;
            // memcpy reads the word without breaking alignment or aliasing rules, and compilers
            // turn it into a single load.
            std::memcpy(&w, d.data() + i, 8);
            acc ^= w;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_ReadPass);

// ---- loopback ping-pong of 64-byte packets ----

class EchoSession : public Net::GameSocketServerSession {
public:
    using GameSocketServerSession::GameSocketServerSession;
    // TCP keeps no packet boundaries, so received bytes are gathered first and each complete
    // packet is then echoed by its own detached send. Send runs as a coroutine on this session,
    // which is why a shared pointer to the session is handed over with it.
    void OnData(Bytes data) override {
        buffer.Write(data);
        while (auto p = Net::GameDataPacket::From(&buffer, true)) {
            auto self = shared_from_this();
            Net::NetContext::StartDetached(Socket()->get_executor(), Send(p->ToBytes()), "echo", self);
        }
    }

private:
    // Must be a member: the front part of a packet cut by a receive waits here for the next
    // OnData.
    Data::ByteBuffer buffer;
};

class EchoServer : public Net::GameSocketServer {
public:
    // Port 0 lets the system choose a free port, so runs cannot collide; the client asks
    // LocalPort() for it after Startup().
    EchoServer() : GameSocketServer(0, "127.0.0.1") {}

protected:
    std::shared_ptr<Net::GameSocketConn> onAccept(Net::SocketPtr s, Net::ConnCloseHandler c) override {
        auto session = std::make_shared<EchoSession>(std::move(c));
        Net::NetContext::StartDetached(executor, session->Start(std::move(s)), "session", session);
        return session;
    }
};

class CountingClient : public Net::GamePacketClient {
public:
    using GamePacketClient::GamePacketClient;
    void OnPacket(std::shared_ptr<Net::GameDataPacket>) override { ++received; }
    // A plain integer is enough, because OnPacket runs inside io.run_one() on the same thread that
    // compares the count.
    std::int64_t received = 0;
};

// Client and server share one io_context driven by this thread, so a round trip contains no thread
// switch. The context has to be set before the server is built, and the inner scope destroys
// server and client before it is cleared.
void BM_PingPongPacketClient(benchmark::State& state) {
    Logger::Log::SetAppender(std::make_shared<Logger::EmptyLogger>());
    asio::io_context io;
    Net::NetContext::Set(&io);
    {
        EchoServer server;
        server.Startup();
        auto client = std::make_shared<CountingClient>("127.0.0.1", server.LocalPort());
        Net::NetContext::StartDetached(io.get_executor(), client->Connect(), "connect", client);
        while (!client->Connected()) io.run_one();
        const Bytes body(kPacket - Net::GameDataPacket::HEADER_SIZE, 'p');
        for (auto _ : state) {
            // Taken before the send, so the wait below ends on this packet's echo. One packet is
            // in flight at a time, which makes an item one full round trip.
            const auto before = client->received;
            Net::NetContext::StartDetached(io.get_executor(), client->SendPacket(1, body), "send", client);
            while (client->received == before) io.run_one();
        }
        client->Disconnect();
        server.Shutdown();
        // Gives the handlers woken by the disconnect and shutdown a bounded time to run while
        // their objects still exist.
        io.run_for(std::chrono::milliseconds(20));
    }
    // io is a local, so the global pointer to it must not outlive this function.
    Net::NetContext::Set(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingPongPacketClient)->UseRealTime();

void BM_PingPongRawAsio(benchmark::State& state) {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    tcp::socket client(io);
    // A blocking connect before accept works on one thread, because the listening socket's backlog
    // completes the handshake.
    client.connect(acceptor.local_endpoint());
    tcp::socket server = acceptor.accept();
    // Turns off Nagle's algorithm on both ends, so small packets are not held back waiting for an
    // acknowledgement.
    client.set_option(tcp::no_delay(true));
    server.set_option(tcp::no_delay(true));
    std::int64_t received = 0;
    bool stop = false;
    // Echo side: read what comes, write it back.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            std::array<std::uint8_t, 1024> buf;
            while (!stop) {
                // as_tuple returns the error as a value instead of throwing, so closing the socket
                // ends the coroutine through the ec check.
                auto [ec, n] = co_await server.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
                if (ec) co_return;
                co_await asio::async_write(server, asio::buffer(buf.data(), n), asio::as_tuple(asio::use_awaitable));
            }
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            std::array<std::uint8_t, 1024> buf;
            // Bytes received but not yet counted as a packet. A read of 100 bytes counts one
            // packet and leaves 36; 28 more complete the second.
            std::size_t have = 0;
            while (!stop) {
                auto [ec, n] = co_await client.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
                if (ec) co_return;
                have += n;
                while (have >= kPacket) {
                    have -= kPacket;
                    ++received;
                }
            }
        },
        asio::detached);
    const Bytes packet(kPacket, 'p');
    for (auto _ : state) {
        const auto before = received;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                co_await asio::async_write(client, asio::buffer(packet), asio::as_tuple(asio::use_awaitable));
            },
            asio::detached);
        while (received == before) io.run_one();
    }
    stop = true;
    // Closing cancels both pending reads. The short run afterwards lets the coroutines return
    // while the locals they hold by reference are still alive.
    client.close();
    server.close();
    io.run_for(std::chrono::milliseconds(10));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingPongRawAsio)->UseRealTime();

// ---- echo with 10 clients: raw Asio, the library server, `packet serve` ----
// Each iteration every client sends 16 packets of 64 bytes at once and waits
// for their echo; the three servers do the same work on the same loopback.

template <class Server>
void echoTenClients(benchmark::State& state, Server& server) {
    constexpr int kClients = 10;
    constexpr int kBatch = 16;
    asio::io_context io;
    std::vector<tcp::socket> clients;
    for (int i = 0; i < kClients; ++i) {
        // Growth of the vector may move earlier sockets, which is fine here because no operation
        // is pending on them yet.
        clients.emplace_back(io);
        clients.back().connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(server.Port())});
        clients.back().set_option(tcp::no_delay(true));
    }
    std::vector<velmo::bench::PacketRun> runs;
    for (int i = 0; i < kClients; ++i) {
        // Fixed 64-byte packets: the header plus 40 bytes of body.
        runs.emplace_back();
        // The client's index goes into the header, so the ten streams differ from one another.
        const Net::GameDataPacket p(0, 0, i, 0, Bytes(kPacket - Net::GameDataPacket::HEADER_SIZE, 'e'));
        for (int k = 0; k < kBatch; ++k) p.ToBytes(runs.back().wire);
        // A single cut at the end of the wire data, 16 * 64 = 1024 bytes, keeps the batch in one
        // piece.
        runs.back().cuts.push_back(runs.back().wire.size());
    }
    std::size_t wrong = 0, done = 0;
    // A server in a process of its own also reports its CPU time per packet,
    // the fairer comparison: wall time moves with where the scheduler puts threads.
    double cpuBefore = 0;
    if constexpr (requires { server.Pid(); }) cpuBefore = velmo::bench::processCpuSeconds(server.Pid());
    for (auto _ : state) {
        for (int i = 0; i < kClients; ++i)
            asio::co_spawn(io, velmo::bench::echoClient(clients[i], runs[i], wrong, done), asio::detached);
        // run() leaves the context stopped once it is out of work; without restart() the next
        // run() would return at once with the clients still queued.
        io.restart();
        io.run();
    }
    if (wrong) state.SkipWithError("echo differs");
    // 10 clients times 16 packets make 160 per iteration.
    const auto packets = state.iterations() * kClients * kBatch;
    if constexpr (requires { server.Pid(); }) {
        const double cpu = velmo::bench::processCpuSeconds(server.Pid()) - cpuBefore;
        // For example, 0.0016 CPU seconds over 1000 iterations, or 160000 packets, gives 10 ns per
        // packet.
        if (packets > 0) state.counters["server_cpu_ns_per_packet"] = cpu * 1e9 / static_cast<double>(packets);
    }
    state.SetItemsProcessed(packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(done));
}

void BM_Echo10RawAsio(benchmark::State& state) {
    velmo::bench::RawEchoServer server;
    echoTenClients(state, server);
}
BENCHMARK(BM_Echo10RawAsio)->UseRealTime();

// The same raw server in a process of its own, as packet serve runs.
void BM_Echo10RawAsioProcess(benchmark::State& state) {
    // Starts this same executable again; the argument sends it into the server branch of main.
    velmo::bench::ChildEchoServer server({"/proc/self/exe", "--serve-raw-echo"});
    echoTenClients(state, server);
}
BENCHMARK(BM_Echo10RawAsioProcess)->UseRealTime();

void BM_Echo10LibraryServer(benchmark::State& state) {
    Logger::Log::SetAppender(std::make_shared<Logger::EmptyLogger>());
    velmo::bench::LibraryEchoServer server;
    echoTenClients(state, server);
}
BENCHMARK(BM_Echo10LibraryServer)->UseRealTime();

void BM_Echo10PacketServe(benchmark::State& state) {
    velmo::bench::ToolEchoServer server(VELMO_TOOL_BIN);
    if (server.Port() <= 0) {
        state.SkipWithError("velmo-tool packet serve did not start");
        return;
    }
    echoTenClients(state, server);
}
BENCHMARK(BM_Echo10PacketServe)->UseRealTime();

// Its printed lines going to a file (`packet serve 0 > packets.jsonl`) rather
// than to a reader on a pipe.
void BM_Echo10PacketServeToFile(benchmark::State& state) {
    // The process id in the name keeps runs at the same time from writing to one file.
    velmo::bench::ToolEchoServer server(VELMO_TOOL_BIN, {}, "/tmp/velmo_bench_serve_" + std::to_string(::getpid()) + ".jsonl");
    if (server.Port() <= 0) {
        state.SkipWithError("velmo-tool packet serve did not start");
        return;
    }
    echoTenClients(state, server);
}
BENCHMARK(BM_Echo10PacketServeToFile)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Checked before benchmark::Initialize, so the child process never parses benchmark flags or
    // runs a benchmark.
    if (argc > 1 && std::string(argv[1]) == "--serve-raw-echo") {
        velmo::bench::RawEchoServer server;
        std::printf("listening %d\n", server.Port());
        // stdout is fully buffered when it is a pipe, and pause() would otherwise leave the line
        // with the port unsent.
        std::fflush(stdout);
        ::pause();  // until the benchmark ends it
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
