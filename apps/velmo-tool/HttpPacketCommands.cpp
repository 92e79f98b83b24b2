// velmo-tool http-packet URL and velmo-tool http-packet serve PORT: exchange
// game data packets over HTTP POST, as client and as a local test server.
#include <CLI/CLI.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "apps/velmo-tool/PacketPrinter.h"
#include "apps/velmo-tool/ToolCommands.h"
#include "apps/velmo-tool/ToolLog.h"
#include "host/web/WebRequest.h"
#include "velmo_lite/Net/GameDataPacket.h"
#include "velmo_stage/Net/HttpPacketServer.h"
#include "velmo_stage/Utils/WebUtils.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Tech::Velmo::Net::Bytes;
using Tech::Velmo::Net::GameDataPacket;
using Tech::Velmo::Stage::HttpPacketServer;
using Tech::Velmo::Stage::Utils::WebUtils;
using Json = nlohmann::ordered_json;
using velmo::tool::PacketFromJsonLine;
using velmo::tool::PrintJsonLine;
using velmo::tool::PrintPacketLine;

// Requests and answers larger than this are refused.
constexpr std::size_t kMaxBody = 64u << 20;

// ---- client ----

int runExchange(const std::string& url, const std::optional<std::string>& extra) {
    std::vector<std::shared_ptr<GameDataPacket>> packets;
    std::string line;
    for (int n = 1; std::getline(std::cin, line); ++n) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string error;
        auto p = PacketFromJsonLine(line, error);
        if (!p) {
            std::fprintf(stderr, "error: line %d: %s\n", n, error.c_str());
            return 2;
        }
        packets.push_back(std::make_shared<GameDataPacket>(std::move(*p)));
    }

    asio::io_context io;
    bool done = false;
    std::optional<Bytes> answer;
    std::exception_ptr failure;
    const std::string body = HttpPacketServer::BuildBody(packets, extra);
    asio::co_spawn(io, WebUtils::Post(url, std::nullopt, body), [&](std::exception_ptr e, std::optional<Bytes> r) {
        done = true;
        failure = e;
        answer = std::move(r);
    });
    // No engine here: this loop is the frame (completions, then the request pump).
    while (!done) {
        io.poll();
        io.restart();
        Tech::Velmo::Host::WebRequest::Pump();
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s\n", e.what());
        }
        return 1;
    }
    if (!answer) {
        std::fprintf(stderr, "error: no answer from %s\n", url.c_str());
        return 1;
    }
    try {
        const auto result = HttpPacketServer::ParseAnswer(
            std::string_view(reinterpret_cast<const char*>(answer->data()), answer->size()));
        for (const auto& p : result.Packets) PrintPacketLine(*p);
        if (result.Extra) PrintJsonLine(Json{{"extra", *result.Extra}});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}

// ---- server ----

// The whole body as one form-encoded text: '+' is a space, %XX a byte.
std::optional<std::string> formDecode(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%') {
            if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) return std::nullopt;
            out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Packets sent as Base64 pieces back to back, each with its own padding.
std::optional<Bytes> decodePieces(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes all;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        auto quantum = HttpPacketServer::FromBase64(text.substr(i, 4));
        if (!quantum) return std::nullopt;
        all.insert(all.end(), quantum->begin(), quantum->end());
    }
    return all;
}

struct ServeOptions {
    int port = 0;
    std::string bind = "127.0.0.1";
    std::optional<std::string> extra;
    std::int64_t maxExchanges = 0;
};

struct Exchange {
    http::status status = http::status::ok;
    std::string body;
};

Exchange answer(const std::string& raw) {
    const auto text = formDecode(raw);
    if (!text) return {http::status::bad_request, "body is not form-encoded"};
    std::string_view packetText = *text;
    std::optional<std::string> extra;
    if (const auto space = packetText.find(' '); space != std::string_view::npos) {
        extra = std::string(packetText.substr(space + 1));
        packetText = packetText.substr(0, space);
    }
    const auto bytes = decodePieces(packetText);
    if (!bytes) return {http::status::bad_request, "packet text is not Base64"};
    Bytes echo;
    std::span<const std::uint8_t> rest(*bytes);
    try {
        for (;;) {
            std::size_t used = 0;
            auto p = GameDataPacket::From(rest, used, static_cast<std::int32_t>(kMaxBody));
            if (!p) break;
            PrintPacketLine(*p);
            p->ToBytes(echo);
            rest = rest.subspan(used);
        }
    } catch (const std::exception& e) {
        return {http::status::bad_request, e.what()};
    }
    if (extra) PrintJsonLine(Json{{"extra", *extra}});
    return {http::status::ok, HttpPacketServer::ToBase64(echo)};
}

asio::awaitable<void> session(tcp::socket socket, const ServeOptions& o, std::int64_t& count,
                              const std::function<void()>& stop) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kMaxBody);
        parser.header_limit(64 * 1024);
        // An idle or stuck client does not hold the server.
        stream.expires_after(std::chrono::seconds(30));
        auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec) {
            if (ec != http::error::end_of_stream && ec != asio::error::operation_aborted && ec != beast::error::timeout)
                std::fprintf(stderr, "error: bad request: %s\n", ec.message().c_str());
            break;
        }
        auto req = parser.release();
        Exchange ex;
        if (req.method() != http::verb::post) {
            ex = {http::status::method_not_allowed, "POST only"};
        } else {
            ex = answer(req.body());
            if (ex.status == http::status::ok && o.extra) ex.body += " " + *o.extra;
        }
        if (ex.status != http::status::ok) std::fprintf(stderr, "error: %s\n", ex.body.c_str());
        http::response<http::string_body> res{ex.status, req.version()};
        res.set(http::field::content_type, "text/plain");
        res.keep_alive(req.keep_alive());
        res.body() = std::move(ex.body);
        res.prepare_payload();
        stream.expires_after(std::chrono::seconds(30));
        auto [wec, wn] = co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
        (void)wn;
        const bool last = o.maxExchanges > 0 && req.method() == http::verb::post && ++count >= o.maxExchanges;
        if (wec || !res.keep_alive() || last) {
            if (last) stop();
            break;
        }
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

int runHttpServe(const ServeOptions& o) {
    if (o.port < 0 || o.port > 65535) {
        std::fprintf(stderr, "error: bad port %d\n", o.port);
        return 2;
    }
    asio::io_context io;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(o.bind, ec);
    if (ec) {
        std::fprintf(stderr, "error: bad address %s\n", o.bind.c_str());
        return 2;
    }
    tcp::acceptor acceptor(io);
    acceptor.open(address.is_v6() ? tcp::v6() : tcp::v4(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind({address, static_cast<unsigned short>(o.port)}, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        std::fprintf(stderr, "error: cannot listen on %s:%d: %s\n", o.bind.c_str(), o.port, ec.message().c_str());
        return 1;
    }
    std::printf("listening %d\n", acceptor.local_endpoint().port());
    std::fflush(stdout);

    std::int64_t count = 0;
    const std::function<void()> stop = [&] {
        acceptor.close();
        io.stop();
    };
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (;;) {
                auto [aec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
                if (aec) co_return;
                asio::co_spawn(io, session(std::move(socket), o, count, stop), asio::detached);
            }
        },
        asio::detached);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& sec, int) {
        if (!sec) stop();
    });
    io.run();
    return 0;
}

void addHttpPacketCommands(CLI::App& app, int& status) {
    auto* cmd = app.add_subcommand("http-packet", "Exchange JSON-line packets with a server over HTTP POST");
    auto url = std::make_shared<std::string>();
    auto extra = std::make_shared<std::optional<std::string>>();
    auto verbose = std::make_shared<bool>(false);
    cmd->add_option("url", *url, "Server address (http or https)");
    cmd->add_option_function<std::string>("--extra", [extra](const std::string& v) { *extra = v; },
                                          "Extra text sent after the packets");
    cmd->add_flag("-v,--verbose", *verbose, "Log debug records to standard error");

    auto serve = std::make_shared<ServeOptions>();
    auto verboseServe = std::make_shared<bool>(false);
    auto* srv = cmd->add_subcommand("serve", "Answer every packet back and print what arrives as JSON lines");
    srv->add_option("port", serve->port, "Port (0: the kernel picks)")->required();
    srv->add_option("--bind", serve->bind, "Address to listen on (0.0.0.0: every address)");
    srv->add_option_function<std::string>("--extra", [serve](const std::string& v) { serve->extra = v; },
                                          "Extra text sent after the answer's packets");
    srv->add_option("--max-exchanges", serve->maxExchanges, "Stop after this many exchanges")
        ->check(CLI::NonNegativeNumber);
    srv->add_flag("-v,--verbose", *verboseServe, "Log debug records to standard error");
    srv->callback([serve, verboseServe, &status] {
        velmo::tool::LogToStderr(*verboseServe);
        status = runHttpServe(*serve);
    });

    cmd->callback([cmd, url, extra, verbose, &status] {
        if (cmd->got_subcommand("serve")) return;
        if (url->empty()) {
            std::fprintf(stderr, "error: http-packet needs a URL (or: http-packet serve PORT)\n");
            status = 2;
            return;
        }
        velmo::tool::LogToStderr(*verbose);
        status = runExchange(*url, *extra);
    });
}

}  // namespace

VELMO_TOOL_COMMAND(addHttpPacketCommands);
