/*
 * Cuts the received byte stream into packets and turns outgoing packets into bytes. The receive
 * loop hands chunks to OnData, which appends them to one buffer and takes packets off its front,
 * so a packet may span several chunks or share one with others. The sending overloads all end in
 * GameSocketConn::Send with the packet's ToBytes result.
 */
#include "velmo_lite/Net/GamePacketClient.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Net/NetContext.h"

namespace Tech::Velmo::Net {

using Logger::Log;
namespace asio = boost::asio;

GamePacketClient::GamePacketClient(std::string h, std::int32_t p) : GameSocketClient(std::move(h), p) {}

GamePacketClient::GamePacketClient(std::string h, std::int32_t p, asio::any_io_executor ex)
    : GameSocketClient(std::move(h), p, std::move(ex)) {}

void GamePacketClient::OnData(Bytes data) {
    buffer.Write(data);
    for (;;) {
        std::shared_ptr<GameDataPacket> packet;
        try {
            packet = GameDataPacket::From(&buffer, true, MaxDataSize);
        } catch (const PacketFormatError& e) {
            // No later byte can resynchronise the stream: drop it and close.
            Log::Error(std::current_exception(), "Bad packet header, closing connection, socket={0}, msg={1}",
                       SocketText(), e.what());
            buffer.Clear();
            Close();
            return;
        }
        // Null ends this pass; whatever is still buffered waits for the next chunk.
        if (!packet) return;
        // Only PacketFormatError from the parse is caught here. What OnPacket throws reaches the
        // catch in GameSocketConn::Start, which keeps reading while the socket is open.
        OnPacket(std::move(packet));
    }
}

void GamePacketClient::OnPacket(std::shared_ptr<GameDataPacket> packet) {
    Log::Debug("On packet, code={0}, data={1} bytes", packet ? packet->Code : 0, packet ? packet->DataSize() : 0);
}

asio::awaitable<void> GamePacketClient::Send(std::shared_ptr<const GameDataPacket> packet) {
    if (!packet) co_return;
    co_await GameSocketConn::Send(packet->ToBytes());
}

// The body is taken by value because the coroutine runs only once awaited, when a caller's
// reference could already dangle.
asio::awaitable<void> GamePacketClient::SendPacket(std::int32_t code, Bytes data) {
    const GameDataPacket packet(0, 0, code, 0, std::move(data));
    co_await GameSocketConn::Send(packet.ToBytes());
}

asio::awaitable<void> GamePacketClient::SendPacket(std::int32_t code, std::string data) {
    GameDataPacket packet(0, 0, code, 0, std::nullopt);
    packet.SetStringData(data);
    co_await GameSocketConn::Send(packet.ToBytes());
}

}  // namespace Tech::Velmo::Net
