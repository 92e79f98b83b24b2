/*
 * Exchanges game packets with one URL by HTTP POST. The Request overloads for raw data, text and
 * JSON each wrap their input in one packet and end in the overload taking a packet list, which
 * builds the body, awaits the POST and parses the answer. The URL is the only state, so exchanges
 * share nothing but the packets the caller passes in.
 */
#include "velmo_stage/Net/HttpPacketServer.h"

#include <array>
#include <limits>
#include <stdexcept>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/Base64Utils.h"
#include "velmo_stage/Core/GameTime.h"
#include "velmo_stage/Utils/WebUtils.h"

namespace Tech::Velmo::Stage {

namespace asio = boost::asio;
using ::Tech::Velmo::Logger::Log;

std::string HttpPacketServer::ToBase64(std::span<const std::uint8_t> in) { return Velmo::Utils::Base64Utils::Encode(in); }

std::optional<HttpPacketServer::Bytes> HttpPacketServer::FromBase64(std::string_view in) { return Velmo::Utils::Base64Utils::Decode(in); }

// Each packet is encoded on its own, so padding can stand in the middle of the body: a packet of
// 3n+1 bytes ends in "==" and the next one's text follows directly.
std::string HttpPacketServer::BuildBody(const std::vector<PacketPtr>& packets, const std::optional<std::string>& extra) {
    std::string body;
    for (const auto& packet : packets) {
        if (!packet) continue;
        // Must come before ToBytes, so that the bytes are made from the new stamp.
        packet->Time = Core::GameTime::GetUniqueMSTimeStamp();
        body += ToBase64(packet->ToBytes());
    }
    // An empty extra is sent like an absent one, without the separating space.
    if (extra && !extra->empty()) {
        body += ' ';
        body += *extra;
    }
    return body;
}

HttpPacketResult HttpPacketServer::ParseAnswer(std::string_view text) {
    HttpPacketResult result;
    if (text.empty()) return result;
    // Base64 has no space, so the first one ends the packet text and later ones belong to the
    // extra: "QUJD a b" splits into "QUJD" and "a b". A lone trailing space gives an Extra that is
    // present but empty.
    if (const auto space = text.find(' '); space != std::string_view::npos) {
        result.Extra = std::string(text.substr(space + 1));
        text = text.substr(0, space);
    }
    Log::Debug("Text : " + std::string(text));
    const auto bytes = FromBase64(text);
    if (!bytes) throw std::invalid_argument("The answer's packet text is not valid Base64");
    std::span<const std::uint8_t> rest(*bytes);
    for (;;) {
        // The limit leaves room for the header, so header plus length still fits an int32.
        std::size_t used = 0;
        // The whole answer is already in memory (and capped), so any length it holds is checked against it.
        auto packet = Packet::From(rest, used, std::numeric_limits<std::int32_t>::max() - Packet::HEADER_SIZE);
        if (!packet) break;  // a partial last packet is ignored
        result.Packets.push_back(std::move(packet));
        // A view into bytes, moved past the packet just read: 50 bytes left with 20 used leaves 30
        // for the next pass.
        rest = rest.subspan(used);
    }
    return result;
}

// The arguments are taken by value so they live in the coroutine across the wait. The server
// itself must outlive the exchange, since url_ is read when the coroutine runs.
asio::awaitable<HttpPacketResult> HttpPacketServer::Request(std::vector<PacketPtr> packets,
                                                            std::optional<std::string> extra) const {
    const std::string body = BuildBody(packets, extra);
    const auto answer = co_await Utils::WebUtils::Post(url_, std::nullopt, body, {});
    if (!answer || answer->empty()) co_return HttpPacketResult{};
    co_return ParseAnswer(std::string_view(reinterpret_cast<const char*>(answer->data()), answer->size()));
}

asio::awaitable<HttpPacketResult> HttpPacketServer::Request(PacketPtr packet, std::optional<std::string> extra) const {
    std::vector<PacketPtr> packets;
    packets.push_back(std::move(packet));
    co_return co_await Request(std::move(packets), std::move(extra));
}

asio::awaitable<HttpPacketResult> HttpPacketServer::Request(std::int32_t code, std::int32_t info,
                                                            std::optional<Bytes> data,
                                                            std::optional<std::string> extra) const {
    co_return co_await Request(std::make_shared<Packet>(0u, 0, code, info, std::move(data)), std::move(extra));
}

// The text is held by reference and nothing runs until the result is awaited, so the caller's
// string must live until then.
asio::awaitable<HttpPacketResult> HttpPacketServer::Request(std::int32_t code, std::int32_t info,
                                                            const std::optional<std::string>& text,
                                                            std::optional<std::string> extra) const {
    auto packet = std::make_shared<Packet>(0u, 0, code, info, std::nullopt);
    packet->SetStringData(text ? std::string_view(*text) : std::string_view());
    co_return co_await Request(std::move(packet), std::move(extra));
}

asio::awaitable<std::optional<HttpPacketServer::Json>> HttpPacketServer::Request(std::int32_t code, std::int32_t info,
                                                                                 std::shared_ptr<const Json> json,
                                                                                 std::optional<std::string> extra) const {
    const std::optional<std::string> text = json ? json->dump() : std::string("{}");
    auto result = co_await Request(code, info, text, std::move(extra));
    if (result.Packets.empty()) co_return std::nullopt;
    // Only the first packet is read. A body that is not JSON, an empty one included, makes parse
    // throw to the awaiting caller.
    co_return Json::parse(result.Packets.front()->GetStringData().value_or(""));
}

}  // namespace Tech::Velmo::Stage
