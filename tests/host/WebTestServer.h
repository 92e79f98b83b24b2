/*
 * Runs a Python web server as a child process for the lifetime of one object. Construction spawns
 * the script with pipes on its standard input and output, then blocks until the child prints a
 * line with its port, so the port is known once the constructor returns. The destructor closes the
 * input pipe, sends SIGTERM and waits for the child, which leaves no zombie behind.
 */
#pragma once
// Starts tests/data/net/web_test_server.py on loopback for one test or suite
// and stops it at the end. The server lives in its own process, so the test
// process has no server threads (ThreadSanitizer checks only our code).
//
//   velmo::test::WebTestServer server;            // plain HTTP
//   velmo::test::WebTestServer tls(cert, key);    // HTTPS with that certificate
//   server.Url("/hello")                          // "http://127.0.0.1:<port>/hello"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace velmo::test {

class WebTestServer {
public:
    WebTestServer() { start({}); }
    WebTestServer(const std::string& cert, const std::string& key) { start({"--cert", cert, "--key", key}); }
    ~WebTestServer() {
        if (stdinFd_ >= 0) ::close(stdinFd_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    WebTestServer(const WebTestServer&) = delete;
    WebTestServer& operator=(const WebTestServer&) = delete;

    int Port() const { return port_; }
    std::string Base() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path) const { return Base() + path; }

private:
    void start(std::vector<std::string> extra) {
        if (!extra.empty()) scheme_ = "https";
        std::vector<std::string> args = {"python3", std::string(VELMO_TEST_DATA_DIR) + "/net/web_test_server.py"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // argv borrows pointers into the strings of args, so args must not change until the spawn
        // is done.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int in[2], out[2];
        // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 actions below give it
        // copies on descriptors 0 and 1, which do not carry that flag.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const int rc = ::posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ);
        // The child's ends are closed here next. With out[1] still open in this process, the read
        // loop would never see end of file if the child died early.
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        stdinFd_ = in[1];
        if (rc != 0) {
            ::close(out[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start python3");
        }
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(out[0]);
        // A child that exits without printing leaves the line empty, which becomes 0 and throws
        // below; "8123" gives port 8123.
        port_ = line.empty() ? 0 : std::stoi(line);
        if (port_ <= 0) throw std::runtime_error("the test web server did not start");
    }

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int port_ = 0;
    std::string scheme_ = "http";
};

}  // namespace velmo::test
