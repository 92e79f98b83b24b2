#pragma once
// A connection that exchanges lines of UTF-8 text ended by a delimiter byte
// (line feed); each received line goes to OnText. Lines are decoded only once
// complete, so characters split across receives arrive whole.

#include <string>

#include "velmo_lite/Data/ByteBuffer.h"
#include "velmo_lite/Export.h"
#include "velmo_lite/Net/GameSocketConn.h"

namespace Tech::Velmo::Net {

class VELMO_LITE_API GameTextDataConn : public GameSocketConn {
public:
    // The default longest line kept waiting for its delimiter (16 MiB).
    static constexpr std::int32_t DEFAULT_MAX_LINE_SIZE = 16 * 1024 * 1024;

    // The socket is not adopted: the owner runs Start(socket).
    explicit GameTextDataConn(SocketPtr socket = nullptr);

    // More buffered bytes than this without a delimiter close the connection.
    std::int32_t MaxLineSize = DEFAULT_MAX_LINE_SIZE;

    void OnData(Bytes data) override;
    virtual void OnText(std::string text) = 0;

    // Sends `text` with every delimiter turned into a space, then one delimiter.
    boost::asio::awaitable<void> SendText(std::string text);

protected:
    void resetReceive() override { buffer.Clear(); }
    std::size_t HeldReceiveBytes() const override { return static_cast<std::size_t>(buffer.Size()); }

    Data::ByteBuffer buffer;
    // Compared with single received bytes: only a value below 256 can match.
    char16_t delimiter = u'\n';
};

}  // namespace Tech::Velmo::Net
