// velmo-tool http-packet URL and velmo-tool http-packet serve PORT: exchange
// game data packets over HTTP POST, as client and as a local test server.
#include <CLI/CLI.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "apps/velmo-tool/PacketPrinter.h"
#include "apps/velmo-tool/ServeCommon.h"
#include "apps/velmo-tool/ToolCommands.h"
#include "apps/velmo-tool/ToolLog.h"
#include "host/web/WebRequest.h"
#include "velmo_lite/Net/GameDataPacket.h"
#include "velmo_lite/Net/GameSocketServer.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_lite/Net/SocketLimits.h"
#include "velmo_lite/Utils/DataUtils.h"
#include "velmo_stage/Net/HttpPacketServer.h"
#include "velmo_stage/Utils/WebUtils.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Tech::Velmo::Net::Bytes;
using Tech::Velmo::Net::ConnCloseHandler;
using Tech::Velmo::Net::GameDataPacket;
using Tech::Velmo::Net::GameSocketConn;
using Tech::Velmo::Net::GameSocketServer;
using Tech::Velmo::Net::GameSocketServerSession;
using Tech::Velmo::Net::NetContext;
using Tech::Velmo::Net::SocketBudget;
using Tech::Velmo::Net::SocketPtr;
using Tech::Velmo::Stage::HttpPacketServer;
using Tech::Velmo::Stage::Utils::WebUtils;
using Json = nlohmann::ordered_json;
using velmo::tool::PacketFromJsonLine;
using velmo::tool::PrintJsonLine;
using velmo::tool::PrintPacketLine;

// Requests and answers larger than this are refused.
constexpr std::size_t kMaxBody = 64u << 20;

// ---- client ----

struct ExchangeOptions {
    std::string url;
    std::optional<std::string> extra;
    // Seconds; 0: no limit.
    double connectTimeout = 10;
    double stallTimeout = 30;
    double maxTime = 300;
};

long toMs(double seconds) { return static_cast<long>(seconds * 1000); }

int runExchange(const ExchangeOptions& o) {
    const std::string& url = o.url;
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
    const std::string body = HttpPacketServer::BuildBody(packets, o.extra);
    // Each attempt ends when it cannot connect or nothing moves for a while;
    // the whole exchange (all its attempts) ends at the deadline.
    Tech::Velmo::Host::WebRequest::SetDefaultConnectTimeout(toMs(o.connectTimeout));
    Tech::Velmo::Host::WebRequest::SetDefaultStallTimeout(toMs(o.stallTimeout));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(toMs(o.maxTime));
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
        if (done) break;
        if (o.maxTime > 0 && std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "error: no answer from %s within %g s (--max-time)\n", url.c_str(), o.maxTime);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

// Decodes a form-encoded text in place ('+' is a space, %XX a byte): the
// result is never longer, and a 64 MiB body is not copied.
bool formDecode(std::string& s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::size_t o = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            s[o++] = ' ';
        } else if (s[i] == '%') {
            if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) return false;
            s[o++] = static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            s[o++] = s[i];
        }
    }
    s.resize(o);
    return true;
}

// Packets sent as Base64 pieces back to back, each with its own padding: a
// run of pieces up to the next padded quantum is one strict Base64 text.
std::optional<Bytes> decodePieces(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes all;
    all.reserve(text.size() / 4 * 3);
    while (!text.empty()) {
        const std::size_t pad = text.find('=');
        const std::size_t end = pad == std::string_view::npos ? text.size() : (pad / 4 + 1) * 4;
        auto run = HttpPacketServer::FromBase64(text.substr(0, end));
        if (!run) return std::nullopt;
        all.insert(all.end(), run->begin(), run->end());
        text.remove_prefix(end);
    }
    return all;
}

struct HttpServeOptions {
    int port = 0;
    std::string bind = "127.0.0.1";
    std::optional<std::string> extra;
    std::int64_t maxExchanges = 0;
    // Four bodies of the largest size may be held at once.
    velmo::tool::ServerLimits limits{30, std::size_t{256} << 20};
};

struct Exchange {
    http::status status = http::status::ok;
    std::string body;
    // The JSON lines of what arrived, printed once the exchange is answered.
    std::string lines;
};

// Answers one POST body: every packet back in one Base64 text. Nothing is
// printed for a request that is refused. Each copy of a large body is
// released as soon as the next form exists, so one exchange holds about
// twice its body at most.
Exchange answer(std::string raw) {
    if (!formDecode(raw)) return {http::status::bad_request, "body is not form-encoded", {}};
    std::optional<std::string> extra;
    if (const auto space = raw.find(' '); space != std::string::npos) {
        extra = raw.substr(space + 1);
        raw.resize(space);
    }
    if (extra && !Tech::Velmo::Utils::DataUtils::IsValidUtf8(
                     std::span(reinterpret_cast<const std::uint8_t*>(extra->data()), extra->size())))
        return {http::status::bad_request, "extra text is not UTF-8", {}};
    auto bytes = decodePieces(raw);
    std::string().swap(raw);
    if (!bytes) return {http::status::bad_request, "packet text is not Base64", {}};
    std::string lines;
    std::span<const std::uint8_t> rest(*bytes);
    try {
        for (;;) {
            std::size_t used = 0;
            auto p = GameDataPacket::From(rest, used, static_cast<std::int32_t>(kMaxBody));
            if (!p) break;
            velmo::tool::AppendPacketLine(lines, *p);
            rest = rest.subspan(used);
        }
    } catch (const std::exception& e) {
        return {http::status::bad_request, e.what(), {}};
    }
    if (extra) lines += Json{{"extra", *extra}}.dump() + "\n";
    // The echo is the whole packets as they came, a partial last one left out.
    const std::span<const std::uint8_t> echo(bytes->data(), bytes->size() - rest.size());
    return {http::status::ok, HttpPacketServer::ToBase64(echo), std::move(lines)};
}

// A request body that grows as its bytes arrive: a claimed length reserves
// nothing (the parser's body limit refuses one that is too large).
struct GrowingBody {
    using value_type = std::string;
    static std::uint64_t size(const value_type& body) { return body.size(); }
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& b) : body(b) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
            const std::size_t n = asio::buffer_size(buffers);
            const std::size_t at = body.size();
            body.resize(at + n);
            asio::buffer_copy(asio::buffer(body.data() + at, n), buffers);
            ec = {};
            return n;
        }
        void finish(beast::error_code& ec) { ec = {}; }

    private:
        value_type& body;
    };
};

using RequestParser = http::request_parser<GrowingBody>;

// What the server tells its sessions and learns from them.
struct ServeState {
    const HttpServeOptions& options;
    std::int64_t exchanges = 0;
    // Sessions reading a body that is counted whole before it arrives.
    int admittedBodies = 0;
    bool outputFailed = false;
    std::function<void()> stop;
};

// One HTTP/1.1 connection of `http-packet serve`. Requests are parsed as
// their bytes arrive and answered in order; the bytes of a request not yet
// complete and of answers not yet sent count against the server's budget,
// so reading pauses while the server holds too much, as for `packet serve`.
class HttpEchoSession : public GameSocketServerSession {
public:
    HttpEchoSession(ConnCloseHandler onClose, ServeState& state)
        : GameSocketServerSession(std::move(onClose)), state(state) {}

    void OnData(Bytes data) override {
        if (closing) return;
        input.insert(input.end(), data.begin(), data.end());
        std::size_t at = 0;
        while (!closing) {
            if (!parser) {
                if (at == input.size()) break;
                parser.emplace();
                parser->header_limit(64 * 1024);
                parser->body_limit(kMaxBody);
                parser->eager(true);
            }
            beast::error_code ec;
            const std::size_t used = parser->put(asio::buffer(input.data() + at, input.size() - at), ec);
            at += used;
            if (parser->is_header_done() && !claimed) claimed = parser->content_length().value_or(0);
            if (ec == http::error::need_more) break;
            if (ec) {
                const bool tooLarge = ec == http::error::body_limit;
                std::fprintf(stderr, "error: bad request: %s\n", ec.message().c_str());
                claimed.reset();
                admit(false);
                reply(tooLarge ? http::status::payload_too_large : http::status::bad_request, 11,
                      tooLarge ? "body larger than " + std::to_string(kMaxBody >> 20) + " MiB" : ec.message(), false,
                      false);
                break;
            }
            if (!parser->is_done()) {
                if (used == 0) break;
                continue;
            }
            auto req = parser->release();
            parser.reset();
            claimed.reset();
            admit(false);
            handle(std::move(req));
        }
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(at));
        if (closing) input.clear();
        if (input.capacity() > 4 * kReceiveKeep && input.size() < kReceiveKeep) Bytes(input).swap(input);
    }

protected:
    std::size_t QueuedSendBytes() const override { return pendingBytes; }
    std::size_t HeldReceiveBytes() const override {
        const std::size_t body = parser ? parser->get().body().capacity() : 0;
        return input.capacity() + (admitted && claimed ? std::max<std::size_t>(*claimed, body) : body);
    }
    // A body of known length is counted whole once admitted, and then read to
    // its end: bodies in progress always finish, so the cap cannot stall them all.
    bool readsCounted() const override { return admitted; }
    bool waitsForRoom() override {
        if (!claimed || *claimed == 0 || admitted) return false;
        const SocketBudget* budget = Budget();
        if (!budget) return false;
        const std::size_t cap = budget->Limits().MaxBufferedBytes;
        const std::size_t others = budget->Held() - AccountedBytes();
        // A body larger than the room left still goes when no other body is
        // in progress and the rest is under the cap: any body under the size
        // limit is served in the end, one at a time.
        if (others + *claimed > cap && (state.admittedBodies > 0 || others > cap)) return true;
        admit(true);
        account();
        return false;
    }

    void OnEnd() override {
        admit(false);
        GameSocketServerSession::OnEnd();
    }

private:
    static constexpr std::size_t kReceiveKeep = 64 * 1024;

    struct Answer {
        Bytes bytes;
        bool exchange = false;  // a POST: counts against --max-exchanges
        bool last = false;      // close the connection once it is out
    };

    void handle(http::request<GrowingBody> req) {
        const unsigned version = req.version();
        const bool keepAlive = req.keep_alive();
        if (req.method() != http::verb::post) {
            std::fprintf(stderr, "error: POST only\n");
            reply(http::status::method_not_allowed, version, "POST only", keepAlive, false);
            return;
        }
        Exchange ex;
        try {
            ex = answer(std::move(req.body()));
        } catch (const std::exception& e) {
            ex = {http::status::internal_server_error, e.what(), {}};
        }
        if (ex.status != http::status::ok) {
            std::fprintf(stderr, "error: %s\n", ex.body.c_str());
        } else {
            if (state.options.extra) ex.body += " " + *state.options.extra;
            print(ex.lines);
            if (state.outputFailed) return;
        }
        reply(ex.status, version, std::move(ex.body), keepAlive, true);
    }

    void print(const std::string& lines) {
        if (lines.empty() || state.outputFailed) return;
        if (std::fwrite(lines.data(), 1, lines.size(), stdout) != lines.size() || std::fflush(stdout) != 0) {
            state.outputFailed = true;
            std::fprintf(stderr, "error: cannot write standard output (%s); stopping\n", std::strerror(errno));
            state.stop();
        }
    }

    void reply(http::status status, unsigned version, std::string body, bool keepAlive, bool exchange) {
        std::string head = fmt::format("HTTP/{}.{} {} {}\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n",
                                       version / 10, version % 10, static_cast<unsigned>(status),
                                       std::string_view(http::obsolete_reason(status)), body.size());
        if (!keepAlive) head += "Connection: close\r\n";
        else if (version < 11) head += "Connection: keep-alive\r\n";
        head += "\r\n";
        Answer a;
        a.bytes.reserve(head.size() + body.size());
        a.bytes.insert(a.bytes.end(), head.begin(), head.end());
        a.bytes.insert(a.bytes.end(), body.begin(), body.end());
        std::string().swap(body);
        a.exchange = exchange;
        a.last = !keepAlive;
        if (a.last) closing = true;
        pendingBytes += a.bytes.size();
        pending.push_back(std::move(a));
        account();
        if (!sending) {
            sending = true;
            auto self = std::static_pointer_cast<HttpEchoSession>(shared_from_this());
            NetContext::StartDetached(Socket()->get_executor(), drain(self), "HTTP answer", self);
        }
    }

    static asio::awaitable<void> drain(std::shared_ptr<HttpEchoSession> self) {
        try {
            while (!self->pending.empty()) {
                Answer a = std::move(self->pending.front());
                self->pending.pop_front();
                self->pendingBytes -= a.bytes.size();
                co_await self->Send(std::move(a.bytes));
                if (a.exchange) self->exchanged();
                if (a.last) {
                    self->Close();
                    break;
                }
            }
        } catch (...) {
            // The connection is gone; nothing queued can reach it any more.
            self->pending.clear();
            self->pendingBytes = 0;
            self->sending = false;
            self->account();
            throw;
        }
        self->sending = false;
    }

    void admit(bool yes) {
        if (yes == admitted) return;
        admitted = yes;
        if (yes) ++state.admittedBodies;
        else --state.admittedBodies;
    }

    void exchanged() {
        const auto max = state.options.maxExchanges;
        if (max > 0 && ++state.exchanges >= max) state.stop();
    }

    ServeState& state;
    Bytes input;
    std::optional<RequestParser> parser;
    // The body length the current request's header claims, once it is read.
    std::optional<std::uint64_t> claimed;
    bool admitted = false;
    std::deque<Answer> pending;
    std::size_t pendingBytes = 0;
    bool sending = false;
    bool closing = false;  // an answer that ends the connection is queued
};

class HttpEchoServer : public GameSocketServer {
public:
    HttpEchoServer(std::int32_t port, std::string address, ServeState& state)
        : GameSocketServer(port, std::move(address)), state(state) {}

protected:
    std::shared_ptr<GameSocketConn> onAccept(SocketPtr socket, ConnCloseHandler onClose) override {
        auto session = std::make_shared<HttpEchoSession>(std::move(onClose), state);
        NetContext::StartDetached(executor, session->Start(std::move(socket)), "HTTP session", session);
        return session;
    }

private:
    ServeState& state;
};

int runHttpServe(const HttpServeOptions& o) {
    if (o.port < 0 || o.port > 65535) {
        std::fprintf(stderr, "error: bad port %d\n", o.port);
        return 2;
    }
    boost::system::error_code ec;
    asio::ip::make_address(o.bind, ec);
    if (ec) {
        std::fprintf(stderr, "error: bad address %s\n", o.bind.c_str());
        return 2;
    }
    // A reader of standard output that goes away is a write error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    asio::io_context io;
    NetContext::Set(&io);
    ServeState state{o};
    HttpEchoServer server(o.port, o.bind, state);
    state.stop = [&] {
        server.Shutdown();
        io.stop();
    };
    if (!velmo::tool::StartListening(server, o.limits, o.bind, o.port)) return 1;
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "error: cannot write standard output (%s); stopping\n", std::strerror(errno));
        server.Shutdown();
        NetContext::Set(nullptr);
        return 1;
    }
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& sec, int) {
        if (!sec) state.stop();
    });
    io.run();
    server.Shutdown();
    velmo::tool::SettleAndRelease(io);
    return state.outputFailed ? 1 : 0;
}

void addHttpPacketCommands(CLI::App& app, int& status) {
    auto* cmd = app.add_subcommand("http-packet", "Exchange JSON-line packets with a server over HTTP POST");
    auto ex = std::make_shared<ExchangeOptions>();
    auto verbose = std::make_shared<bool>(false);
    cmd->add_option("url", ex->url, "Server address (http or https)");
    cmd->add_option_function<std::string>("--extra", [ex](const std::string& v) { ex->extra = v; },
                                          "Extra text sent after the packets");
    cmd->add_option("--connect-timeout", ex->connectTimeout,
                    "Seconds an attempt may take to connect (0: the transfer library's own, 5 minutes)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    cmd->add_option("--timeout", ex->stallTimeout,
                    "Seconds a connected attempt may go without a byte moving either way (0: no limit)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    cmd->add_option("--max-time", ex->maxTime, "Seconds the whole exchange may take, retries included (0: no limit)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    cmd->add_flag("-v,--verbose", *verbose, "Log debug records to standard error");

    auto serve = std::make_shared<HttpServeOptions>();
    auto verboseServe = std::make_shared<bool>(false);
    auto* srv = cmd->add_subcommand("serve", "Answer every packet back and print what arrives as JSON lines");
    srv->add_option("port", serve->port, "Port (0: the kernel picks)")->required();
    srv->add_option("--bind", serve->bind, "Address to listen on (0.0.0.0: every address)");
    srv->add_option_function<std::string>("--extra", [serve](const std::string& v) { serve->extra = v; },
                                          "Extra text sent after the answer's packets");
    srv->add_option("--max-exchanges", serve->maxExchanges, "Stop after this many exchanges")
        ->check(CLI::NonNegativeNumber);
    velmo::tool::AddServerLimitOptions(srv, serve->limits);
    srv->add_flag("-v,--verbose", *verboseServe, "Log debug records to standard error");
    srv->callback([serve, verboseServe, &status] {
        velmo::tool::LogToStderr(*verboseServe);
        status = runHttpServe(*serve);
    });

    cmd->callback([cmd, ex, verbose, &status] {
        if (cmd->got_subcommand("serve")) return;
        if (ex->url.empty()) {
            std::fprintf(stderr, "error: http-packet needs a URL (or: http-packet serve PORT)\n");
            status = 2;
            return;
        }
        velmo::tool::LogToStderr(*verbose);
        status = runExchange(*ex);
    });
}

}  // namespace

VELMO_TOOL_COMMAND(addHttpPacketCommands);
