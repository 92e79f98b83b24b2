/*
 * Runs `velmo-tool http-packet` as client and as server and checks what crosses between them, then
 * sets it against peers that break the rules. Packets go in and come out as one JSON object per
 * line, with the extra text as a last line of its own. Serve wraps the tool's server side,
 * rawPost() sends it bodies the client would not, and HostileServer stalls, drips or refuses
 * connections. The timeout tests measure elapsed time as well as messages, so their limits depend
 * on the tool's retries and pauses.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/host/WebTestServer.h"
#include "tests/tool/ToolFixture.h"

namespace {

class HttpPacketTool : public velmo::test::ToolTest {
protected:
    HttpPacketTool() : ToolTest("velmo_http_packet_tool_") {}

    static std::vector<nlohmann::json> Lines(const std::string& out) {
        std::vector<nlohmann::json> lines;
        std::istringstream in(out);
        // Blank lines are skipped; a line that is not JSON throws, which fails the test.
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    // `velmo-tool http-packet serve 0 ARGS`; its standard output after the "listening" line.
    struct Serve {
        FILE* pipe = nullptr;
        int port = 0;
        // Returns once the tool has printed its first line, so the port is known before a client
        // starts. A failed start leaves port at 0, which tests assert against.
        explicit Serve(const std::string& args) {
            // The command goes through a shell, so args is shell text and values with blanks need
            // their own quotes, as in --extra 'from server'.
            const std::string cmd = std::string("'") + VELMO_TOOL_PATH + "' http-packet serve 0 " + args + " 2>/dev/null";
            pipe = ::popen(cmd.c_str(), "r");
            char line[256] = {};
            // "listening " is 10 characters long, so the number starts at line + 10: "listening
            // 4242" gives 4242.
            if (pipe && std::fgets(line, sizeof line, pipe) && std::string(line).rfind("listening ", 0) == 0)
                port = std::atoi(line + 10);
        }
        // Reads until the tool closes its output, so it returns only when the server ends; start
        // it with --max-exchanges and complete that many exchanges first.
        std::string Rest() {
            std::string out;
            char line[4096];
            while (std::fgets(line, sizeof line, pipe)) out += line;
            return out;
        }
        // Waits for the tool and gives its wait status, 0 for a clean exit. Clearing pipe keeps
        // the destructor from closing it twice.
        int Close() {
            const int rc = ::pclose(pipe);
            pipe = nullptr;
            return rc;
        }
        // For tests that leave at a failed assertion or never call Close(); this waits for the
        // tool as well.
        ~Serve() {
            if (pipe) ::pclose(pipe);
        }
        std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/game"; }
    };

    // One raw HTTP exchange; the status line of the answer.
    static std::string rawPost(int port, const std::string& body) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return "connect failed";
        }
        // "Connection: close" makes the server hang up after its answer, which is what ends the
        // read loop below.
        const std::string req = "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)!::write(fd, req.data(), req.size());
        std::string answer;
        char buf[1024];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        // Without a line break find gives npos and the whole answer is returned, so a cut-off or
        // empty answer shows up in the comparison.
        return answer.substr(0, answer.find("\r\n"));
    }
};

TEST_F(HttpPacketTool, AnExchangeCarriesPacketsAndExtraBothWays) {
    Serve serve("--extra 'from server' --max-exchanges 1");
    ASSERT_GT(serve.port, 0);
    // The Base64 body holds '+' and '/', and the extra text a space and a plus: all must survive.
    const std::string input = R"({"code":3,"info":-2,"data_text":"hi \u00e9"})" "\n\n"
                              R"({"code":4,"sign":1,"data_base64":"+/8="})" "\n";
    const auto r = run({"http-packet", serve.Url(), "--extra", "a b+c"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto answer = Lines(r.out);
    // Two packets and the extra line; the blank line between the packets in the input counts for
    // nothing.
    ASSERT_EQ(answer.size(), 3u) << r.out;
    EXPECT_EQ(answer[0]["code"], 3);
    EXPECT_EQ(answer[0]["info"], -2);
    // The JSON escape for U+00E9 comes back as the character itself, two bytes in UTF-8.
    EXPECT_EQ(answer[0]["data_text"], "hi \xC3\xA9");
    EXPECT_EQ(answer[1]["sign"], 1);
    EXPECT_EQ(answer[1]["data_base64"], "+/8=");
    EXPECT_NE(answer[0]["time"], 0);  // stamped on the way out
    EXPECT_EQ(answer[2], nlohmann::json({{"extra", "from server"}}));

    const auto seen = Lines(serve.Rest());
    EXPECT_EQ(serve.Close(), 0);
    ASSERT_EQ(seen.size(), 3u);
    // The server sends back the packets it got, so both sides print them alike, time stamp
    // included. Just the extra text differs by direction.
    EXPECT_EQ(seen[0], answer[0]);
    EXPECT_EQ(seen[1], answer[1]);
    EXPECT_EQ(seen[2], nlohmann::json({{"extra", "a b+c"}}));
}

TEST_F(HttpPacketTool, BadInputAndBadAnswersAreClearErrors) {
    const auto badLine = run({"http-packet", "http://127.0.0.1:1/"}, "{\"code\":1}\nnot json\n");
    // Status 2 is for a bad command line or bad input, 1 for an exchange that failed. Getting 2
    // here shows that the input was refused before the address mattered.
    EXPECT_EQ(badLine.status, 2);
    EXPECT_NE(badLine.err.find("line 2"), std::string::npos) << badLine.err;

    EXPECT_EQ(run({"http-packet"}).status, 2);

    velmo::test::WebTestServer web;
    // %25 is an encoded percent sign, so the answer's body starts with "%%%", which is outside the
    // Base64 alphabet.
    const auto notBase64 = run({"http-packet", web.Url("/reply?text=%25%25%25+x")}, "{\"code\":1}\n");
    EXPECT_EQ(notBase64.status, 1);
    EXPECT_NE(notBase64.err.find("not valid Base64"), std::string::npos) << notBase64.err;

    // Both posts below are refused, yet the server ends with status 0 after them: a refused
    // request counts as an exchange.
    Serve serve("--max-exchanges 2");
    ASSERT_GT(serve.port, 0);
    EXPECT_EQ(rawPost(serve.port, "%%%"), "HTTP/1.1 400 Bad Request");
    // These letters are all Base64, but three of them are not a whole group of four, so this is
    // refused for its length.
    EXPECT_EQ(rawPost(serve.port, "QUJ"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(serve.Close(), 0);
}

// A loopback listener that misbehaves on purpose: with `backlog` 0 and the
// queue filled it takes no connection at all; otherwise `serve` runs on
// every connection it accepts until the listener is stopped.
class HostileServer {
public:
    // Without a function the server takes no connections; with one it starts a thread. serve must
    // return soon after stop is set, because the destructor joins that thread.
    explicit HostileServer(std::function<void(int fd, const std::atomic<bool>& stop)> serve = {})
        : serve_(std::move(serve)) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The address was bound with port 0, so the kernel chose one; it has to be read back
        // before Url() can name it.
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::listen(fd, serve_ ? 16 : 0);
        if (!serve_) {
            // Fill the queue: later connection attempts are dropped unanswered.
            for (int i = 0; i < 3; ++i) {
                // Non-blocking, so connect returns at once even when the queue is already full.
                // The sockets stay open until the destructor, since closing them could free their
                // places.
                const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                (void)::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
                fillers.push_back(c);
            }
            return;
        }
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        thread = std::thread([this] {
            while (!stop) {
                const int c = ::accept(fd, nullptr, nullptr);
                // The listener is non-blocking, so accept fails at once when nobody is waiting,
                // and the loop gets to look at stop every 10 ms.
                if (c < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                // Connections are served one after another. On Linux an accepted socket does not
                // inherit the listener's non-blocking flag, so reads in serve_ wait for data.
                serve_(c, stop);
                ::close(c);
            }
        });
    }
    ~HostileServer() {
        // The order matters: the thread uses the listener, so it must have ended before the
        // descriptor is closed.
        stop = true;
        if (thread.joinable()) thread.join();
        for (const int c : fillers) ::close(c);
        ::close(fd);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/game"; }

    int fd = -1;
    int port = 0;

private:
    std::function<void(int, const std::atomic<bool>&)> serve_;
    std::vector<int> fillers;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Sleeps in small steps so the server stops promptly.
void pause(const std::atomic<bool>& stop, std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (!stop && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(HttpPacketTool, AServerThatNeverAnswersEndsTheExchangeAtTheNoProgressTimeout) {
    // It reads the request and then says nothing.
    HostileServer silent([](int fd, const std::atomic<bool>& stop) {
        char buf[4096];
        (void)!::read(fd, buf, sizeof buf);
        // Longer than the 20 s allowed below, so the tool has to give up by itself and cannot pass
        // because the server hung up.
        pause(stop, std::chrono::seconds(30));
    });
    const auto start = std::chrono::steady_clock::now();
    const auto r = run({"http-packet", silent.Url(), "--timeout", "0.5", "--max-time", "0"}, "{\"code\":1}\n");
    // Three attempts of 0.5 s and three pauses of 3 s make about 10.5 s, well inside the limit.
    EXPECT_EQ(r.status, 1) << r.err;
    // Three attempts and the pauses after them (3 s each).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(r.err.find("error=No data moved for 500 ms"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("error: no answer from " + silent.Url()), std::string::npos) << r.err;
}

TEST_F(HttpPacketTool, AServerThatTakesNoConnectionEndsAtTheConnectTimeout) {
    HostileServer full;
    const auto start = std::chrono::steady_clock::now();
    const auto r = run({"http-packet", full.Url(), "--connect-timeout", "0.3", "--timeout", "0", "--max-time", "0"},
                       "{\"code\":1}\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
    EXPECT_NE(r.err.find("after 300 ms: Timeout was reached"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("error: no answer from " + full.Url()), std::string::npos) << r.err;
}

TEST_F(HttpPacketTool, AServerThatDripsItsAnswerEndsAtTheDeadline) {
    // Fast enough for the no-progress check, too slow ever to finish.
    HostileServer drip([](int fd, const std::atomic<bool>& stop) {
        char buf[4096];
        (void)!::read(fd, buf, sizeof buf);
        // At one byte every 100 ms the promised 100000 bytes would take about 10000 s, while the 1
        // s no-progress limit is never reached.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        (void)!::write(fd, head.data(), head.size());
        while (!stop && ::write(fd, "A", 1) == 1) pause(stop, std::chrono::milliseconds(100));
    });
    const auto start = std::chrono::steady_clock::now();
    const auto r = run({"http-packet", drip.Url(), "--timeout", "1", "--max-time", "2"}, "{\"code\":1}\n");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_GE(took, std::chrono::seconds(2));
    // Three attempts of 2 s with their pauses would take longer than this, so the deadline must
    // cover the whole exchange and not each attempt.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(r.err.find("error: no answer from " + drip.Url() + " within 2 s"), std::string::npos) << r.err;
    // The bytes that did arrive must not be printed as if they were an answer.
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST_F(HttpPacketTool, StartingTheToolDoesNotLoadTheNetworkLibrary) {
    ::setenv("LD_DEBUG", "libs", 1);
    // LD_DEBUG=libs makes the glibc loader write its library searches to standard error, and child
    // processes inherit the setting, so err shows what was loaded.
    const auto version = run({"--version"});
    Serve serve("--max-exchanges 1");
    const auto exchange = run({"http-packet", serve.Url()}, "{\"code\":1}\n");
    ::unsetenv("LD_DEBUG");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err.find("libcurl"), std::string::npos);
    EXPECT_NE(version.err.find("libvelmo_host.so"), std::string::npos);  // the trace is on
    EXPECT_EQ(exchange.status, 0);
    // The counterpart to the --version check: the library does appear once an exchange needs it,
    // so its absence above means it is loaded on demand.
    EXPECT_NE(exchange.err.find("libcurl"), std::string::npos);
}

}  // namespace
