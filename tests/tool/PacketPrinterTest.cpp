// The packet printer of `packet serve`: lines byte for byte as the JSON tree
// prints them, order and completeness across the writer thread, and a
// producer held back while the output is not read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/velmo-tool/PacketPrinter.h"
#include "velmo_lite/Net/GameDataPacket.h"
#include "velmo_lite/Utils/Base64Utils.h"

namespace {

using Tech::Velmo::Data::Bytes;
using Tech::Velmo::Net::GameDataPacket;
using velmo::tool::PacketPrinter;
using namespace std::string_literals;

// Reads a pipe's far end into a string on a thread of its own.
class PipeReader {
public:
    PipeReader() {
        EXPECT_EQ(::pipe(fds), 0);
    }
    ~PipeReader() {
        CloseWrite();
        Join();
        ::close(fds[0]);
    }
    int WriteFd() const { return fds[1]; }
    void Start() {
        thread = std::thread([this] {
            char buf[65536];
            for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
        });
    }
    void CloseWrite() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    void Join() {
        if (thread.joinable()) thread.join();
    }
    std::string text;

private:
    int fds[2] = {-1, -1};
    std::thread thread;
};

std::string printed(const std::vector<Bytes>& wires) {
    PipeReader pipe;
    pipe.Start();
    {
        PacketPrinter printer(pipe.WriteFd());
        for (const auto& w : wires) printer.Add(w);
        // No Publish: finishing alone must print everything.
    }
    pipe.CloseWrite();
    pipe.Join();
    return pipe.text;
}

TEST(PacketPrinter, LinesPrintAsTheJsonTreeDoes) {
    struct Case {
        std::uint32_t sign;
        std::int64_t time;
        std::int32_t code, info;
        std::string body;
        bool text;  // the body is UTF-8, so data_text is printed
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, "", true},
        {1, 2, 3, 4, "plain ascii body", true},
        {4294967295u, -9223372036854775807LL - 1, -2147483647 - 1, 2147483647, "x", true},
        {7, 9223372036854775807LL, -1, -1, "quote \" backslash \\ slash /", true},
        {0, 0, 0, 0, "controls \x01\x1f\x7f\b\f\n\r\t nul \0!"s, true},
        {0, 0, 0, 0, "two \xC3\xA9 three \xE4\xB8\x80 four \xF0\x9F\x98\x80", true},
        {0, 0, 0, 0, "ascii then bad \xFF", false},
        {0, 0, 0, 0, "\x80 lone continuation", false},
        {0, 0, 0, 0, "overlong \xC0\xAF", false},
        {0, 0, 0, 0, "truncated \xE4\xB8", false},
        {0, 0, 0, 0, "surrogate \xED\xA0\x80", false},
        {0, 0, 0, 0, "ab", true},
        {0, 0, 0, 0, "abcd", true},
        {0, 0, 0, 0, std::string(300000, 'q'), true},
    };
    std::vector<Bytes> wires;
    std::string want;
    for (const auto& c : cases) {
        const Bytes body(c.body.begin(), c.body.end());
        wires.push_back(GameDataPacket(c.sign, c.time, c.code, c.info, body).ToBytes());
        nlohmann::ordered_json j;
        j["length"] = static_cast<std::int32_t>(body.size());
        j["sign"] = c.sign;
        j["time"] = c.time;
        j["code"] = c.code;
        j["info"] = c.info;
        j["data_base64"] = Tech::Velmo::Utils::Base64Utils::Encode(body);
        if (c.text) j["data_text"] = c.body;
        want += j.dump() + "\n";
    }
    EXPECT_EQ(printed(wires), want);
}

// A wire packet whose code and info say who sent it and which it was.
Bytes numbered(int who, int seq) {
    Bytes body(static_cast<std::size_t>(seq % 50), static_cast<std::uint8_t>('a' + who % 26));
    return GameDataPacket(0, 0, who, seq, std::move(body)).ToBytes();
}

// (code, info) of every printed line, in order.
std::vector<std::pair<int, int>> ids(const std::string& text) {
    std::vector<std::pair<int, int>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line);
        out.emplace_back(j["code"].get<int>(), j["info"].get<int>());
    }
    return out;
}

TEST(PacketPrinter, StalledOutputHoldsTheProducerBackAndLosesNothing) {
    constexpr int kPackets = 20000;
    PipeReader pipe;
    std::atomic<int> added{0};
    {
        PacketPrinter printer(pipe.WriteFd(), 4096);
        std::thread producer([&] {
            for (int i = 0; i < kPackets; ++i) {
                // Several packets per Add, as one receive holds several.
                Bytes wire = numbered(1, 2 * i);
                const Bytes second = numbered(1, 2 * i + 1);
                wire.insert(wire.end(), second.begin(), second.end());
                printer.Add(wire);
                if (i % 7 == 0) printer.Publish();
                added.fetch_add(1);
            }
        });
        // Nobody reads yet: the pipe fills, the writer blocks, and so must the producer.
        int seen = -1;
        for (int spins = 0; spins < 100 && (added.load() == 0 || added.load() != seen); ++spins) {
            seen = added.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_LT(added.load(), kPackets);
        pipe.Start();
        producer.join();
    }
    pipe.CloseWrite();
    pipe.Join();
    const auto got = ids(pipe.text);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(2 * kPackets));
    for (int i = 0; i < 2 * kPackets; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], std::make_pair(1, i));
}

TEST(PacketPrinter, AddAfterFinishIsDroppedAndEmptyAddsPrintNothing) {
    PipeReader pipe;
    pipe.Start();
    PacketPrinter printer(pipe.WriteFd());
    printer.Add({});
    printer.Publish();
    printer.Add(numbered(2, 0));
    printer.Finish();
    printer.Add(numbered(2, 1));
    printer.Finish();
    EXPECT_FALSE(printer.Failed());
    pipe.CloseWrite();
    pipe.Join();
    EXPECT_EQ(ids(pipe.text), (std::vector<std::pair<int, int>>{{2, 0}}));
}

}  // namespace

namespace {

// A header number that does not fit its field is refused with the field
// named; the JSON library alone would wrap it (4294967297 -> 1, -1 -> 4294967295).
TEST(PacketJsonLine, NumbersOutsideTheirFieldAreRefusedWithTheFieldNamed) {
    struct Case {
        std::string line, field;
    };
    const std::vector<Case> refused = {
        {R"({"code":4294967297})", "code"},
        {R"({"code":2147483648})", "code"},
        {R"({"code":1e20})", "code"},
        {R"({"code":1.5})", "code"},
        {R"({"code":"7"})", "code"},
        {R"({"sign":-1})", "sign"},
        {R"({"sign":4294967296})", "sign"},
        {R"({"info":-2147483649})", "info"},
        {R"({"time":9223372036854775808})", "time"},
        {R"({"time":1e19})", "time"},
    };
    for (const auto& c : refused) {
        std::string error;
        EXPECT_FALSE(velmo::tool::PacketFromJsonLine(c.line, error)) << c.line;
        EXPECT_EQ(error.rfind(c.field + ": want an integer from ", 0), 0u) << c.line << ": " << error;
    }
    std::string error;
    const auto edge = velmo::tool::PacketFromJsonLine(
        R"({"sign":4294967295,"time":-9223372036854775808,"code":-2147483648,"info":2147483647})", error);
    ASSERT_TRUE(edge) << error;
    EXPECT_EQ(edge->Sign, 4294967295u);
    EXPECT_EQ(edge->Time, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(edge->Code, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(edge->Info, std::numeric_limits<std::int32_t>::max());
}

}  // namespace
