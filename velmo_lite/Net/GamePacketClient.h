#pragma once
// A redialling client that speaks game data packets: the received stream is
// cut into packets by their length field and each goes to OnPacket.

#include <memory>
#include <string>

#include "velmo_lite/Data/ByteBuffer.h"
#include "velmo_lite/Export.h"
#include "velmo_lite/Net/GameDataPacket.h"
#include "velmo_lite/Net/GameSocketClient.h"

namespace Tech::Velmo::Net {

class VELMO_LITE_API GamePacketClient : public GameSocketClient {
public:
    GamePacketClient(std::string host, std::int32_t port);
    GamePacketClient(std::string host, std::int32_t port, boost::asio::any_io_executor executor);

    // A header announcing a longer body (or a negative one) closes the
    // connection with an error; the client then redials.
    std::int32_t MaxDataSize = GameDataPacket::DEFAULT_MAX_DATA_SIZE;

    void OnData(Bytes data) override;
    virtual void OnPacket(std::shared_ptr<GameDataPacket> packet);

    using GameSocketConn::Send;
    // Sends the packet's wire form; an absent packet completes at once.
    boost::asio::awaitable<void> Send(std::shared_ptr<const GameDataPacket> packet);
    // A packet with this code and body and every other header field 0.
    boost::asio::awaitable<void> SendPacket(std::int32_t code, Bytes data);
    boost::asio::awaitable<void> SendPacket(std::int32_t code, std::string data);
    boost::asio::awaitable<void> SendPacket(std::int32_t code, const char* data) {
        return SendPacket(code, std::string(data ? data : ""));
    }

protected:
    void resetReceive() override { buffer.Clear(); }
    std::size_t HeldReceiveBytes() const override { return static_cast<std::size_t>(buffer.Size()); }

    Data::ByteBuffer buffer;
};

}  // namespace Tech::Velmo::Net
