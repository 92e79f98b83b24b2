#pragma once
// Game data packets over HTTP: one form POST per exchange whose body is the
// Base64 of each outgoing packet, back to back, then a space and the extra
// text; the answer is one Base64 text of all answering packets, then
// optionally a space and an extra text.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Net/GameDataPacket.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Net/HttpPacketResult.h"

namespace Tech::Velmo::Stage {

class VELMO_STAGE_API HttpPacketServer {
public:
    using Packet = Velmo::Net::GameDataPacket;
    using PacketPtr = std::shared_ptr<Packet>;
    using Json = nlohmann::json;
    using Bytes = Velmo::Net::Bytes;

    explicit HttpPacketServer(std::string url) : url_(std::move(url)) {}
    const std::string& Url() const { return url_; }

    // Sets each packet's Time to a unique time stamp before sending (the
    // caller's packets change). Null entries are skipped.
    boost::asio::awaitable<HttpPacketResult> Request(std::vector<PacketPtr> packets,
                                                     std::optional<std::string> extra = std::nullopt) const;
    boost::asio::awaitable<HttpPacketResult> Request(PacketPtr packet,
                                                     std::optional<std::string> extra = std::nullopt) const;
    boost::asio::awaitable<HttpPacketResult> Request(std::int32_t code, std::int32_t info, std::optional<Bytes> data,
                                                     std::optional<std::string> extra = std::nullopt) const;
    boost::asio::awaitable<HttpPacketResult> Request(std::int32_t code, std::int32_t info,
                                                     const std::optional<std::string>& text,
                                                     std::optional<std::string> extra = std::nullopt) const;
    // The body is the JSON text ("{}" for null); the answer is the first
    // answering packet's body parsed as JSON, absent without packets.
    boost::asio::awaitable<std::optional<Json>> Request(std::int32_t code, std::int32_t info,
                                                        std::shared_ptr<const Json> json,
                                                        std::optional<std::string> extra = std::nullopt) const;

    // The request body for these packets (their Time is set here).
    static std::string BuildBody(const std::vector<PacketPtr>& packets, const std::optional<std::string>& extra);
    // Reads an answer body; throws std::invalid_argument when the packet text is not Base64.
    static HttpPacketResult ParseAnswer(std::string_view body);

    static std::string ToBase64(std::span<const std::uint8_t> bytes);
    // Standard alphabet with padding; nullopt for anything else.
    static std::optional<Bytes> FromBase64(std::string_view text);

private:
    std::string url_;
};

}  // namespace Tech::Velmo::Stage
