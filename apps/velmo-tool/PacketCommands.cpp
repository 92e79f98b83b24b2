// velmo-tool packet encode|decode|connect|serve and velmo-tool hash: build,
// read and exchange game data packets, and compute the framework's digests.
#include <CLI/CLI.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstdio>
#include <deque>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/velmo-tool/PacketPrinter.h"
#include "apps/velmo-tool/ServeCommon.h"
#include "apps/velmo-tool/ToolCommands.h"
#include "apps/velmo-tool/ToolIO.h"
#include "apps/velmo-tool/ToolLog.h"
#include "support/DurableFile.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Logger/LogConst.h"
#include "velmo_lite/Logger/LoggerUtils.h"
#include "velmo_lite/Net/GameDataPacket.h"
#include "velmo_lite/Net/GamePacketClient.h"
#include "velmo_lite/Net/GameSocketServer.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_lite/Net/SocketLimits.h"
#include "velmo_lite/Utils/DataUtils.h"
#include "velmo_lite/Utils/StringUtils.h"

namespace {

namespace asio = boost::asio;
using Tech::Velmo::Data::ByteBuffer;
using Tech::Velmo::Data::Bytes;
using Tech::Velmo::Logger::Log;
using Tech::Velmo::Net::ConnCloseHandler;
using Tech::Velmo::Net::GameDataPacket;
using Tech::Velmo::Net::GamePacketClient;
using Tech::Velmo::Net::GameSocketConn;
using Tech::Velmo::Net::GameSocketServer;
using Tech::Velmo::Net::GameSocketServerSession;
using Tech::Velmo::Net::NetContext;
using Tech::Velmo::Net::PacketFormatError;
using Tech::Velmo::Net::SocketPtr;
using Tech::Velmo::Utils::DataUtils;
using Tech::Velmo::Utils::StringUtils;
using Json = nlohmann::ordered_json;
using velmo::tool::PacketPrinter;
using velmo::tool::PacketFromJsonLine;
using velmo::tool::PrintJsonLine;
using velmo::tool::PrintPacketLine;
using velmo::tool::ReadWireHeader;
using velmo::tool::ReadWireLength;
using velmo::tool::WireHeader;


// Each command calls this before its work starts, because standard output is kept for packets,
// JSON lines and digests.
void useStderrLog(bool verbose) { velmo::tool::LogToStderr(verbose); }

// ---- small codecs ----

std::optional<Bytes> parseHex(std::string_view hex) {
    // Gives -1 for anything but a hex digit, so the caller can test both halves of a byte by their
    // sign.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // An empty string passes and gives an empty result, which is a valid body; parseKeys refuses
    // it for keys itself.
    if (hex.size() % 2 != 0) return std::nullopt;
    Bytes out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// Standard input or a file, read in large blocks up to the tool's input cap.
// On failure, says why on standard error (naming the input) and gives absent.
std::optional<Bytes> readInput(const std::string& file) {
    // Filled by whichever reader fails, then printed once below for both kinds of input.
    std::string error;
    std::optional<Bytes> data;
    if (file.empty() || file == "-") {
        if (auto text = velmo::tool::ReadStdin(error)) data.emplace(text->begin(), text->end());
    } else {
        data = velmo::tool::ReadFile(file, error);
    }
    if (!data) {
        const char* name = file.empty() || file == "-" ? "standard input" : file.c_str();
        std::fprintf(stderr, "error: cannot read %s: %s\n", name, error.c_str());
    }
    return data;
}

// Appends the keys in command line order and stops at the first bad one. On false the message is
// already out, and `keys` may hold the ones before it.
bool parseKeys(const std::vector<std::string>& hexKeys, std::vector<Bytes>& keys) {
    for (const auto& h : hexKeys) {
        auto k = parseHex(h);
        if (!k || k->empty()) {
            std::fprintf(stderr, "error: bad key '%s': want a non-empty even number of hex digits\n", h.c_str());
            return false;
        }
        keys.push_back(std::move(*k));
    }
    return true;
}

// ---- packet encode ----

struct EncodeOptions {
    // The header fields go into the packet as given; zero is the default for each.
    std::uint32_t sign = 0;
    std::int64_t time = 0;
    std::int32_t code = 0;
    std::int32_t info = 0;
    // At most one of these is set, as the command line options exclude each other. Being optional
    // keeps an empty text that was given apart from no text at all.
    std::optional<std::string> text, hex, file;
    std::vector<std::string> keys;
    std::string output;
};

// Builds the packet, turns it into wire bytes, scrambles those if there are keys, then writes
// them. Returns 1 for an unreadable body file and 2 for bad options or a failed encode or file
// write.
int runEncode(const EncodeOptions& o) {
    GameDataPacket p(o.sign, o.time, o.code, o.info, Bytes{});
    if (o.text) p.SetStringData(*o.text);
    if (o.hex) {
        auto body = parseHex(*o.hex);
        if (!body) {
            std::fprintf(stderr, "error: --data-hex wants an even number of hex digits\n");
            return 2;
        }
        p.Data = std::move(*body);
    }
    if (o.file) {
        auto body = readInput(*o.file);
        if (!body) return 1;
        p.Data = std::move(*body);
    }
    // The keys are parsed before any output, so a bad key leaves no partial packet on standard
    // output or in the file.
    std::vector<Bytes> keys;
    if (!parseKeys(o.keys, keys)) return 2;
    Bytes wire = p.ToBytes();
    // Encode changes the wire bytes in place. Without keys it is not called, and the packet goes
    // out plain.
    if (!keys.empty() && !GameDataPacket::Encode(&wire, keys)) return 2;
    if (o.output.empty() || o.output == "-") {
        // Written by length, not as a string, since the wire bytes may contain zeros.
        std::fwrite(wire.data(), 1, wire.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    // A result that tests true means failure here.
    if (Tech::Velmo::Support::WriteFileDurably(o.output, {wire})) {
        std::fprintf(stderr, "error: cannot write %s\n", o.output.c_str());
        return 2;
    }
    return 0;
}

// ---- packet decode ----

int runDecode(const std::string& file, const std::vector<std::string>& hexKeys, std::int32_t maxLength) {
    // Walks the input packet by packet, with `at` as the offset of the next header. Keys are
    // checked first, so a bad one is reported without waiting for standard input to end.
    std::vector<Bytes> keys;
    if (!parseKeys(hexKeys, keys)) return 2;
    const auto data = readInput(file);
    if (!data) return 1;
    std::size_t at = 0;
    try {
        for (;;) {
            std::size_t consumed = 0;
            const auto rest = std::span<const std::uint8_t>(*data).subspan(at);
            auto packet = GameDataPacket::From(rest, consumed, maxLength);
            // No packet means the rest is too short to hold a whole one. The loop ends there, and
            // the bytes left over are reported below.
            if (!packet) break;
            // The first parse only finds where the packet ends, so it relies on the length being
            // readable while the packet is still scrambled. Exactly those bytes are then copied,
            // unscrambled and parsed again for printing.
            if (!keys.empty()) {
                Bytes wire(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(consumed));
                GameDataPacket::Decode(&wire, keys);
                std::size_t again = 0;
                packet = GameDataPacket::From(wire, again, maxLength);
            }
            PrintPacketLine(*packet);
            // Moves on only after the packet is printed, so the offset in the error message below
            // is the start of the packet that failed.
            at += consumed;
        }
    } catch (const PacketFormatError& e) {
        // Packets in front of the bad header have been printed by now; nothing behind it is tried,
        // as its length cannot be relied on to find the next one.
        std::fprintf(stderr, "error: malformed packet header at byte %zu: %s\n", at, e.what());
        return 2;
    }
    // An incomplete end is reported but is not an error: 3 bytes left over give trailing_bytes 3
    // and exit status 0.
    if (at < data->size()) PrintJsonLine(Json{{"trailing_bytes", data->size() - at}});
    return 0;
}

// ---- packet connect ----

class PrintingClient : public GamePacketClient {
public:
    using GamePacketClient::GamePacketClient;
    // Must be filled before the connection starts, because OnPacket and feedLines both read it.
    // Empty means packets travel plain in both directions.
    std::vector<Bytes> keys;
    void OnPacket(std::shared_ptr<GameDataPacket> packet) override {
        if (!keys.empty()) {
            // The packet arrives already parsed, but Decode works on wire bytes, so it is put back
            // into that form, unscrambled and parsed once more.
            Bytes wire = packet->ToBytes();
            GameDataPacket::Decode(&wire, keys);
            std::size_t consumed = 0;
            packet = GameDataPacket::From(wire, consumed, MaxDataSize);
        }
        PrintPacketLine(*packet);
    }
};

// While dialling, the client's retry errors (with their library source
// locations) are held back: a refused connection ends in one line. Once
// connected, records go to standard error as usual.
class DialLog : public velmo::tool::StderrAppender {
public:
    // Set by feedLines once the client is connected. Atomic, because log records may come from
    // other threads than the one that sets it.
    std::atomic<bool> connected{false};
    void Record(Tech::Velmo::Logger::VelmoLogType type, std::string_view msg, std::string_view where,
                const std::exception_ptr& ex) override {
        if (connected) {
            StderrAppender::Record(type, msg, where, ex);
            return;
        }
        // While dialling, a newer error replaces the older one and records of other types are
        // dropped, so LastError gives the latest reason.
        std::lock_guard lock(mutex_);
        if (type == Tech::Velmo::Logger::VelmoLogType::Error) last_ = std::string(msg);
    }
    std::string LastError() {
        // The copy is made under the lock, since Record may be replacing the text at the same
        // time.
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    std::mutex mutex_;
    std::string last_;
};

// Set only by the connect command without --verbose. Otherwise it stays null and every record goes
// straight to standard error, so users of it must test it first.
std::shared_ptr<DialLog> dialLog;

// The settings of one connect run. Both times are in seconds and may be fractions; feedLines turns
// them into whole milliseconds.
struct ConnectOptions {
    std::string target;
    double linger = 1.0;
    double timeout = 10.0;
    std::vector<std::string> keys;
};

// Lines read from standard input on a helper thread and handed over to the
// io_context, which alone touches the client.
struct LineFeed {
    // The timer serves as a wake-up signal: set to the end of time it does not fire by itself, and
    // cancelling it resumes the waiting coroutine.
    explicit LineFeed(asio::io_context& io) : wake(io, asio::steady_timer::time_point::max()) {}
    // This queue and the end mark have no lock. The reader thread reaches them only through
    // handlers posted to the io_context, which runs on one thread.
    std::deque<std::string> pending;
    bool eof = false;
    asio::steady_timer wake;
};

// as_tuple hands a cancelled wait back as a value instead of throwing, so the sleep then just ends
// early.
asio::awaitable<void> sleepFor(std::chrono::steady_clock::duration d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
}

// The sending side of the connection: wait until connected, send each input line in order, linger
// for replies, then disconnect and stop the io_context. The options are taken by value so the
// coroutine has its own copy; `status` and `io` are references and must outlive the run.
asio::awaitable<void> feedLines(std::shared_ptr<PrintingClient> client, std::shared_ptr<LineFeed> feed,
                                ConnectOptions o, int& status, asio::io_context& io) {
    // A timeout of 2.5 seconds becomes 2500 milliseconds. The deadline covers all connection
    // attempts together, not each one.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(o.timeout * 1000));
    // The client dials in a coroutine of its own, so this one looks at its state every 10
    // milliseconds.
    while (!client->Connected()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The held-back log error becomes the end of the one message, as in "cannot connect to
            // HOST:PORT: reason". With no reason known, the colon is left out too.
            const std::string why = dialLog ? dialLog->LastError() : std::string();
            std::fprintf(stderr, "error: cannot connect to %s%s%s\n", o.target.c_str(), why.empty() ? "" : ": ", why.c_str());
            status = 1;
            client->Disconnect();
            // Makes io.run() return in runConnect even though the client's own coroutine may still
            // have work queued.
            io.stop();
            co_return;
        }
        co_await sleepFor(std::chrono::milliseconds(10));
    }
    // From here on the log goes to standard error again; before this line, errors are only
    // remembered.
    if (dialLog) dialLog->connected = true;
    for (;;) {
        // The test and the start of the wait have no suspension between them, and posted handlers
        // run on this same thread, so a line cannot arrive unnoticed in between. The loop tests
        // again after each wake-up.
        while (feed->pending.empty() && !feed->eof) {
            feed->wake.expires_at(asio::steady_timer::time_point::max());
            co_await feed->wake.async_wait(asio::as_tuple(asio::use_awaitable));
        }
        // An empty queue here means the input has ended. The mark alone does not end the loop, so
        // lines still queued at that moment are sent first.
        if (feed->pending.empty()) break;
        const std::string line = std::move(feed->pending.front());
        feed->pending.pop_front();
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string error;
        auto packet = PacketFromJsonLine(line, error);
        if (!packet) {
            std::fprintf(stderr, "error: bad packet line: %s\n", error.c_str());
            // One bad line does not end the run: the remaining lines are still sent, and the exit
            // status stays 2 to show that something was skipped.
            status = 2;
            continue;
        }
        Bytes wire = packet->ToBytes();
        if (!client->keys.empty()) GameDataPacket::Encode(&wire, client->keys);
        // Waiting for each send before taking the next line keeps the packets in input order.
        co_await client->Send(std::move(wire));
    }
    // Keeps the connection open so replies to the last packets can still be printed. The default
    // of 1.0 gives 1000 milliseconds.
    co_await sleepFor(std::chrono::milliseconds(static_cast<long>(o.linger * 1000)));
    client->Disconnect();
    io.stop();
}

// Checks the target, then runs the client and the line feeder together on one io_context in this
// thread, with standard input read on another. Returns 2 for a bad target or key, otherwise the
// status that feedLines leaves behind.
int runConnect(const ConnectOptions& o) {
    const auto colon = o.target.rfind(':');
    int port = -1;
    if (colon != std::string::npos) {
        try {
            // std::stoi throws on text without a leading number and on one too large for an int;
            // both end as -1 and are refused by the range test below.
            port = std::stoi(o.target.substr(colon + 1));
        } catch (const std::exception&) {
            port = -1;
        }
    }
    // Port 0 is refused here, unlike in serve, since there is nothing to connect to on it.
    if (colon == std::string::npos || port < 1 || port > 65535) {
        std::fprintf(stderr, "error: want HOST:PORT, got '%s'\n", o.target.c_str());
        return 2;
    }
    boost::system::error_code ec;
    // Only a literal IPv4 address passes; a host name such as localhost is refused instead of
    // being looked up.
    asio::ip::make_address_v4(o.target.substr(0, colon), ec);
    if (ec) {
        std::fprintf(stderr, "error: HOST must be an IPv4 address, got '%s'\n", o.target.substr(0, colon).c_str());
        return 2;
    }
    asio::io_context io;
    // Set before the client is built and cleared after the run, so the shared pointer does not
    // outlast this local io_context.
    NetContext::Set(&io);
    auto client = std::make_shared<PrintingClient>(o.target.substr(0, colon), port);
    // Must come before Connect is started, so the first packet received already finds the keys.
    if (!parseKeys(o.keys, client->keys)) return 2;
    client->RetryDelay = std::chrono::milliseconds(200);
    auto feed = std::make_shared<LineFeed>(io);
    int status = 0;
    // Both coroutines make progress only once io.run() is called below. They share the client, and
    // `status` is written by the second.
    NetContext::StartDetached(io.get_executor(), client->Connect(), "Connect", client);
    NetContext::StartDetached(io.get_executor(), feedLines(client, feed, o, status, io), "Send lines");
    // std::getline blocks, so it has a thread to itself; otherwise replies could not be printed
    // while the user is typing.
    std::thread reader([&io, feed] {
        std::string line;
        while (std::getline(std::cin, line))
            asio::post(io, [feed, l = line] {
                feed->pending.push_back(l);
                feed->wake.cancel();
            });
        // Posted after the last line from the same thread. Cancelling the timer wakes feedLines so
        // that it sees the end even with no line queued.
        asio::post(io, [feed] {
            feed->eof = true;
            feed->wake.cancel();
        });
    });
    io.run();
    // A reader still blocked on an open standard input must not hold the exit.
    reader.detach();
    NetContext::Set(nullptr);
    return status;
}

// ---- packet serve ----

// Echoes every packet back, in order, and hands it to the printer. The
// packets of one receive go back in one send; a receive that holds only whole
// packets goes back as it came, without a copy.
class EchoSession : public GameSocketServerSession {
public:
    // The printer is held by reference and must outlive the session. onEchoed is called with the
    // number of packets after each batch has been sent.
    EchoSession(ConnCloseHandler onClose, PacketPrinter& printer, std::function<void(std::int64_t)> onEchoed)
        : GameSocketServerSession(std::move(onClose)), printer(printer), echoed(std::move(onEchoed)) {}

    // Cuts the received bytes into whole packets, hands them to the printer, queues them in
    // `pending` and starts drain if none is running. Whole packets in front of a bad header in the
    // same receive are neither printed nor echoed, as the connection closes first.
    void OnData(Bytes data) override {
        std::size_t taken = 0;
        std::int64_t count = 0;
        if (buffer.Size() == 0) {
            // The receive starts at a packet boundary: cut it where it lies.
            if (!wholePackets(data, taken, count)) return;
            // The start of a packet that is not complete yet is kept for the next receive, which
            // then takes the other branch.
            if (taken < data.size())
                buffer.Write(std::span<const std::uint8_t>(data).subspan(taken));
            if (taken == 0) return;
            // Must come before the move below, which takes the bytes out of `data`.
            printer.Add(std::span<const std::uint8_t>(data.data(), taken));
            // Taking over the vector works only if nothing is queued before it and no part of a
            // packet hangs on its end. In other cases the whole packets are appended, which keeps
            // the order.
            if (pending.empty() && taken == data.size())
                pending = std::move(data);
            else
                pending.insert(pending.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken));
        } else {
            // The buffer holds the front of a split packet, so the new bytes are joined to it
            // before cutting. With 30 bytes held and 70 received, the search runs over all 100
            // from the first held byte.
            buffer.Write(data);
            const std::span<const std::uint8_t> held(buffer.Data(), static_cast<std::size_t>(buffer.Size()));
            if (!wholePackets(held, taken, count)) return;
            if (taken == 0) return;
            printer.Add(held.first(taken));
            pending.insert(pending.end(), held.begin(), held.begin() + static_cast<std::ptrdiff_t>(taken));
            // `held` looks into the buffer's own memory, so the bytes are removed only after the
            // printer and `pending` have been given theirs.
            buffer.Remove(static_cast<std::int32_t>(taken));
        }
        pendingPackets += count;
        // One drain at a time sends for a session, which keeps the replies in order. Packets that
        // arrive while it runs are picked up by its loop.
        if (!sending) {
            sending = true;
            // The coroutine gets shared ownership, so the session stays alive until the last batch
            // is sent or fails.
            auto self = std::static_pointer_cast<EchoSession>(shared_from_this());
            NetContext::StartDetached(Socket()->get_executor(), drain(self), "Echo", self);
        }
    }

protected:
    // Counts what waits for the next batch; bytes already handed to Send have left `pending` and
    // are not in this number.
    std::size_t QueuedSendBytes() const override { return pending.size(); }
    // The bytes of a packet that has begun to arrive but is not complete.
    std::size_t HeldReceiveBytes() const override { return static_cast<std::size_t>(buffer.Size()); }

private:
    // The bytes of the whole packets at the front of `bytes` and their count;
    // false (and the connection closed) at a bad header.
    bool wholePackets(std::span<const std::uint8_t> bytes, std::size_t& taken, std::int64_t& count) {
        constexpr auto headerSize = static_cast<std::size_t>(GameDataPacket::HEADER_SIZE);
        for (;;) {
            // `taken` comes in as 0 and moves past one whole packet per round, so it always stands
            // on a header. Fewer bytes than a header are not an error, just a reason to wait for
            // more.
            const std::size_t rest = bytes.size() - taken;
            if (rest < headerSize) return true;
            // Only the length matters here; the printer reads the rest of the header.
            const auto length = ReadWireLength(bytes.data() + taken);
            // Tested before the length is used in any sum, so a negative one is not turned into a
            // huge size by the casts below.
            if (length < 0 || length > GameDataPacket::DEFAULT_MAX_DATA_SIZE) {
                try {
                    std::size_t consumed = 0;
                    GameDataPacket::From(bytes.subspan(taken), consumed);  // throws the library's own error
                    return true;
                } catch (const PacketFormatError& e) {
                    Log::Error("Bad packet header, closing connection, socket={0}, msg={1}", SocketText(), e.what());
                }
                // Drops the partial packet along with the connection, since no later packet
                // boundary can be found behind a bad header.
                buffer.Clear();
                Close();
                return false;
            }
            // Subtracting the header from `rest` cannot wrap, as `rest` is at least that long
            // here. With a body length of 10 and 7 bytes behind the header, the packet is left for
            // later; with 12, it is taken and 2 bytes remain.
            if (rest - headerSize < static_cast<std::size_t>(length)) return true;
            taken += headerSize + static_cast<std::size_t>(length);
            ++count;
        }
    }

    // Sends until the queue is empty. It is static and takes the session as a parameter, so the
    // coroutine frame itself owns a share of it.
    static asio::awaitable<void> drain(std::shared_ptr<EchoSession> self) {
        try {
            while (!self->pending.empty()) {
                Bytes batch;
                // The swap leaves `pending` empty, so OnData can fill it again while Send is
                // suspended. Receives of 2, 1 and 4 packets during one send leave together as the
                // next batch of 7.
                batch.swap(self->pending);
                // Taken together with the bytes and reset at once, so packets that arrive during
                // the send count towards the next batch.
                const std::int64_t packets = std::exchange(self->pendingPackets, 0);
                co_await self->Send(std::move(batch));
                // Reported only after the send has completed, so packets of a failed send are not
                // counted.
                if (self->echoed) self->echoed(packets);
            }
        } catch (...) {
            // The connection is gone; nothing queued can reach it any more.
            self->pending.clear();
            self->pendingPackets = 0;
            self->sending = false;
            self->account();
            // The state is reset first, then the error goes on to whoever started the coroutine.
            throw;
        }
        // There is no suspension between the last look at the empty queue and this line, so OnData
        // either finds its bytes taken by the loop or starts a new drain.
        self->sending = false;
    }

    // Holds only the front of an incomplete packet between receives, so it is either empty or
    // starts at a packet boundary.
    ByteBuffer buffer;
    // Whole packets waiting to be sent, back to back; pendingPackets is their count, and the two
    // are changed together.
    Bytes pending;
    std::int64_t pendingPackets = 0;
    // True from the start of a drain until it ends, by success or by error. Left true without one
    // running, it would stop all further replies.
    bool sending = false;
    PacketPrinter& printer;
    std::function<void(std::int64_t)> echoed;
};

// Gives every accepted connection an EchoSession. The sessions share one printer and one counting
// callback, so the limit of --max-packets applies to all connections together.
class EchoServer : public GameSocketServer {
public:
    // The printer must outlive the server, which keeps only a reference and passes it on to each
    // session.
    EchoServer(std::int32_t port, std::string address, PacketPrinter& printer,
               std::function<void(std::int64_t)> onEchoed)
        : GameSocketServer(port, std::move(address)), printer(printer), echoed(std::move(onEchoed)) {}

protected:
    std::shared_ptr<GameSocketConn> onAccept(SocketPtr socket, ConnCloseHandler onClose) override {
        auto session = std::make_shared<EchoSession>(std::move(onClose), printer, echoed);
        // The detached coroutine is given a share of the session as well, so the session does not
        // depend on the returned pointer alone while it starts.
        NetContext::StartDetached(executor, session->Start(std::move(socket)), "Echo session", session);
        return session;
    }

private:
    PacketPrinter& printer;
    std::function<void(std::int64_t)> echoed;
};

// The settings of one serve run. Port 0 lets the kernel choose, and maxPackets 0 means no limit.
struct PacketServeOptions {
    int port = 0;
    std::int64_t maxPackets = 0;
    std::string bind = "127.0.0.1";
    // Four packets of the largest size may be on their way at once.
    velmo::tool::ServerLimits limits{60, std::size_t{64} << 20};
};

// Runs the echo server until the packet limit, a signal or a failed output stops it. Returns 2 for
// a bad port, 1 if it cannot listen or standard output fails, and 0 otherwise.
int runServe(const PacketServeOptions& o) {
    if (o.port < 0 || o.port > 65535) {
        std::fprintf(stderr, "error: bad port %d\n", o.port);
        return 2;
    }
    // A reader of standard output that goes away is a write error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    asio::io_context io;
    NetContext::Set(&io);
    // Changed only by the callback below, which runs on the io_context's thread, so it needs no
    // lock.
    std::int64_t count = 0;
    // The callback is built before the server exists, so it reaches the server through this
    // pointer, which is set right after construction and before anything can be accepted.
    EchoServer* self = nullptr;
    // Prints from a thread of its own: the echo never waits for standard output.
    PacketPrinter printer;
    EchoServer server(o.port, o.bind, printer, [&](std::int64_t packets) {
        count += packets;
        // The count grows by whole batches, so it can pass the limit: with a limit of 5, batches
        // of 3 and 4 stop the server at 7.
        if (o.maxPackets > 0 && count >= o.maxPackets) {
            self->Shutdown();
            io.stop();
        }
    });
    self = &server;
    if (!velmo::tool::StartListening(server, o.limits, o.bind, o.port)) return 1;
    // Writes out what has been printed so far. A failure is only noted here; the first checkOutput
    // call reports it and stops the server.
    bool outputFailed = std::fflush(stdout) != 0;
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        // An error here means the wait was cancelled, not that a signal came.
        if (ec) return;
        server.Shutdown();
        io.stop();
    });
    // The printer writes from its own thread; a closed output stops the server.
    asio::steady_timer outputCheck(io);
    // Calls itself again through the timer, so it needs a name that can be captured; a
    // std::function gives it one. It looks at the printer's state every 100 milliseconds, because
    // the printer fails on a thread that must not touch the server.
    std::function<void()> checkOutput = [&] {
        if (outputFailed || printer.Failed()) {
            outputFailed = true;
            std::fprintf(stderr, "error: cannot write standard output; stopping\n");
            server.Shutdown();
            io.stop();
            return;
        }
        outputCheck.expires_after(std::chrono::milliseconds(100));
        outputCheck.async_wait([&](const boost::system::error_code& ec) {
            // A cancelled timer ends the chain instead of starting another round.
            if (!ec) checkOutput();
        });
    };
    checkOutput();
    // Handle everything that is ready, then let the printer start on what it
    // produced: one wake-up of the printer per round, not one per packet.
    while (!io.stopped() && io.run_one() > 0) {
        // run_one above waits for the first handler; poll_one then runs whatever else is ready
        // without waiting. The stop test keeps further handlers from running once a limit or
        // signal has ended the run.
        while (!io.stopped() && io.poll_one() > 0) {
        }
        // Called once the ready handlers have run, so what they added reaches the printer before
        // the loop waits again.
        printer.Publish();
    }
    // Ends the output check before the remaining handlers are settled, so it does not set its
    // timer again.
    outputCheck.cancel();
    server.Shutdown();
    // Done while the server, signals, timer and printer still exist, because handlers of this
    // io_context refer to them.
    velmo::tool::SettleAndRelease(io);
    // Everything received is printed before the process ends.
    printer.Finish();
    return outputFailed ? 1 : 0;
}

// ---- hash ----

int runHash(const std::string& algo, const std::string& file) {
    // Reads the whole input first, then prints one digest line. Returns 1 for unreadable input and
    // 2 for text that inthash cannot take.
    const auto data = readInput(file);
    if (!data) return 1;
    std::string out;
    if (algo == "crc32") {
        // Printed as a decimal number, not as hex digits.
        out = std::to_string(DataUtils::Crc32(*data));
    } else if (algo == "sha256") {
        out = DataUtils::Sha256(std::span<const std::uint8_t>(*data));
    } else if (algo == "md5") {
        out = DataUtils::ToMD5(std::string(data->begin(), data->end()));
    } else {
        // Only inthash gets here, as the command line accepts no names but the four. It hashes
        // text, so input that is not UTF-8 is refused.
        if (!DataUtils::IsValidUtf8(*data)) {
            std::fprintf(stderr, "error: input is not valid UTF-8\n");
            return 2;
        }
        // The view reads the input bytes where they lie and carries their length, so zeros inside
        // the input do not cut it short.
        out = std::to_string(StringUtils::IntHash(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())));
    }
    std::printf("%s\n", out.c_str());
    return 0;
}

// Registers the packet and hash commands. Each one's options live in a shared_ptr held by its
// callback, because parsing happens after this function returns; the callback runs the command and
// stores its exit code in `status`.
void addPacketCommands(CLI::App& app, int& status) {
    auto* packet = app.add_subcommand("packet", "Build, read and exchange game data packets");
    // Exactly one of encode, decode, connect and serve must follow; `packet` by itself is refused.
    packet->require_subcommand(1);

    auto enc = std::make_shared<EncodeOptions>();
    auto* encode = packet->add_subcommand("encode", "Write one packet's wire form");
    encode->add_option("--sign", enc->sign, "Sign field");
    // CLI11 would clamp an out-of-range 64-bit value; refuse it as --code's 32 bits are refused.
    encode->add_option("--time", enc->time, "Time field (non-zero selects the key)")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::int64_t v = 0;
                const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
                // The number must use up the whole text: "12x" stops at the x and is refused, as
                // is a value beyond 64 bits. An empty string as the result means accepted.
                if (ec != std::errc() || end != text.data() + text.size())
                    return std::string("not a 64-bit integer: ") + text;
                return std::string();
            },
            "INT64"));
    encode->add_option("--code", enc->code, "Code field");
    encode->add_option("--info", enc->info, "Info field");
    auto* text = encode->add_option("--data", enc->text, "Body as UTF-8 text");
    auto* hex = encode->add_option("--data-hex", enc->hex, "Body as hex digits");
    auto* dfile = encode->add_option("--data-file", enc->file, "Body from a file");
    // Together with the next line this covers all three pairs, so runEncode never has to choose
    // between two bodies.
    text->excludes(hex)->excludes(dfile);
    hex->excludes(dfile);
    encode->add_option("--key", enc->keys, "Scrambling key as hex (repeat for several)");
    encode->add_option("-o,--output", enc->output, "Output file (default: standard output)");
    encode->callback([enc, &status] {
        useStderrLog(false);
        status = runEncode(*enc);
    });

    auto decFile = std::make_shared<std::string>();
    auto decKeys = std::make_shared<std::vector<std::string>>();
    auto decMax = std::make_shared<std::int32_t>(GameDataPacket::DEFAULT_MAX_DATA_SIZE);
    auto* decode = packet->add_subcommand("decode", "Print a stream of packets as JSON lines");
    decode->add_option("--key", *decKeys, "Scrambling key as hex (repeat for several)");
    // A negative limit would refuse every packet, so it is turned down here; 0 still lets packets
    // without a body through.
    decode->add_option("--max-length", *decMax, "Largest body length accepted")->check(CLI::NonNegativeNumber);
    decode->add_option("file", *decFile, "Input file (default: standard input)");
    decode->callback([decFile, decKeys, decMax, &status] {
        useStderrLog(false);
        status = runDecode(*decFile, *decKeys, *decMax);
    });

    auto con = std::make_shared<ConnectOptions>();
    auto verboseConnect = std::make_shared<bool>(false);
    auto* connect = packet->add_subcommand("connect", "Send JSON-line packets from standard input to a server");
    connect->add_option("target", con->target, "HOST:PORT (IPv4)")->required();
    connect->add_option("--linger", con->linger, "Seconds to wait for replies after input ends")
        ->check(CLI::NonNegativeNumber);
    connect->add_option("--timeout", con->timeout, "Seconds to wait for the connection")
        ->check(CLI::NonNegativeNumber);
    connect->add_option("--key", con->keys, "Scramble sent and unscramble received packets (hex)");
    connect->add_flag("-v,--verbose", *verboseConnect, "Log debug records to standard error");
    connect->callback([con, verboseConnect, &status] {
        useStderrLog(*verboseConnect);
        // Must follow useStderrLog, whose appender it replaces. With --verbose the plain one
        // stays, so each failed attempt is shown as it happens.
        if (!*verboseConnect) {
            dialLog = std::make_shared<DialLog>();
            Tech::Velmo::Logger::Log::SetAppender(dialLog);
        }
        status = runConnect(*con);
    });

    auto so = std::make_shared<PacketServeOptions>();
    auto verboseServe = std::make_shared<bool>(false);
    auto* serve = packet->add_subcommand("serve", "Echo packets back and print them as JSON lines");
    serve->add_option("port", so->port, "Port (0: the kernel picks)")->required();
    serve->add_option("--max-packets", so->maxPackets, "Stop after this many packets")->check(CLI::NonNegativeNumber);
    serve->add_option("--bind", so->bind, "IPv4 address to listen on (0.0.0.0: every address)");
    // Writes straight into the shared options, whose limits already hold the defaults for this
    // command.
    velmo::tool::AddServerLimitOptions(serve, so->limits);
    serve->add_flag("-v,--verbose", *verboseServe, "Log debug records to standard error");
    serve->callback([so, verboseServe, &status] {
        useStderrLog(*verboseServe);
        status = runServe(*so);
    });

    auto algo = std::make_shared<std::string>();
    auto hashFile = std::make_shared<std::string>();
    auto* hash = app.add_subcommand("hash", "Print the digest of a file or standard input");
    // The check limits the name to these four, which is what lets runHash treat its last branch as
    // inthash.
    hash->add_option("algorithm", *algo, "crc32, sha256, md5 or inthash")
        ->required()
        ->check(CLI::IsMember({"crc32", "sha256", "md5", "inthash"}));
    hash->add_option("file", *hashFile, "Input file (default: standard input)");
    hash->callback([algo, hashFile, &status] {
        useStderrLog(false);
        status = runHash(*algo, *hashFile);
    });
}

}  // namespace

VELMO_TOOL_COMMAND(addPacketCommands);
