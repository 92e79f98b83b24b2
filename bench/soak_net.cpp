// Load test of the socket servers: many clients, each sending its own packets
// in rounds and checking every echoed byte, against the library server (run
// as a child of this program) and `velmo-tool packet serve`. Prints resident
// memory and open descriptors of the server before, at the peak and after.
//
//   soak_net [--clients N] [--packets N]      (default 1000 x 1000)
//   soak_net --serve-library [IDLE_SECONDS]   (the library server child)

#include <boost/asio/signal_set.hpp>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/NetEchoPeers.h"
#include "velmo_lite/Logger/EmptyLogger.h"
#include "velmo_lite/Logger/Log.h"

namespace {

using namespace velmo::bench;

// Both figures stay 0 when the /proc entry cannot be read, for instance because the process has
// already exited.
struct Usage {
    long rssKiB = 0;
    long fds = 0;
};

// Takes one snapshot of a process from /proc. The label "VmRSS:" is 6 characters long, so strtol
// starts right behind it, skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
Usage usageOf(pid_t pid) {
    Usage u;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) u.rssKiB = std::strtol(line.c_str() + 6, nullptr, 10);
    if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        // The fd folder holds one entry per open descriptor, named by its number; the test on the
        // first character leaves out "." and "..".
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++u.fds;
        ::closedir(d);
    }
    return u;
}

int serveLibrary(int idleSeconds) {
    Tech::Velmo::Logger::Log::SetAppender(std::make_shared<Tech::Velmo::Logger::EmptyLogger>());
    asio::io_context io;
    OrderedEchoServer server(io.get_executor());
    Net::SocketLimits limits;
    limits.IdleTimeout = std::chrono::seconds(idleSeconds);
    limits.MaxBufferedBytes = std::size_t{64} << 20;  // as velmo-tool packet serve
    server.SetLimits(limits);
    server.Startup();
    if (!server.Runing()) return 1;
    std::printf("listening %d\n", server.LocalPort());
    // stdout is fully buffered when it is a pipe, so without the flush the line with the port
    // would sit in the buffer while io.run() blocks.
    std::fflush(stdout);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    // Capturing by reference works because server and io live in this frame until io.run()
    // returns. Shutdown comes first, since after io.stop() the loop dispatches no further
    // handlers.
    signals.async_wait([&](const boost::system::error_code&, int) {
        server.Shutdown();
        io.stop();
    });
    io.run();
    return 0;
}

// Shared by both tests, but read differently. In soak(), bytes and expected are echoed and sent
// bytes, and ok means an exact echo; in hostile(), they are taken and offered bytes, and ok means
// the server held its bounds.
struct Result {
    bool ok = false;
    double seconds = 0;
    std::size_t bytes = 0, wrong = 0, expected = 0;
    Usage before, peak, after;
};

// The clients run as coroutines on the calling thread while a second thread samples the server's
// usage. A server without a port returns the default Result, whose ok is false, so it counts as a
// failure.
Result soak(ChildEchoServer& server, int clients, int packets) {
    Result r;
    if (server.Port() <= 0) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r.before = usageOf(server.Pid());
    std::atomic<bool> sampling{true};
    std::mutex peakMutex;
    // Starting the maximum from the first snapshot keeps the peak from ever falling below the
    // "before" figures.
    r.peak = r.before;
    std::thread sampler([&] {
        while (sampling) {
            const Usage u = usageOf(server.Pid());
            {
                std::lock_guard lock(peakMutex);
                r.peak.rssKiB = std::max(r.peak.rssKiB, u.rssKiB);
                r.peak.fds = std::max(r.peak.fds, u.fds);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // The packets are built before the clock starts, so generating them is not part of the
    // measured time.
    std::vector<PacketRun> runs;
    for (int i = 0; i < clients; ++i) {
        runs.push_back(packetRun(i, packets, 200, 100));
        r.expected += runs.back().wire.size();
    }
    const auto start = std::chrono::steady_clock::now();
    {
        asio::io_context io;
        std::vector<tcp::socket> sockets;
        sockets.reserve(static_cast<std::size_t>(clients));
        // All sockets are opened before any coroutine is spawned. The load therefore begins with
        // every client connected, and the vector no longer grows once coroutines hold references
        // to its elements.
        for (int i = 0; i < clients; ++i) {
            sockets.emplace_back(io);
            sockets.back().connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(server.Port())});
        }
        for (int i = 0; i < clients; ++i)
            asio::co_spawn(io, echoClient(sockets[static_cast<std::size_t>(i)], runs[static_cast<std::size_t>(i)], r.wrong, r.bytes),
                           asio::detached);
        // Returns when no work is left, which means that the client coroutines have ended. They
        // all run on this one thread, so their shared tallies r.wrong and r.bytes need no lock.
        io.run();
    }
    // Leaving the block above has closed the sockets, so the time covers connecting, echoing and
    // closing.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Let the server see every close.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sampling = false;
    // The sampler writes r.peak by reference, so it must have ended before r is returned.
    sampler.join();
    r.after = usageOf(server.Pid());
    // Both tests are needed: a client that ended early may have seen no wrong byte, and then only
    // the byte count falls short.
    r.ok = r.wrong == 0 && r.bytes == r.expected;
    return r;
}

// Hostile peers: one client uploads without ever reading, and 20 clients
// each send all but the last KiB of a packet just under the 16 MiB limit and
// then stall. The server must stay bounded, whatever they send.
Result hostile(ChildEchoServer& server) {
    Result r;
    if (server.Port() <= 0) return r;
    r.before = usageOf(server.Pid());
    r.peak = r.before;
    // There is no sampler thread here. Usage is taken on this thread, each time a write would
    // block and once more after the last push.
    const auto sample = [&] {
        const Usage u = usageOf(server.Pid());
        r.peak.rssKiB = std::max(r.peak.rssKiB, u.rssKiB);
        r.peak.fds = std::max(r.peak.fds, u.fds);
    };
    const auto start = std::chrono::steady_clock::now();
    asio::io_context io;
    const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(server.Port()));
    std::vector<tcp::socket> peers;
    // Writes until the connection has taken nothing for a while.
    const auto push = [&](tcp::socket& s, std::span<const std::uint8_t> data) {
        // With a blocking socket, a server that stops reading would hang this program;
        // non-blocking, the full send buffer shows up as would_block instead.
        s.non_blocking(true);
        std::size_t at = 0;
        auto quietSince = std::chrono::steady_clock::now();
        // The 300 ms count from the last accepted write, not from the start, so a slow server that
        // keeps taking data is never cut off. With pauses of 2 ms, a stalled one is polled at most
        // about 150 times.
        while (at < data.size() && std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(300)) {
            boost::system::error_code ec;
            const std::size_t n = s.write_some(asio::buffer(data.data() + at, data.size() - at), ec);
            if (ec == asio::error::would_block) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                sample();
                continue;
            }
            // Other errors, such as a reset by the server, end this peer's upload without failing
            // the test; the rest simply counts as not taken.
            if (ec) break;
            at += n;
            // Counts what the local socket accepted. That includes bytes still in kernel buffers,
            // so it can exceed what the server process has read.
            r.bytes += n;
            quietSince = std::chrono::steady_clock::now();
        }
        // The full size is added even when the push stopped early; the gap between expected and
        // bytes is what the final check looks at.
        r.expected += data.size();
    };
    {
        peers.emplace_back(io);
        peers.back().connect(ep);
        const PacketRun run = packetRun(0, 1 << 20, 200, 1 << 20);  // about 124 MB of packets
        push(peers.back(), run.wire);
    }
    // Serialises a complete packet and then cuts its last 1024 bytes, so the announced length is
    // never reached and the server keeps waiting for the end.
    const Bytes big = [] {
        Bytes b;
        Net::GameDataPacket(0, 0, 1, 0, Bytes(Net::GameDataPacket::DEFAULT_MAX_DATA_SIZE - 1, 'h')).ToBytes(b);
        b.resize(b.size() - 1024);
        return b;
    }();
    // Earlier peers stay open in the vector while later ones push, so the stalled packets add up:
    // 20 times nearly 16 MiB is about 320 MiB offered, well over the 200 MiB ceiling checked
    // below.
    for (int i = 0; i < 20; ++i) {
        peers.emplace_back(io);
        peers.back().connect(ep);
        push(peers.back(), big);
    }
    sample();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peers.clear();
    // Paused connections see their peers leave only at the idle timeout (2 s here).
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    r.after = usageOf(server.Pid());
    // Bounded: the server took far less than was offered.
    r.ok = r.peak.rssKiB < 200 * 1024 && r.bytes < r.expected;
    return r;
}

void printHostile(const char* name, const Result& r) {
    // Memory goes from KiB to MiB by 1024, while traffic is in decimal megabytes: 204800 KiB
    // prints as 200.0, and 5000000 bytes as 5.0.
    std::printf("%-22s hostile  %s  %6.2f s  %7.1f of %7.1f MB taken  RSS MiB %6.1f / %6.1f / %6.1f  fds %5ld / %5ld / %5ld\n",
                name, r.ok ? "bounded   " : "UNBOUNDED ", r.seconds, r.bytes / 1e6, r.expected / 1e6, r.before.rssKiB / 1024.0,
                r.peak.rssKiB / 1024.0, r.after.rssKiB / 1024.0, r.before.fds, r.peak.fds, r.after.fds);
}

void print(const char* name, int clients, int packets, const Result& r) {
    std::printf("%-22s %5d x %-5d %s  %6.2f s  %7.1f MB echoed  RSS MiB %6.1f / %6.1f / %6.1f  fds %5ld / %5ld / %5ld\n",
                name, clients, packets, r.ok ? "byte-exact" : "FAILED    ", r.seconds, r.bytes / 1e6, r.before.rssKiB / 1024.0,
                r.peak.rssKiB / 1024.0, r.after.rssKiB / 1024.0, r.before.fds, r.peak.fds, r.after.fds);
    // Tells a short echo from a wrong one. A server that never gave a port shows 0 of 0 bytes.
    if (!r.ok) std::printf("  echoed %zu of %zu bytes, %zu rounds differ\n", r.bytes, r.expected, r.wrong);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before option parsing, because this program starts itself with this flag to get
    // the server child. Without a number the idle limit is 60 seconds.
    if (argc > 1 && std::string(argv[1]) == "--serve-library") return serveLibrary(argc > 2 ? std::atoi(argv[2]) : 60);
    int clients = 1000, packets = 1000;
    // Options are read in pairs, so a last option without a value is ignored, as is an unknown
    // pair. A value that is not a number becomes 0 in atoi and is rejected below.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--clients") clients = std::atoi(argv[i + 1]);
        else if (a == "--packets") packets = std::atoi(argv[i + 1]);
    }
    if (clients <= 0 || packets <= 0) {
        std::fprintf(stderr, "usage: soak_net [--clients N] [--packets N]\n");
        return 2;
    }
    // Clients and servers each need a descriptor per connection.
    rlimit lim{};
    // Raises the soft limit to the hard one, which needs no privilege. It must happen before the
    // servers start, because child processes inherit the limit.
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    std::printf("server                 clients x packets          time     echoed          RSS before/peak/after           fds before/peak/after\n");
    bool ok = true;
    {
        ChildEchoServer library({"/proc/self/exe", "--serve-library"});
        const Result r = soak(library, clients, packets);
        print("library server", clients, packets, r);
        // A separate child with a 2 s idle limit, since hostile() waits only 3.5 s for the stalled
        // connections to be dropped before its last snapshot.
        ChildEchoServer quick({"/proc/self/exe", "--serve-library", "2"});
        const Result h = hostile(quick);
        printHostile("library server", h);
        ok = ok && r.ok && h.ok;
    }
    {
        ToolEchoServer tool(VELMO_TOOL_BIN);
        const Result r = soak(tool, clients, packets);
        print("velmo-tool packet serve", clients, packets, r);
        ToolEchoServer quick(VELMO_TOOL_BIN, {"--idle-timeout", "2"});
        const Result h = hostile(quick);
        printHostile("velmo-tool packet serve", h);
        ok = ok && r.ok && h.ok;
    }
    // A failed test does not stop the later ones; it only turns the exit code into 1.
    return ok ? 0 : 1;
}
