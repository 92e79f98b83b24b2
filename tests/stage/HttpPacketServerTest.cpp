/*
 * Checks how packets are written into a request body and read back from an answer, first on plain
 * strings and then over HTTP against a test server. A request encodes each packet as its own
 * Base64 piece, while the answers built here encode all packets as one run; in both, the first
 * space separates the packets from an optional extra text. The server tests choose the answer
 * through the URL and run the coroutine until it finishes. A failed post yields an empty result,
 * whereas an undecodable answer throws.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/stage/WebTestSupport.h"
#include "velmo_stage/Net/HttpPacketServer.h"
#include "velmo_stage/Utils/WebUtils.h"

namespace {

using Tech::Velmo::Net::GameDataPacket;
using Tech::Velmo::Stage::HttpPacketResult;
using Tech::Velmo::Stage::HttpPacketServer;
using Tech::Velmo::Stage::Utils::UrlParams;
using Tech::Velmo::Stage::Utils::WebUtils;
using Bytes = std::vector<std::uint8_t>;

std::shared_ptr<GameDataPacket> packet(std::int32_t code, std::string_view body) {
    auto p = std::make_shared<GameDataPacket>(0u, 0, code, 7, std::nullopt);
    p->SetStringData(body);
    return p;
}

// The wire bytes are joined before encoding, so padding can occur just at the very end, unlike in
// a request body.
std::string wireBase64(const std::vector<std::shared_ptr<GameDataPacket>>& ps) {
    Bytes all;
    for (const auto& p : ps) p->ToBytes(all);
    return HttpPacketServer::ToBase64(all);
}

TEST(HttpPacketBodyTest, EachPacketIsItsOwnBase64PieceThenTheExtra) {
    auto a = packet(1, "x");
    auto b = packet(2, "yz");
    // The null entry is skipped and leaves no trace in the body.
    const std::string body = HttpPacketServer::BuildBody({a, nullptr, b}, std::string("hello there"));
    // 25 and 26 bytes of wire form: 36 characters each, with their own padding.
    const std::string pa = HttpPacketServer::ToBase64(a->ToBytes());
    // Encoded after BuildBody, which stamps the packets it is given, so both sides encode the same
    // state.
    const std::string pb = HttpPacketServer::ToBase64(b->ToBytes());
    EXPECT_EQ(pa.size(), 36u);
    EXPECT_TRUE(pa.ends_with("=="));
    EXPECT_TRUE(pb.ends_with("=") && !pb.ends_with("=="));
    EXPECT_EQ(body, pa + pb + " hello there");
    // Each packet got a fresh, distinct time stamp.
    EXPECT_NE(a->Time, 0);
    EXPECT_NE(a->Time, b->Time);
    EXPECT_EQ(HttpPacketServer::BuildBody({}, std::nullopt), "");
    // An empty extra text adds no separating space, exactly like an absent one.
    EXPECT_EQ(HttpPacketServer::BuildBody({}, std::string()), "");
}

TEST(HttpPacketBodyTest, AnswersDecodeWithAndWithoutExtra) {
    auto a = packet(5, "first");
    auto b = packet(6, "");
    const std::string text = wireBase64({a, b});
    // A trailing space gives an extra that is present but empty, no space gives none at all, and
    // later spaces belong to the extra.
    struct Case {
        std::string body;
        std::size_t packets;
        std::optional<std::string> extra;
    };
    const std::vector<Case> cases = {
        {text + " OK", 2, "OK"},
        {text, 2, std::nullopt},
        {text + " ", 2, ""},
        {text + " two words", 2, "two words"},
        {"", 0, std::nullopt},
        {" only extra", 0, "only extra"},
    };
    for (const auto& c : cases) {
        const HttpPacketResult r = HttpPacketServer::ParseAnswer(c.body);
        ASSERT_EQ(r.Packets.size(), c.packets) << c.body;
        EXPECT_EQ(r.Extra, c.extra) << c.body;
        if (c.packets) {
            EXPECT_EQ(r.Packets[0]->Code, 5);
            EXPECT_EQ(r.Packets[0]->GetStringData(), "first");
            // An empty body comes back as no string, not as an empty one.
            EXPECT_EQ(r.Packets[1]->GetStringData(), std::nullopt);
        }
    }
}

TEST(HttpPacketBodyTest, BadAnswersFailOrDropOnlyTheTruncatedTail) {
    Bytes wire = packet(1, "whole")->ToBytes();
    const Bytes second = packet(2, "cut short")->ToBytes();
    // Three bytes are missing from the second packet; the complete first one must still be
    // delivered.
    wire.insert(wire.end(), second.begin(), second.end() - 3);
    const HttpPacketResult r = HttpPacketServer::ParseAnswer(HttpPacketServer::ToBase64(wire));
    ASSERT_EQ(r.Packets.size(), 1u);
    EXPECT_EQ(r.Packets[0]->GetStringData(), "whole");

    // "QUJD=" has five characters, not a multiple of four, and "QU=D" has its padding in the
    // middle.
    for (const std::string bad : {"not base64!", "QUJD=", "QU=D", "QUJD QUJD"}) {
        if (bad == "QUJD QUJD") continue;  // a space starts the extra text: valid
        EXPECT_THROW(HttpPacketServer::ParseAnswer(bad), std::invalid_argument) << bad;
    }
}

TEST(HttpPacketBodyTest, Base64RoundTripsEveryLength) {
    // Lengths 0 to 39 pass through each padding form many times. The byte formula wraps at 256,
    // giving 250, 31, 68 and so on, so high and low values are mixed.
    for (std::size_t n = 0; n < 40; ++n) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 250);
        const auto back = HttpPacketServer::FromBase64(HttpPacketServer::ToBase64(b));
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(*back, b);
    }
}

class HttpPacketServerTest : public velmo::test::WebEngineTest {
protected:
    template <class T>
    T Await(boost::asio::awaitable<T> task) {
        // Runs the task on the test's event loop. An error is rethrown before the value is
        // touched, since a failed task has none, and that lets EXPECT_THROW see it.
        auto r = Spawn(std::move(task));
        EXPECT_TRUE(RunUntil([&] { return r->done; }));
        if (r->error) std::rethrow_exception(r->error);
        return std::move(*r->value);
    }
    // The text parameter is what the server sends back, so a test picks its answer here.
    static std::string ReplyUrl(const std::string& text) { return WebUtils::BuildUrl(Url("/reply"), UrlParams{{"text", text}}); }
};

TEST_F(HttpPacketServerTest, TheBodyReachesTheServerUnchangedThroughTheFormEncoding) {
    // The form decoding a server applies gives back the exact text, '+', '/' and the space included.
    auto a = packet(1, "\xfb\xff");
    const std::string body = HttpPacketServer::BuildBody({a}, std::string("x+y"));
    auto echoed = Await(WebUtils::Post(Url("/echo"), std::nullopt, body));
    ASSERT_TRUE(echoed);
    const auto echo = nlohmann::json::parse(echoed->begin(), echoed->end());
    // The whole body must arrive as the name of one form field; an unescaped '=' from the padding
    // would split it into name and value.
    ASSERT_EQ(echo["form"].size(), 1u);
    EXPECT_EQ(echo["form"][0][0], body);
}

TEST_F(HttpPacketServerTest, AnExchangeDecodesTheAnswer) {
    const std::string answer = wireBase64({packet(10, "pong"), packet(11, "more")});
    HttpPacketServer withExtra(ReplyUrl(answer + " OK"));
    auto req = packet(3, "ping");
    const HttpPacketResult r = Await(withExtra.Request(req));
    ASSERT_EQ(r.Packets.size(), 2u);
    EXPECT_EQ(r.Packets[0]->Code, 10);
    EXPECT_EQ(r.Packets[1]->GetStringData(), "more");
    EXPECT_EQ(r.Extra, "OK");
    EXPECT_NE(req->Time, 0);  // the caller's packet was stamped

    HttpPacketServer plain(ReplyUrl(answer));
    const HttpPacketResult p = Await(plain.Request(1, 2, std::optional<std::string>("text")));
    EXPECT_EQ(p.Packets.size(), 2u);
    EXPECT_EQ(p.Extra, std::nullopt);

    // An empty answer is valid and holds no packets.
    HttpPacketServer empty(ReplyUrl(""));
    EXPECT_TRUE(Await(empty.Request(1, 2, std::optional<Bytes>())).Packets.empty());
}

TEST_F(HttpPacketServerTest, JsonRequestsSendTheJsonTextAndParseTheFirstAnswer) {
    HttpPacketServer server(ReplyUrl(wireBase64({packet(1, R"({"ok":true})")})));
    // A null JSON pointer is accepted as the request's data.
    const auto json = Await(server.Request(4, 5, std::shared_ptr<const nlohmann::json>()));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["ok"], true);

    // Without an answer packet there is nothing to parse, so the result is empty.
    HttpPacketServer none(ReplyUrl(""));
    EXPECT_EQ(Await(none.Request(4, 5, std::make_shared<const nlohmann::json>(nlohmann::json{{"a", 1}}))), std::nullopt);
}

TEST_F(HttpPacketServerTest, ANonBase64AnswerFailsTheTask) {
    HttpPacketServer server(ReplyUrl("%%% not packets"));
    EXPECT_THROW(Await(server.Request(1, 1, std::optional<std::string>("x"))), std::invalid_argument);
}

TEST_F(HttpPacketServerTest, AFailedPostGivesAnEmptyResultAfterThreeAttempts) {
    // The server is told to fail more often than the client tries, so no attempt succeeds. Its hit
    // counter then shows the number of attempts.
    HttpPacketServer server(Url("/flaky?key=packets&fail=99"));
    const HttpPacketResult r = Await(server.Request(1, 1, std::optional<std::string>("x")));
    EXPECT_TRUE(r.Packets.empty());
    EXPECT_EQ(r.Extra, std::nullopt);
    EXPECT_EQ(WebUtils::TextRequest(Url("/hits?key=packets")), "3");
}

}  // namespace
