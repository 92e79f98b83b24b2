#pragma once
// The JSON line of a game data packet, written straight from its wire form,
// and a printer that writes such lines from a thread of its own, so that a
// server never waits for its standard output while it has packets to echo.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "velmo_lite/Net/GameDataPacket.h"

namespace velmo::tool {

struct WireHeader {
    std::int32_t length = 0;
    std::uint32_t sign = 0;
    std::int64_t time = 0;
    std::int32_t code = 0;
    std::int32_t info = 0;
};

// The header fields of the 24-byte big-endian header at `p`.
WireHeader ReadWireHeader(const std::uint8_t* p);
// Only its length field.
std::int32_t ReadWireLength(const std::uint8_t* p);

// Appends a packet's JSON line, newline included, with the fields in this
// order: length, sign, time, code, info, data_base64 and, for a UTF-8 body,
// data_text (byte for byte what the JSON library prints for that object).
void AppendPacketLine(std::string& out, const WireHeader& header, std::span<const std::uint8_t> body);
void AppendPacketLine(std::string& out, const Tech::Velmo::Net::GameDataPacket& packet);
// The packet's line, or any JSON object's, on standard output, flushed.
void PrintPacketLine(const Tech::Velmo::Net::GameDataPacket& packet);
void PrintJsonLine(const nlohmann::ordered_json& j);
// A packet from its JSON line (data_text, else data_base64, else no body;
// missing header fields are 0); absent with `error` set when it is not one.
std::optional<Tech::Velmo::Net::GameDataPacket> PacketFromJsonLine(const std::string& line, std::string& error);

// Prints queued packets as JSON lines to a file descriptor, in the order they
// were queued, from its own thread. Queuing copies the packets' bytes; while
// `maxQueued` bytes wait for the writer, Add blocks, so a slow reader of the
// output slows the producer down instead of growing memory.
class PacketPrinter {
public:
    static constexpr std::size_t DEFAULT_MAX_QUEUED = std::size_t{1} << 20;

    explicit PacketPrinter(int fd = 1, std::size_t maxQueued = DEFAULT_MAX_QUEUED);
    // Prints what is queued, then stops.
    ~PacketPrinter();
    PacketPrinter(const PacketPrinter&) = delete;
    PacketPrinter& operator=(const PacketPrinter&) = delete;

    // Queues whole packets in wire form (each a complete header and body,
    // length already checked), one after the other.
    void Add(std::span<const std::uint8_t> packets);
    // Lets the writer print what has been queued. Add alone does not wake it,
    // so a burst of Adds costs one wake-up; the writer also gathers for a
    // millisecond after it wakes, so a busy server's lines go out in few writes.
    void Publish();
    // Prints everything queued and ends the writer; Add is refused afterwards.
    void Finish();
    // A write to the descriptor has failed (what followed was dropped).
    bool Failed() const;

private:
    void run();
    void print(const std::vector<std::uint8_t>& packets, std::string& text);
    void writeAll(const std::string& text);

    int fd_;
    std::size_t maxQueued_;
    mutable std::mutex mutex_;
    std::condition_variable writerWake_;
    std::condition_variable room_;
    std::vector<std::uint8_t> queued_;
    bool ready_ = false;      // published, or over the cap
    bool lingering_ = false;  // the writer gathers more before it writes
    bool stopping_ = false;
    bool failed_ = false;
    std::thread writer_;
};

}  // namespace velmo::tool
