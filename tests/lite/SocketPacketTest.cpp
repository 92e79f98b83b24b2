/*
 * Drives a packet client and a line-based text connection over real loopback sockets, on one
 * thread. A test writes to a raw socket with blocking calls, then runs the fixture's io_context
 * until the awaited state appears; the connection under test handles nothing in between, so
 * results are checked after RunUntil or RunFor. Recording subclasses keep what reaches the hooks,
 * and one TCP write or several decide how the bytes are grouped. The packet tests cover framing,
 * resynchronising after errors and redialing; the text tests cover splitting at line feeds and the
 * line size limit.
 */
#include "tests/lite/SocketTestSupport.h"

#include <cstdio>

#include "velmo_lite/Net/GamePacketClient.h"
#include "velmo_lite/Net/GameTextDataConn.h"

namespace {

using namespace velmo::test;
using namespace std::chrono_literals;


// Counts receives before passing the bytes to the base class, which calls OnPacket while it parses
// them. That lets each packet be tied to the receive that completed it.
class RecordingPacketClient : public GamePacketClient {
public:
    using GamePacketClient::GamePacketClient;
    // Runs once per established connection, so a value of 2 means the client has redialed.
    void OnStart() override { ++starts; }
    void OnData(Bytes data) override {
        ++receives;
        GamePacketClient::OnData(std::move(data));
    }
    void OnPacket(std::shared_ptr<GameDataPacket> packet) override {
        packetsAtReceive.push_back(receives);
        packets.push_back(std::move(packet));
        // The packet is stored before the throw, so a failing packet still counts in `packets`.
        // Zero switches throwing off, so packets with code 0 can't be made to fail.
        if (throwOnCode && packets.back()->Code == throwOnCode) throw std::runtime_error("packet broke");
    }
    // Bytes received but not yet consumed as packets.
    std::int32_t Buffered() const { return buffer.Size(); }
    int starts = 0;
    int receives = 0;
    std::int32_t throwOnCode = 0;
    std::vector<int> packetsAtReceive;
    std::vector<std::shared_ptr<GameDataPacket>> packets;
};

// A packet client connected to a raw socket that the test writes to directly.
class SocketPacket : public SocketFixture {
protected:
    // Port 0 lets the system pick a free port, so the acceptor must exist before the client can be
    // told where to dial. The kernel completes the handshake from the listen queue, so the client
    // is already connected when the blocking accept() runs and the accept returns at once.
    void Connect() {
        acceptor = std::make_unique<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        client = std::make_shared<RecordingPacketClient>("127.0.0.1", acceptor->local_endpoint().port());
        Spawn(client->Connect(), client);
        ASSERT_TRUE(RunUntil([&] { return client->Connected() && client->starts == 1; }));
        server = std::make_unique<tcp::socket>(acceptor->accept());
    }
    void TearDown() override {
        // Null when a test uses its own client, or after the hostile length test has reset it.
        if (client) client->Disconnect();
    }
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<tcp::socket> server;
    std::shared_ptr<RecordingPacketClient> client;
};

TEST_F(SocketPacket, SeveralPacketsInOneReceiveComeInOrder) {
    Connect();
    Bytes chunk = GameDataPacket(0, 0, 1, 0, Bytes(6, 'a')).ToBytes();   // 30 bytes
    const Bytes second = GameDataPacket(0, 0, 2, 0, Bytes(16, 'b')).ToBytes();  // 40 bytes
    // Joined into one write, since two writes could arrive as two receives and hide what is
    // tested.
    chunk.insert(chunk.end(), second.begin(), second.end());
    ASSERT_EQ(chunk.size(), 70u);
    asio::write(*server, asio::buffer(chunk));
    ASSERT_TRUE(RunUntil([&] { return client->packets.size() == 2; }));
    EXPECT_EQ(client->packets[0]->Code, 1);
    EXPECT_EQ(client->packets[1]->Code, 2);
    EXPECT_EQ(client->packets[1]->Data, Bytes(16, 'b'));
    // Both packets were delivered during the first OnData call, so the parser loops until the
    // buffer holds no complete packet.
    EXPECT_EQ(client->packetsAtReceive, (std::vector<int>{1, 1}));
    EXPECT_EQ(client->Buffered(), 0);
}

// The wire size is 24 header bytes plus 1976 body bytes. The first half carries the whole header
// and 976 bytes of body, so the client knows the length but must wait for the rest.
TEST_F(SocketPacket, PacketSplitAcrossReceivesIsReassembled) {
    Connect();
    Bytes body(1976);
    // The values repeat every 256 bytes (body[300] is 44), so bytes lost or swapped at the seam
    // show up in the comparison.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i);
    const Bytes wire = GameDataPacket(9, 1234567890123LL, 5, -1, body).ToBytes();
    ASSERT_EQ(wire.size(), 2000u);
    asio::write(*server, asio::buffer(wire.data(), 1000));
    // Waiting here forces the split: without it the kernel could merge both halves into one
    // receive.
    ASSERT_TRUE(RunUntil([&] { return client->Buffered() == 1000; }));
    EXPECT_TRUE(client->packets.empty());
    asio::write(*server, asio::buffer(wire.data() + 1000, 1000));
    ASSERT_TRUE(RunUntil([&] { return client->packets.size() == 1; }));
    const auto& p = *client->packets[0];
    EXPECT_EQ(p.Sign, 9u);
    EXPECT_EQ(p.Time, 1234567890123LL);
    EXPECT_EQ(p.Info, -1);
    EXPECT_EQ(p.Data, body);
    // Not an exact 2, because TCP may deliver a single write in several pieces.
    EXPECT_GE(client->receives, 2);
}

// An exception from OnPacket ends the parsing of that receive but keeps the connection and the
// unread bytes. The following packet is not handled until more data arrives.
TEST_F(SocketPacket, FailingOnPacketKeepsLaterPacketsForNextReceive) {
    Connect();
    client->throwOnCode = 1;
    Bytes chunk = GameDataPacket(0, 0, 1, 0, std::nullopt).ToBytes();
    const Bytes second = GameDataPacket(0, 0, 2, 0, std::nullopt).ToBytes();
    chunk.insert(chunk.end(), second.begin(), second.end());
    asio::write(*server, asio::buffer(chunk));
    ASSERT_TRUE(RunUntil([&] { return log.Count("msg=packet broke") == 1; }));
    EXPECT_EQ(client->packets.size(), 1u);
    // Exactly the second packet, a bare 24-byte header. The failed one has already left the
    // buffer, so it isn't delivered again.
    EXPECT_EQ(client->Buffered(), 24);
    const Bytes third = GameDataPacket(0, 0, 3, 0, std::nullopt).ToBytes();
    // This receive restarts parsing, which yields the waiting packet 2 first and then packet 3.
    asio::write(*server, asio::buffer(third));
    ASSERT_TRUE(RunUntil([&] { return client->packets.size() == 3; }));
    EXPECT_EQ(client->packets[1]->Code, 2);
    EXPECT_EQ(client->packets[2]->Code, 3);
}

// Sends a header whose length is out of range and no body, so the client has to reject it from the
// header alone. 0xFFFFFFFF is -1 as a signed 32-bit value, 0x7FFFFFFF is the largest positive one,
// and 101 is one past a limit of 100.
TEST_F(SocketPacket, HostileLengthClosesTheConnectionAndClientRedials) {
    struct Case {
        std::int32_t limit;
        std::uint32_t length;
    };
    for (const auto& c : std::vector<Case>{{GameDataPacket::DEFAULT_MAX_DATA_SIZE, 0xFFFFFFFFu},
                                           {GameDataPacket::DEFAULT_MAX_DATA_SIZE, 0x7FFFFFFFu},
                                           {100, 101}}) {
        Connect();
        // Set after Connect(), which creates a new client in each round.
        client->MaxDataSize = c.limit;
        Bytes bad = GameDataPacket(0, 0, 0, 0, std::nullopt).ToBytes();
        // The length fills the first four bytes, highest byte first: 101 becomes 0, 0, 0, 101. It
        // counts the body only, so it was 0 in this header-only packet.
        bad[0] = static_cast<std::uint8_t>(c.length >> 24);
        bad[1] = static_cast<std::uint8_t>(c.length >> 16);
        bad[2] = static_cast<std::uint8_t>(c.length >> 8);
        bad[3] = static_cast<std::uint8_t>(c.length);
        // Keeps messages from earlier rounds out of the counts below.
        log.records.clear();
        asio::write(*server, asio::buffer(bad));
        // The acceptor is still listening, so the redial completes in its queue before the test
        // accepts it.
        ASSERT_TRUE(RunUntil([&] { return client->starts == 2; })) << c.length;
        EXPECT_EQ(log.Count("Bad packet header, closing connection"), 1u);
        EXPECT_EQ(log.Count("Bad packet length"), 1u);
        // The old connection was closed on our side.
        std::uint8_t b;
        boost::system::error_code ec;
        server->read_some(asio::buffer(&b, 1), ec);
        EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
        // The new connection starts with an empty buffer and works.
        auto next = std::make_unique<tcp::socket>(acceptor->accept());
        asio::write(*next, asio::buffer(GameDataPacket(0, 0, 77, 0, std::nullopt).ToBytes()));
        ASSERT_TRUE(RunUntil([&] { return !client->packets.empty() && client->packets.back()->Code == 77; }));
        client->Disconnect();
        // Gives the closing work time to run before the test drops its reference and the next
        // round starts.
        RunFor(10ms);
        client.reset();
    }
}

// Sends through each overload and compares the raw bytes. A null string gives a bare header, and a
// null packet adds nothing to the expected size.
TEST_F(SocketPacket, SendPacketWritesHeaderWithCodeOnly) {
    Connect();
    // The client is a parameter, not a capture: a coroutine copies its parameters into its frame,
    // while captures would die with the temporary lambda at the end of this statement.
    Spawn([](std::shared_ptr<RecordingPacketClient> c) -> asio::awaitable<void> {
        co_await c->SendPacket(7, static_cast<const char*>(nullptr));
        co_await c->SendPacket(8, std::string("\xC3\xA9"));
        co_await c->SendPacket(9, Bytes(3, 0xEE));
        auto p = std::make_shared<GameDataPacket>(1, 2, 3, 4, Bytes(1, 'z'));
        co_await c->Send(std::shared_ptr<const GameDataPacket>(p));
        co_await c->Send(std::shared_ptr<const GameDataPacket>());
    }(client));
    // A 24-byte header each, plus bodies of 0, 2, 3 and 1 bytes. The packets therefore start at
    // offsets 0, 24, 50 and 77.
    const std::size_t expected = 24 + 26 + 27 + 25;
    ASSERT_TRUE(RunUntil([&] { return server->available() >= expected; }));
    Bytes got(expected);
    asio::read(*server, asio::buffer(got));
    Bytes want(24, 0);
    // Byte 19 is the low byte of the big-endian code; the other header fields stay zero.
    want[19] = 7;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    EXPECT_EQ(Bytes(got.begin() + 24, got.begin() + 50),
              GameDataPacket(0, 0, 8, 0, Bytes{0xC3, 0xA9}).ToBytes());
    EXPECT_EQ(Bytes(got.begin() + 50, got.begin() + 77), GameDataPacket(0, 0, 9, 0, Bytes(3, 0xEE)).ToBytes());
    EXPECT_EQ(Bytes(got.begin() + 77, got.end()), GameDataPacket(1, 2, 3, 4, Bytes(1, 'z')).ToBytes());
}

// The wire form against a peer written without this code base.
TEST_F(SocketPacket, TalksToIndependentPythonPeer) {
    const std::string cmd = std::string("python3 ") + VELMO_TEST_DATA_DIR + "/net/packet_peer.py 2";
    FILE* peer = ::popen(cmd.c_str(), "r");
    ASSERT_NE(peer, nullptr);
    char line[64] = {};
    // The script's first output line is its port. Reading it blocks until the script has printed
    // it, so the client doesn't dial too early.
    ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
    const int port = std::atoi(line);
    ASSERT_GT(port, 0);
    auto c = std::make_shared<RecordingPacketClient>("127.0.0.1", port);
    Spawn(c->Connect(), c);
    ASSERT_TRUE(RunUntil([&] { return c->Connected(); }));
    Spawn([](std::shared_ptr<RecordingPacketClient> cl) -> asio::awaitable<void> {
        co_await cl->SendPacket(5, std::string("hello \xC3\xA9"));
        auto p = std::make_shared<GameDataPacket>(0xDEADBEEFu, -42, -9, 3, Bytes(2000, 'q'));
        co_await cl->Send(std::shared_ptr<const GameDataPacket>(p));
    }(c));
    ASSERT_TRUE(RunUntil([&] { return c->packets.size() == 2; }));
    c->Disconnect();
    // pclose() waits for the script to exit and returns its status, so a failure inside the script
    // fails the test too.
    EXPECT_EQ(::pclose(peer), 0);
    // The replies carry the code plus one (5 to 6, -9 to -8), the body size in bytes as Info, and
    // the body with ASCII letters in upper case. "hello \xC3\xA9" is 8 bytes because the last
    // character takes two.
    EXPECT_EQ(c->packets[0]->Code, 6);
    EXPECT_EQ(c->packets[0]->Info, 8);
    EXPECT_EQ(c->packets[0]->GetStringData(), "HELLO \xC3\xA9");
    EXPECT_EQ(c->packets[1]->Sign, 0xDEADBEEFu);
    EXPECT_EQ(c->packets[1]->Time, -42);
    EXPECT_EQ(c->packets[1]->Code, -8);
    EXPECT_EQ(c->packets[1]->Info, 2000);
    EXPECT_EQ(c->packets[1]->Data, Bytes(2000, 'Q'));
}

// ---- text lines ----

class RecordingTextConn : public GameTextDataConn {
public:
    void OnText(std::string text) override {
        // Stored before the throw, so a failing line is still counted.
        lines.push_back(text);
        if (text == "boom") throw std::runtime_error("text broke");
    }
    std::vector<std::string> lines;
};

// Here the connection under test is the accepted side, and `peer` is the raw socket that dialed
// in. It has to connect before the blocking accept(), which would otherwise wait forever on this
// single thread.
class SocketText : public SocketFixture {
protected:
    void SetUp() override {
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        peer = std::make_unique<tcp::socket>(Peer(acceptor.local_endpoint().port()));
        auto accepted = std::make_shared<TcpSocket>(acceptor.accept());
        conn = std::make_shared<RecordingTextConn>();
        Spawn(conn->Start(accepted), conn);
        ASSERT_TRUE(RunUntil([&] { return conn->Connected(); }));
    }
    void TearDown() override { conn->Close(); }
    void Send(std::string_view s) { asio::write(*peer, asio::buffer(s.data(), s.size())); }
    std::unique_ptr<tcp::socket> peer;
    std::shared_ptr<RecordingTextConn> conn;
};

TEST_F(SocketText, LinesAreCutAtLineFeed) {
    Send("ab\ncd");
    ASSERT_TRUE(RunUntil([&] { return conn->lines.size() == 1; }));
    EXPECT_EQ(conn->lines[0], "ab");
    // Time for a wrong early delivery of the unfinished "cd" to show.
    RunFor(10ms);
    EXPECT_EQ(conn->lines.size(), 1u);
    Send("\n");
    ASSERT_TRUE(RunUntil([&] { return conn->lines.size() == 2; }));
    EXPECT_EQ(conn->lines[1], "cd");
    // Two line feeds: two empty lines.
    Send("\n\n");
    ASSERT_TRUE(RunUntil([&] { return conn->lines.size() == 4; }));
    EXPECT_EQ(conn->lines, (std::vector<std::string>{"ab", "cd", "", ""}));
    Send("crlf\r\n");
    ASSERT_TRUE(RunUntil([&] { return conn->lines.size() == 5; }));
    // Only the line feed is a delimiter, so a carriage return stays in the text.
    EXPECT_EQ(conn->lines[4], "crlf\r");
}

TEST_F(SocketText, MultiByteCharacterSplitAcrossReceives) {
    Send("x\xE4\xB8");
    // The log line proves that "x" and two of the character's three bytes arrived on their own.
    // Decoding them at this point would damage the character.
    ASSERT_TRUE(RunUntil([&] { return log.Count("OnData: 3") == 1; }));
    Send("\xAD\n");
    ASSERT_TRUE(RunUntil([&] { return conn->lines.size() == 1; }));
    EXPECT_EQ(conn->lines[0], "x\xE4\xB8\xAD");
}

// Unlike the packet client, a throwing handler doesn't postpone the rest: the second line of the
// same write is delivered without further data.
TEST_F(SocketText, FailingOnTextIsLoggedAndNextLineRuns) {
    Send("boom\nafter\n");
    ASSERT_TRUE(RunUntil([&] { return conn->lines.size() == 2; }));
    EXPECT_EQ(conn->lines[1], "after");
    EXPECT_EQ(log.Count("Execute OnText() error, msg=text broke"), 1u);
}

// A line feed inside the text becomes a space, so one call stays one line. Empty text sends
// nothing, leaving 4 bytes for "a b\n" and 3 for the last call.
TEST_F(SocketText, SendTextReplacesDelimiter) {
    Spawn([](std::shared_ptr<RecordingTextConn> c) -> asio::awaitable<void> {
        co_await c->SendText("");
        co_await c->SendText("a\nb");
        co_await c->SendText("\xC3\xA9");
    }(conn));
    ASSERT_TRUE(RunUntil([&] { return peer->available() >= 7; }));
    std::string got(7, '\0');
    asio::read(*peer, asio::buffer(got.data(), got.size()));
    EXPECT_EQ(got, "a b\n\xC3\xA9\n");
}

// The limit applies to the unfinished line as it accumulates: 1500 bytes pass, 3000 exceed 2000
// and close the connection. The partial text never reaches OnText.
TEST_F(SocketText, EndlessLineClosesConnection) {
    conn->MaxLineSize = 2000;
    Send(std::string(1500, 'a'));
    RunFor(10ms);
    EXPECT_TRUE(conn->Connected());
    Send(std::string(1500, 'a'));
    ASSERT_TRUE(RunUntil([&] { return !conn->Connected(); }));
    EXPECT_EQ(log.Count("Text line too long, closing connection"), 1u);
    EXPECT_TRUE(conn->lines.empty());
}

}  // namespace
