// Feeds arbitrary bytes to the packet stream reader in receive-sized pieces,
// then to the scramblers and the codec's readers. None of them may crash,
// read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "velmo_lite/Data/ByteBuffer.h"
#include "velmo_lite/Logger/EmptyLogger.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Net/GameDataPacket.h"
#include "velmo_lite/Utils/DataUtils.h"

using namespace Tech::Velmo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        Logger::Log::SetAppender(std::make_shared<Logger::EmptyLogger>());
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;

    // The first byte picks the receive size, as a network would.
    const std::size_t chunk = 1 + data[0] % 64;
    Data::ByteBuffer buffer;
    for (std::size_t at = 1; at < size; at += chunk) {
        buffer.Write(std::span<const std::uint8_t>(data + at, std::min(chunk, size - at)));
        try {
            while (auto p = Net::GameDataPacket::From(&buffer, true, 1 << 16)) {
                Data::Bytes wire = p->ToBytes();
                const std::vector<Data::Bytes> keys = {{1, 2, 3}, {0xFF}, {7, 7, 7, 7, 7}};
                Net::GameDataPacket::Encode(&wire, keys);
                Net::GameDataPacket::Decode(&wire, keys);
            }
        } catch (const Net::PacketFormatError&) {
            buffer.Clear();
        }
    }

    const Data::Bytes bytes(data, data + size);
    std::int32_t pos = 0;
    while (pos >= 0 && pos < static_cast<std::int32_t>(bytes.size())) {
        switch (bytes[static_cast<std::size_t>(pos)] % 5) {
            case 0: Utils::DataUtils::ReadString(bytes, pos); break;
            case 1: Utils::DataUtils::ReadInt64(bytes, pos, true); break;
            case 2: Utils::DataUtils::ReadBytes(bytes, bytes[static_cast<std::size_t>(pos)], pos); break;
            case 3: Utils::DataUtils::ReadDouble(bytes, pos); break;
            default: Utils::DataUtils::ReadByte(bytes, pos); break;
        }
    }
    return 0;
}
