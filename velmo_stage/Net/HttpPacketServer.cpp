#include "velmo_stage/Net/HttpPacketServer.h"

#include <array>
#include <limits>
#include <stdexcept>

#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Core/GameTime.h"
#include "velmo_stage/Utils/WebUtils.h"

namespace Tech::Velmo::Stage {

namespace asio = boost::asio;
using Logger::Log;

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decodeTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kDecode = decodeTable();
}  // namespace

std::string HttpPacketServer::ToBase64(std::span<const std::uint8_t> in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    if (i + 1 == in.size()) {
        const std::uint32_t v = std::uint32_t{in[i]} << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

std::optional<HttpPacketServer::Bytes> HttpPacketServer::FromBase64(std::string_view in) {
    if (in.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        const bool last = i + 4 == in.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = in[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return std::nullopt;  // data after padding
            v[k] = kDecode[static_cast<unsigned char>(c)];
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                                std::uint32_t(v[3]);
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

std::string HttpPacketServer::BuildBody(const std::vector<PacketPtr>& packets, const std::optional<std::string>& extra) {
    std::string body;
    for (const auto& packet : packets) {
        if (!packet) continue;
        packet->Time = Core::GameTime::GetUniqueMSTimeStamp();
        body += ToBase64(packet->ToBytes());
    }
    if (extra && !extra->empty()) {
        body += ' ';
        body += *extra;
    }
    return body;
}

HttpPacketResult HttpPacketServer::ParseAnswer(std::string_view text) {
    HttpPacketResult result;
    if (text.empty()) return result;
    if (const auto space = text.find(' '); space != std::string_view::npos) {
        result.Extra = std::string(text.substr(space + 1));
        text = text.substr(0, space);
    }
    Log::Debug("Text : " + std::string(text));
    const auto bytes = FromBase64(text);
    if (!bytes) throw std::invalid_argument("The answer's packet text is not valid Base64");
    std::span<const std::uint8_t> rest(*bytes);
    for (;;) {
        std::size_t used = 0;
        // The whole answer is already in memory (and capped), so any length it holds is checked against it.
        auto packet = Packet::From(rest, used, std::numeric_limits<std::int32_t>::max() - Packet::HEADER_SIZE);
        if (!packet) break;  // a partial last packet is ignored
        result.Packets.push_back(std::move(packet));
        rest = rest.subspan(used);
    }
    return result;
}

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
    co_return Json::parse(result.Packets.front()->GetStringData().value_or(""));
}

}  // namespace Tech::Velmo::Stage
