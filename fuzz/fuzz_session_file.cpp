// Session recordings from outside (velmo-client --replay, velmo-tool replay):
// the raw input, and the input laid over the chunks of a valid recording.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "host/core/SessionFile.h"

namespace {

using namespace Tech::Velmo::Host::Session;

std::vector<std::uint8_t> validRecording() {
    std::vector<std::uint8_t> out(Magic, Magic + 8);
    Encoder v;
    v.U32(Version);
    out.insert(out.end(), v.Out().begin(), v.Out().end());
    // Appends one chunk: a kind byte, the 32-bit payload length, the payload, then a 32-bit
    // checksum.
    auto chunk = [&out](ChunkKind kind, const Bytes& payload) {
        Encoder head;
        head.U8(static_cast<std::uint8_t>(kind)).U32(static_cast<std::uint32_t>(payload.size()));
        std::uint32_t crc = Crc32(head.Out());
        // Continues from the head's checksum, so the stored value covers kind and length as well
        // as the payload.
        crc = Crc32(payload, crc);
        out.insert(out.end(), head.Out().begin(), head.Out().end());
        out.insert(out.end(), payload.begin(), payload.end());
        Encoder tail;
        tail.U32(crc);
        out.insert(out.end(), tail.Out().begin(), tail.Out().end());
    };
    const std::string header = R"({"platform":"android"})";
    chunk(ChunkKind::Header, Bytes(header.begin(), header.end()));
    chunk(ChunkKind::Frame, Encode(FrameClock{1, 0.5, 1700000000000000000, 1280, 720, 320}));
    chunk(ChunkKind::SocketRead, Encode(SocketRecord{ChunkKind::SocketRead, 1, 3, 0, "system", {1, 2, 3}, {}}));
    DigestRecord d{1, {{"Main/A active", std::string("true")}}, {"Msg"}, {"line"}};
    chunk(ChunkKind::Digest, Encode(d));
    return out;
}

void parse(const std::vector<std::uint8_t>& bytes) {
    // Only std::runtime_error counts as a refusal; an exception of another kind escapes and ends
    // the run.
    try {
        const Recording rec = Parse(bytes);
        (void)rec.lastFrame;
    } catch (const std::runtime_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> base = validRecording();
    parse(std::vector<std::uint8_t>(data, data + size));
    std::vector<std::uint8_t> over = base;
    // XOR starts after the 8-byte magic and 4-byte version, so both stay valid. Input byte 0
    // changes the first chunk's kind at offset 12, and bytes 1 to 4 its length. A zero input byte
    // leaves the recording's byte as it was, and input that runs past the end is appended as
    // trailing data.
    for (std::size_t i = 0; i < size; ++i) {
        if (12 + i < over.size()) over[12 + i] ^= data[i];
        else over.push_back(data[i]);
    }
    parse(over);
    return 0;
}
