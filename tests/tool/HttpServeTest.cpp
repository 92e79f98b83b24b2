// The tool's two servers under hostile conditions: `http-packet serve` out of
// descriptors, with lying and hoarding clients, with a bad extra text, and
// both servers when the reader of their standard output goes away.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "velmo_lite/Net/GameDataPacket.h"
#include "velmo_lite/Utils/Base64Utils.h"

namespace {

namespace fs = std::filesystem;
using Tech::Velmo::Data::Bytes;
using Tech::Velmo::Net::GameDataPacket;
using Tech::Velmo::Utils::Base64Utils;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// `velmo-tool ARGS` (a server) as a child: standard output on a pipe whose
// first line gives the port, standard error in a file. `maxFiles` lowers the
// child's descriptor limit.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args, rlim_t maxFiles = 0) {
        errPath = fs::temp_directory_path() / ("velmo_httpserve_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        int out[2];
        if (::pipe(out) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            // A test that dies does not leave its server behind.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            ::close(err);
            if (maxFiles > 0) {
                rlimit lim{};
                ::getrlimit(RLIMIT_NOFILE, &lim);
                lim.rlim_cur = maxFiles;
                ::setrlimit(RLIMIT_NOFILE, &lim);
            }
            args.insert(args.begin(), VELMO_TOOL_PATH);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(VELMO_TOOL_PATH, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        outFd = out[0];
        std::string line;
        for (char c; ::read(outFd, &c, 1) == 1 && c != '\n';) line += c;
        if (line.rfind("listening ", 0) == 0) port = std::stoi(line.substr(10));
    }
    ~ServerProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (reader.joinable()) reader.join();
        if (outFd >= 0) ::close(outFd);
        fs::remove(errPath);
    }
    // Keeps reading standard output (into `printed`) so the server never blocks on it.
    void DrainOutput() {
        reader = std::thread([this] {
            char buf[65536];
            for (ssize_t n; (n = ::read(outFd, buf, sizeof buf)) > 0;) printed.append(buf, static_cast<std::size_t>(n));
        });
    }
    // The reader of standard output goes away.
    void CloseOutput() {
        ::close(outFd);
        outFd = -1;
    }
    // The wait status once the child has ended within `limit`; nothing while it runs.
    std::optional<int> WaitExit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) {
                pid = -1;
                return raw;
            }
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }
    int Stop() {
        ::kill(pid, SIGTERM);
        const auto raw = WaitExit(10s);
        if (reader.joinable()) reader.join();
        return raw && WIFEXITED(*raw) ? WEXITSTATUS(*raw) : -1;
    }
    std::string Err() const {
        std::ifstream in(errPath);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A field of /proc/PID/status in bytes ("VmRSS", "VmSize").
    std::size_t Memory(const std::string& field) const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
        return 0;
    }

    pid_t pid = -1;
    int port = 0;
    int outFd = -1;
    std::string printed;
    std::thread reader;
    fs::path errPath;
};

// `sendBuffer` > 0 fixes the socket's send buffer, so the kernel cannot take
// megabytes of a request the server does not read.
int connectTo(int port, int sendBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sendBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

std::string postRequest(const std::string& body) {
    return "POST /game HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The form body of packets as the client sends it: Base64 pieces, escaped.
std::string formBody(const std::vector<GameDataPacket>& packets, const std::string& extraEscaped = "") {
    std::string text;
    for (const auto& p : packets) text += Base64Utils::Encode(std::span<const std::uint8_t>(p.ToBytes()));
    std::string out;
    for (const char c : text) {
        if (c == '+') out += "%2B";
        else if (c == '/') out += "%2F";
        else if (c == '=') out += "%3D";
        else out += c;
    }
    if (!extraEscaped.empty()) out += "+" + extraEscaped;
    return out;
}

// Reads one whole HTTP answer (head and a Content-Length body); empty on a
// timeout or a close before it is whole.
std::string readAnswer(int fd, std::string& buffered) {
    for (;;) {
        const auto headEnd = buffered.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const auto at = buffered.find("Content-Length: ");
            const std::size_t length = at < headEnd ? std::stoull(buffered.substr(at + 16)) : 0;
            if (buffered.size() >= headEnd + 4 + length) {
                std::string answer = buffered.substr(0, headEnd + 4 + length);
                buffered.erase(0, answer.size());
                return answer;
            }
        }
        char buf[65536];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return {};
        buffered.append(buf, static_cast<std::size_t>(n));
    }
}

std::string postOnce(int port, const std::string& body) {
    const int fd = connectTo(port);
    if (fd < 0) return "connect failed";
    const std::string req = postRequest(body);
    (void)!::write(fd, req.data(), req.size());
    std::string buffered;
    std::string answer = readAnswer(fd, buffered);
    ::close(fd);
    return answer;
}

std::string bodyOf(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

GameDataPacket packet(std::int32_t code, const std::string& text) {
    return GameDataPacket(0, 0, code, 0, Bytes(text.begin(), text.end()));
}

// Out of descriptors, the server keeps its listener and accepts again once
// some are free: the clients that waited in the backlog meanwhile are served.
TEST(HttpServe, OutOfDescriptorsTheServerBacksOffAndAcceptsAgain) {
    // UBSan probes memory through a pipe of its own: in a process out of
    // descriptors its dynamic type check reports good objects as bad and
    // aborts. The accept back-off itself runs under the sanitizers in the
    // library's socket tests.
    if (kSanitized) GTEST_SKIP() << "sanitizer runtimes need descriptors of their own";
    ServerProcess serve({"http-packet", "serve", "0"}, 32);
    ASSERT_GT(serve.port, 0) << serve.Err();
    serve.DrainOutput();
    std::vector<int> hogs;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectTo(serve.port);
        ASSERT_GE(fd, 0);
        hogs.push_back(fd);
    }
    std::this_thread::sleep_for(300ms);
    // One more client waits in the backlog while the server has no descriptor for it.
    const int late = connectTo(serve.port);
    ASSERT_GE(late, 0) << serve.Err();
    const std::string body = formBody({packet(9, "late")});
    const std::string req = postRequest(body);
    ASSERT_EQ(::write(late, req.data(), req.size()), static_cast<ssize_t>(req.size()));
    for (const int fd : hogs) ::close(fd);
    std::string buffered;
    const std::string answer = readAnswer(late, buffered);
    ::close(late);
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << serve.Err();
    EXPECT_EQ(bodyOf(answer), Base64Utils::Encode(std::span<const std::uint8_t>(packet(9, "late").ToBytes())));
    EXPECT_EQ(serve.Stop(), 0);
    EXPECT_NE(serve.Err().find("accept error"), std::string::npos) << serve.Err();
    EXPECT_NE(serve.printed.find("\"data_text\":\"late\""), std::string::npos) << serve.printed;
}

// A claimed length reserves nothing; bodies of clients that never read their
// answers are held only up to the cap (reading pauses), and every answer
// still arrives whole once the clients read.
TEST(HttpServe, ClaimedLengthsReserveNothingAndHeldBytesAreCapped) {
    // No idle timeout: the clients the server holds back are not idle, and a
    // slow (sanitized) run must not have them closed.
    ServerProcess serve(
        {"http-packet", "serve", "0", "--max-buffered", std::to_string(4 << 20), "--idle-timeout", "0"});
    ASSERT_GT(serve.port, 0) << serve.Err();
    serve.DrainOutput();
    std::this_thread::sleep_for(100ms);

    const std::size_t sizeBefore = serve.Memory("VmSize");
    std::vector<int> liars;
    const std::string claim = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 60000000\r\n\r\nAAAA";
    for (int i = 0; i < 40; ++i) {
        liars.push_back(connectTo(serve.port));
        ASSERT_GE(liars.back(), 0);
        ASSERT_EQ(::send(liars.back(), claim.data(), claim.size(), MSG_NOSIGNAL), static_cast<ssize_t>(claim.size()));
    }
    std::this_thread::sleep_for(300ms);
    // Reserved up front, the claims would be 2.4 GB of address space.
    EXPECT_LT(serve.Memory("VmSize"), sizeBefore + (std::size_t{256} << 20));
    for (const int fd : liars) ::close(fd);

    // Eight clients post bodies of over 5 MiB each and do not read.
    struct Client {
        int fd;
        std::string request, expected, buffered, answer;
        std::size_t sent = 0;
    };
    std::vector<Client> clients;
    for (int c = 0; c < 8; ++c) {
        std::vector<GameDataPacket> packets;
        std::string echo;
        for (int k = 0; k < 4; ++k) {
            packets.push_back(GameDataPacket(0, 0, c, k, Bytes(1 << 20, static_cast<std::uint8_t>('a' + c))));
            const Bytes wire = packets.back().ToBytes();
            echo.append(wire.begin(), wire.end());
        }
        Client cl{connectTo(serve.port, 64 << 10), postRequest(formBody(packets)),
                  Base64Utils::Encode(std::string_view(echo)), {}, {}};
        ASSERT_GE(cl.fd, 0);
        ::fcntl(cl.fd, F_SETFL, O_NONBLOCK);
        clients.push_back(std::move(cl));
    }
    const std::size_t rssBefore = serve.Memory("VmRSS");
    auto last = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - last < 1s) {
        for (auto& c : clients) {
            if (c.sent == c.request.size()) continue;
            const ssize_t n = ::send(c.fd, c.request.data() + c.sent, c.request.size() - c.sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += static_cast<std::size_t>(n);
                last = std::chrono::steady_clock::now();
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    std::size_t unsent = 0;
    for (const auto& c : clients) unsent += c.request.size() - c.sent;
    EXPECT_GT(unsent, std::size_t{16} << 20) << "reading never paused";
    // Without the cap the server would hold all 43 MiB of bodies and their answers.
    // (Sanitizers keep freed memory for a while, so only plain builds measure it.)
    if (!kSanitized) {
        EXPECT_LT(serve.Memory("VmRSS"), rssBefore + (std::size_t{48} << 20));
    }

    // Now the clients read: every answer arrives whole and right. (Under
    // ThreadSanitizer the 43 MiB alone take about a minute.)
    const auto deadline = std::chrono::steady_clock::now() + (kSanitized ? 240s : 60s);
    std::size_t done = 0;
    while (done < clients.size() && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (auto& c : clients) {
            short events = c.answer.empty() ? POLLIN : 0;
            if (c.sent < c.request.size()) events |= POLLOUT;
            fds.push_back({c.fd, events, 0});
        }
        ::poll(fds.data(), fds.size(), 100);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            auto& c = clients[i];
            if ((fds[i].revents & POLLOUT) && c.sent < c.request.size()) {
                const ssize_t n = ::send(c.fd, c.request.data() + c.sent, c.request.size() - c.sent, MSG_NOSIGNAL);
                if (n > 0) c.sent += static_cast<std::size_t>(n);
            }
            if ((fds[i].revents & POLLIN) && c.answer.empty()) {
                char buf[65536];
                const ssize_t n = ::read(c.fd, buf, sizeof buf);
                if (n > 0) c.buffered.append(buf, static_cast<std::size_t>(n));
                const auto headEnd = c.buffered.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    const std::size_t length = std::stoull(c.buffered.substr(c.buffered.find("Content-Length: ") + 16));
                    if (c.buffered.size() >= headEnd + 4 + length) {
                        c.answer = c.buffered;
                        ++done;
                    }
                }
            }
        }
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_EQ(clients[i].answer.substr(0, 15), "HTTP/1.1 200 OK") << "client " << i << "\n" << serve.Err();
        EXPECT_TRUE(bodyOf(clients[i].answer) == clients[i].expected) << "client " << i;
        ::close(clients[i].fd);
    }
    EXPECT_EQ(serve.Stop(), 0);
}

// An extra text that is not UTF-8 cannot be printed as JSON: the request is
// answered 400 and the reason logged, and the server goes on.
TEST(HttpServe, ExtraTextThatIsNotUtf8IsAnsweredAndLogged) {
    ServerProcess serve({"http-packet", "serve", "0"});
    ASSERT_GT(serve.port, 0) << serve.Err();
    serve.DrainOutput();
    const std::string bad = postOnce(serve.port, formBody({packet(1, "x")}, "ok%FF%FE"));
    EXPECT_EQ(bad.substr(0, 24), "HTTP/1.1 400 Bad Request") << bad;
    EXPECT_EQ(bodyOf(bad), "extra text is not UTF-8");
    const std::string good = postOnce(serve.port, formBody({packet(2, "y")}, "fine"));
    EXPECT_EQ(good.substr(0, 15), "HTTP/1.1 200 OK") << good;
    EXPECT_EQ(serve.Stop(), 0);
    EXPECT_NE(serve.Err().find("error: extra text is not UTF-8"), std::string::npos) << serve.Err();
    // Only the good exchange is printed.
    EXPECT_EQ(serve.printed.find("\"code\":1"), std::string::npos) << serve.printed;
    EXPECT_NE(serve.printed.find("{\"extra\":\"fine\"}"), std::string::npos) << serve.printed;
}

// Behind `| head -1` the reader leaves after the first line: the next line
// the server prints fails, and the server ends with a message, not SIGPIPE.
TEST(HttpServe, BothServersEndCleanlyWhenTheirOutputIsClosed) {
    for (const std::string command : {"packet", "http-packet"}) {
        SCOPED_TRACE(command);
        ServerProcess serve({command, "serve", "0"});
        ASSERT_GT(serve.port, 0) << serve.Err();
        serve.CloseOutput();
        const int fd = connectTo(serve.port);
        ASSERT_GE(fd, 0);
        const std::string bytes =
            command == "packet" ? [] { const Bytes w = packet(3, "hi").ToBytes(); return std::string(w.begin(), w.end()); }()
                                : postRequest(formBody({packet(3, "hi")}));
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        const auto raw = serve.WaitExit(10s);
        ::close(fd);
        ASSERT_TRUE(raw) << "still running";
        EXPECT_TRUE(WIFEXITED(*raw)) << "ended by signal " << (WIFSIGNALED(*raw) ? WTERMSIG(*raw) : 0);
        if (WIFEXITED(*raw)) {
            EXPECT_EQ(WEXITSTATUS(*raw), 1);
        }
        EXPECT_NE(serve.Err().find("error: cannot write standard output"), std::string::npos) << serve.Err();
    }
}

}  // namespace
