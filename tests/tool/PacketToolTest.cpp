/*
 * Runs the built velmo-tool through a shell and checks its exit status, standard output and
 * standard error for the packet and hash subcommands. Run feeds optional input from a file in the
 * test's scratch folder and gathers a Result, and Lines turns JSON output into values to compare.
 * Expected wire bytes come from GameDataPacket called directly in the test, so the tool is held to
 * the library's own encoding. The serve test needs two processes at once, so it opens the server
 * itself and reads the port from it before it uses Run for the client.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "velmo_lite/Net/GameDataPacket.h"

namespace {

namespace fs = std::filesystem;
using Tech::Velmo::Data::Bytes;
using Tech::Velmo::Net::GameDataPacket;

// A status of -1 means that no process was started or that it did not exit normally; real exit
// statuses lie between 0 and 255, so the two cannot be confused.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class PacketTool : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process share the name, which works because the destructor removes the folder after each of
    // them.
    PacketTool() : dir(fs::temp_directory_path() / ("velmo_packet_tool_" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
    }
    ~PacketTool() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Binary mode keeps zero bytes and line ends as given. The temporary stream closes at the end
    // of the statement, so the file is complete before a command reads it.
    void WriteFile(const std::string& name, const std::string& content) const {
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    // A file that cannot be opened reads as an empty string.
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Runs velmo-tool with `args` (shell words) and optional standard input.
    Result Run(const std::string& args, const std::optional<std::string>& input = std::nullopt) {
        // Only the program path is quoted here. The shell splits args into words, so callers put
        // their own quotes around paths and values with spaces.
        std::string cmd = std::string("'") + VELMO_TOOL_PATH + "' " + args;
        if (input) {
            // popen in "r" mode gives only the child's output, so input has to reach it through a
            // file.
            WriteFile("stdin", *input);
            cmd += " < '" + Path("stdin") + "'";
        } else {
            // Without input the tool meets end of file at once instead of waiting on the terminal
            // of whoever runs the tests.
            cmd += " < /dev/null";
        }
        cmd += " 2> '" + Path("stderr") + "'";
        Result r;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return r;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        // pclose waits for the child to end, so the stderr file is complete when it is read below.
        const int st = ::pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.err = ReadFile("stderr");
        return r;
    }

    // A line that is not JSON makes parse throw, which fails the calling test.
    static std::vector<nlohmann::json> Lines(const std::string& out) {
        std::vector<nlohmann::json> lines;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    fs::path dir;
};

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST_F(PacketTool, EncodeWritesWireForm) {
    const auto r = Run("packet encode --sign 1 --time 2 --code 3 --info -4 --data hi");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, str(GameDataPacket(1, 2, 3, -4, Bytes{'h', 'i'}).ToBytes()));

    // Hex digits are taken in either case, and fields that are not given are 0.
    ASSERT_EQ(Run("packet encode --code 9 --data-hex 00FFa0 -o '" + Path("p.bin") + "'").status, 0);
    EXPECT_EQ(ReadFile("p.bin"), str(GameDataPacket(0, 0, 9, 0, Bytes{0, 0xFF, 0xA0}).ToBytes()));

    // The explicit length 9 keeps the zero byte in the middle; built from the bare literal, the
    // string would stop after "file".
    WriteFile("body", std::string("file\0body", 9));
    ASSERT_EQ(Run("packet encode --data-file '" + Path("body") + "'").out,
              str(GameDataPacket(0, 0, 0, 0, Bytes{'f', 'i', 'l', 'e', 0, 'b', 'o', 'd', 'y'}).ToBytes()));

    // With keys: the same bytes as Encode gives.
    std::vector<Bytes> keys = {{0x6b, 0x31}, {0x6b, 0x32}};
    // Encode changes the finished wire bytes in place, with the keys in the order of the --key
    // options below.
    Bytes expected = GameDataPacket(0, 7, 1, 0, Bytes{'s', 'e', 'c', 'r', 'e', 't'}).ToBytes();
    GameDataPacket::Encode(&expected, keys);
    EXPECT_EQ(Run("packet encode --time 7 --code 1 --data secret --key 6b31 --key 6b32").out, str(expected));

    // The body may come from one source only, so --data together with --data-hex is refused.
    EXPECT_NE(Run("packet encode --data a --data-hex 00").status, 0);
    // Out-of-range numbers are refused, not clamped.
    for (const char* args : {"--time 9223372036854775808", "--time -9223372036854775809", "--time 12x", "--code 2147483648"})
        EXPECT_EQ(Run(std::string("packet encode --data a ") + args).status, 2) << args;
    // The largest signed 64-bit value is still accepted; one more, 9223372036854775808, is refused
    // in the loop above.
    EXPECT_EQ(Run("packet encode --time 9223372036854775807 --data a").status, 0);
    // Half a byte: an odd number of hex digits is an error, not padded.
    EXPECT_EQ(Run("packet encode --data-hex 0").status, 2);
    EXPECT_EQ(Run("packet encode --data a --key zz").status, 2);
}

TEST_F(PacketTool, DecodePrintsJsonLinesAndTrailingBytes) {
    // This sign is above 2147483647, so printing it as a signed 32-bit number would show
    // -294967296.
    const Bytes a = GameDataPacket(4000000000u, -5, 1, 2, Bytes{'t', 'e', 'x', 't'}).ToBytes();
    // FF 00 is not valid UTF-8, so this packet gets data_base64 but no data_text.
    const Bytes b = GameDataPacket(0, 0, 3, 0, Bytes{0xFF, 0x00}).ToBytes();
    const Bytes c = GameDataPacket(0, 0, 4, 0, std::nullopt).ToBytes();
    // Three whole packets and then the first 10 bytes of a fourth. The cut-off rest is reported as
    // a line of its own and the exit status stays 0.
    WriteFile("stream", str(a) + str(b) + str(c) + str(c).substr(0, 10));
    const auto r = Run("packet decode '" + Path("stream") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u);
    // Compared as text, because this also fixes the order of the keys, which a comparison of
    // parsed values would not see.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              R"({"length":4,"sign":4000000000,"time":-5,"code":1,"info":2,"data_base64":"dGV4dA==","data_text":"text"})");
    EXPECT_EQ(lines[1]["data_base64"], "/wA=");
    EXPECT_FALSE(lines[1].contains("data_text"));
    EXPECT_EQ(lines[2]["length"], 0);
    EXPECT_EQ(lines[2]["data_text"], "");
    EXPECT_EQ(lines[3], nlohmann::json({{"trailing_bytes", 10}}));

    // Standard input, and keys undo encode.
    const auto enc = Run("packet encode --time 3 --code 5 --data 'hello there' --key 01 --key 0203 --key 04");
    const auto dec = Run("packet decode --key 01 --key 0203 --key 04", enc.out);
    ASSERT_EQ(dec.status, 0) << dec.err;
    const auto d = Lines(dec.out);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]["data_text"], "hello there");
    EXPECT_EQ(d[0]["code"], 5);
}

TEST_F(PacketTool, DecodeRejectsMalformedHeaderAndUnreadableInput) {
    Bytes bad = GameDataPacket().ToBytes();
    bad[0] = 0x80;  // negative length
    const Bytes good = GameDataPacket(0, 0, 1, 0, std::nullopt).ToBytes();
    auto r = Run("packet decode", str(good) + str(bad));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Lines(r.out).size(), 1u);  // the good packet before it
    EXPECT_NE(r.err.find("malformed packet header"), std::string::npos);

    Bytes big = GameDataPacket().ToBytes();
    // The length is big-endian and byte 3 is its lowest, so this header announces 101 bytes, one
    // more than the limit of 100.
    big[3] = 101;
    r = Run("packet decode --max-length 100", str(big));
    EXPECT_EQ(r.status, 2);

    r = Run("packet decode '" + Path("missing") + "'");
    EXPECT_EQ(r.status, 1);  // a file that cannot be read, not bad input
    EXPECT_NE(r.err.find("cannot read"), std::string::npos);
}

TEST_F(PacketTool, HashDigests) {
    WriteFile("check", "123456789");
    // This is 0xCBF43926, the usual CRC-32 check value for these nine digits, printed in decimal.
    EXPECT_EQ(Run("hash crc32 '" + Path("check") + "'").out, "3421780262\n");
    EXPECT_EQ(Run("hash md5", std::string("abc")).out, "900150983cd24fb0d6963f7d28e17f72\n");
    EXPECT_EQ(Run("hash sha256", std::string("abc")).out,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
    // Each step multiplies by 131 and adds the next unit: 97 * 131 + 98 = 12805.
    EXPECT_EQ(Run("hash inthash", std::string("ab")).out, "12805\n");
    // A character outside the basic plane counts as two UTF-16 units.
    const std::uint32_t hi = 0xD83D, lo = 0xDE00;
    // The four UTF-8 bytes become the surrogate pair D83D DE00, so the result is 55357 * 131 +
    // 56832 = 7308599.
    EXPECT_EQ(Run("hash inthash", std::string("\xF0\x9F\x98\x80")).out,
              std::to_string(static_cast<std::int32_t>(hi * 131u + lo)) + "\n");
    EXPECT_EQ(Run("hash crc32", std::string()).out, "0\n");
    EXPECT_NE(Run("hash sha1", std::string("x")).status, 0);
}

TEST_F(PacketTool, ServeEchoesWhatConnectSends) {
    // Port 0 lets the system choose a free port, and --max-packets 2 makes the server end by
    // itself, without which the reading loop and pclose below would wait forever.
    const std::string serveCmd = std::string("'") + VELMO_TOOL_PATH + "' packet serve 0 --max-packets 2 2>/dev/null";
    FILE* serve = ::popen(serveCmd.c_str(), "r");
    ASSERT_NE(serve, nullptr);
    char line[256] = {};
    // Blocks until the server has announced its port, so the client cannot dial too early. The
    // number starts at index 10, after "listening ".
    ASSERT_NE(std::fgets(line, sizeof line, serve), nullptr);
    const std::string first(line);
    ASSERT_EQ(first.rfind("listening ", 0), 0u) << first;
    const int port = std::stoi(first.substr(10));
    ASSERT_GT(port, 0);

    // The first body is text with a JSON escape, which must come back as the UTF-8 bytes C3 A9.
    // The second is base64 for the bytes 00 01.
    const std::string input = R"({"code":3,"data_text":"hi \u00e9"})" "\n"
                              R"({"code":4,"time":9,"sign":1,"info":-2,"data_base64":"AAE="})" "\n";
    const auto r = Run("packet connect 127.0.0.1:" + std::to_string(port) + " --linger 0.5", input);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto echoed = Lines(r.out);
    ASSERT_EQ(echoed.size(), 2u) << r.out;
    EXPECT_EQ(echoed[0]["code"], 3);
    EXPECT_EQ(echoed[0]["data_text"], "hi \xC3\xA9");
    EXPECT_EQ(echoed[1]["time"], 9);
    EXPECT_EQ(echoed[1]["sign"], 1);
    EXPECT_EQ(echoed[1]["info"], -2);
    EXPECT_EQ(echoed[1]["data_base64"], "AAE=");

    // Reads until the server exits. A line longer than the buffer arrives in pieces, which are
    // joined again before Lines parses them.
    std::string printed;
    while (std::fgets(line, sizeof line, serve)) printed += line;
    EXPECT_EQ(::pclose(serve), 0);
    const auto seen = Lines(printed);
    ASSERT_EQ(seen.size(), 2u);
    // Whole objects are compared, so server and client must print the same fields for a packet.
    EXPECT_EQ(seen[0], echoed[0]);
    EXPECT_EQ(seen[1], echoed[1]);
}

TEST_F(PacketTool, ConnectRejectsBadTargetAndGivesUpWhenNobodyListens) {
    // A host name and a target without a port are both usage errors with status 2, while a failed
    // connection below gives status 1.
    EXPECT_EQ(Run("packet connect localhost:1").status, 2);
    EXPECT_EQ(Run("packet connect 127.0.0.1").status, 2);
    // Port 1 on loopback: nothing listens there in a test machine.
    const auto r = Run("packet connect 127.0.0.1:1 --timeout 0.3", std::string("{}\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot connect"), std::string::npos);
}

// Refused dials are retried; the user sees one line with the reason, not each
// retry's exception with the network library's source paths.
TEST_F(PacketTool, ARefusedConnectionIsOneLine) {
    const auto r = Run("packet connect 127.0.0.1:1 --timeout 0.5", std::string("{}\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: cannot connect to 127.0.0.1:1: Connection refused\n");
}

}  // namespace
