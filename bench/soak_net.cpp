// Load test of the socket servers: many clients, each sending its own packets
// in rounds and checking every echoed byte, against the library server (run
// as a child of this program) and `velmo-tool packet serve`. Prints resident
// memory and open descriptors of the server before, at the peak and after.
//
//   soak_net [--clients N] [--packets N]      (default 1000 x 1000)
//   soak_net --serve-library                  (the library server child)

#include <boost/asio/signal_set.hpp>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/NetEchoPeers.h"
#include "velmo_lite/Logger/EmptyLogger.h"
#include "velmo_lite/Logger/Log.h"

namespace {

using namespace velmo::bench;

struct Usage {
    long rssKiB = 0;
    long fds = 0;
};

Usage usageOf(pid_t pid) {
    Usage u;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) u.rssKiB = std::strtol(line.c_str() + 6, nullptr, 10);
    if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++u.fds;
        ::closedir(d);
    }
    return u;
}

int serveLibrary() {
    Tech::Velmo::Logger::Log::SetAppender(std::make_shared<Tech::Velmo::Logger::EmptyLogger>());
    asio::io_context io;
    OrderedEchoServer server(io.get_executor());
    Net::SocketLimits limits;
    limits.IdleTimeout = std::chrono::seconds(60);
    server.SetLimits(limits);
    server.Startup();
    if (!server.Runing()) return 1;
    std::printf("listening %d\n", server.LocalPort());
    std::fflush(stdout);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) {
        server.Shutdown();
        io.stop();
    });
    io.run();
    return 0;
}

struct Result {
    bool ok = false;
    double seconds = 0;
    std::size_t bytes = 0, wrong = 0, expected = 0;
    Usage before, peak, after;
};

Result soak(ChildEchoServer& server, int clients, int packets) {
    Result r;
    if (server.Port() <= 0) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r.before = usageOf(server.Pid());
    std::atomic<bool> sampling{true};
    std::mutex peakMutex;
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
        for (int i = 0; i < clients; ++i) {
            sockets.emplace_back(io);
            sockets.back().connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(server.Port())});
        }
        for (int i = 0; i < clients; ++i)
            asio::co_spawn(io, echoClient(sockets[static_cast<std::size_t>(i)], runs[static_cast<std::size_t>(i)], r.wrong, r.bytes),
                           asio::detached);
        io.run();
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Let the server see every close.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sampling = false;
    sampler.join();
    r.after = usageOf(server.Pid());
    r.ok = r.wrong == 0 && r.bytes == r.expected;
    return r;
}

void print(const char* name, int clients, int packets, const Result& r) {
    std::printf("%-22s %5d x %-5d %s  %6.2f s  %7.1f MB echoed  RSS MiB %6.1f / %6.1f / %6.1f  fds %5ld / %5ld / %5ld\n",
                name, clients, packets, r.ok ? "byte-exact" : "FAILED    ", r.seconds, r.bytes / 1e6, r.before.rssKiB / 1024.0,
                r.peak.rssKiB / 1024.0, r.after.rssKiB / 1024.0, r.before.fds, r.peak.fds, r.after.fds);
    if (!r.ok) std::printf("  echoed %zu of %zu bytes, %zu rounds differ\n", r.bytes, r.expected, r.wrong);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--serve-library") return serveLibrary();
    int clients = 1000, packets = 1000;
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
        ok = ok && r.ok;
    }
    {
        ToolEchoServer tool(VELMO_TOOL_BIN);
        const Result r = soak(tool, clients, packets);
        print("velmo-tool packet serve", clients, packets, r);
        ok = ok && r.ok;
    }
    return ok ? 0 : 1;
}
