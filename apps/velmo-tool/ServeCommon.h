#pragma once
// What the tool's two servers (`packet serve`, `http-packet serve`) share: the
// options that bound their connections, how they start listening and say so,
// and how they let the closes settle before the context goes.

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "velmo_lite/Net/NetContext.h"
#include "velmo_lite/Net/SocketLimits.h"

namespace velmo::tool {

struct ServerLimits {
    double idleTimeout;       // seconds; 0: never
    std::size_t maxBuffered;  // over all connections
    std::size_t maxQueue = Tech::Velmo::Net::SocketLimits{}.MaxSendQueue;

    Tech::Velmo::Net::SocketLimits ToSocketLimits() const {
        Tech::Velmo::Net::SocketLimits limits;
        limits.IdleTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(idleTimeout * 1000));
        limits.MaxBufferedBytes = maxBuffered;
        limits.MaxSendQueue = maxQueue;
        return limits;
    }
};

inline void AddServerLimitOptions(CLI::App* cmd, ServerLimits& limits) {
    cmd->add_option("--idle-timeout", limits.idleTimeout, "Close a connection silent for this many seconds (0: never)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    cmd->add_option("--max-buffered", limits.maxBuffered, "Bytes all connections may hold before reading pauses")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cmd->add_option("--max-queue", limits.maxQueue, "Unsent bytes of one connection before its reading pauses")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
}

// Applies the limits and starts the server; prints "listening PORT" (what
// scripts wait for) or the error. False when it does not listen.
template <class Server>
bool StartListening(Server& server, const ServerLimits& limits, const std::string& bind, int port) {
    server.SetLimits(limits.ToSocketLimits());
    server.Startup();
    if (!server.Runing()) {
        std::fprintf(stderr, "error: cannot listen on %s:%d\n", bind.c_str(), port);
        Tech::Velmo::Net::NetContext::Set(nullptr);
        return false;
    }
    std::printf("listening %d\n", server.LocalPort());
    return true;
}

// After Shutdown: lets the closes settle before the context goes.
inline void SettleAndRelease(boost::asio::io_context& io) {
    io.restart();
    io.run_for(std::chrono::milliseconds(50));
    Tech::Velmo::Net::NetContext::Set(nullptr);
}

}  // namespace velmo::tool
