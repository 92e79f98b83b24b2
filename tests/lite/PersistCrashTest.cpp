// Crash injection: a child process saves data files and converts the archive
// (encode, re-key, decode) as fast as it can and is killed with SIGKILL at a
// random moment after a random number of operations, 20 times over. After every kill each file must hold either
// its last acknowledged text or the one being written, the conversion in
// flight must be finishable, and killed writes must not pile up temporaries
// (the archive has three folders).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "tests/lite/LogCapture.h"
#include "tests/lite/PersistTempDir.h"
#include "velmo_lite/Logger/EmptyLogger.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/ArchiveUtils.h"
#include "velmo_lite/Utils/PersistUtils.h"

namespace fs = std::filesystem;
using Tech::Velmo::Utils::ArchiveUtils;
using Tech::Velmo::Utils::PersistUtils;
using Bytes = ArchiveUtils::Bytes;
using velmo::test::PersistTempDir;

namespace {

const std::string kUcids[2] = {"c9a646d3-9c61-4cb7-bfcd-ee2522c8f633", "00112233-4455-6677-8899-aabbccddeeff"};
const std::vector<std::string> kFiles = {"hero", "bag", "quests", "sub/map", "sub/deep/pets", "sub/deep/ucid"};
constexpr int kRounds = 20;

// The text of file k at generation g; its length varies so a torn write shows.
std::string textOf(std::size_t k, long g) {
    std::string t = "f" + std::to_string(k) + " g" + std::to_string(g) + " ";
    t.append(static_cast<std::size_t>(10 + (g * 37 + static_cast<long>(k) * 11) % 300), static_cast<char>('a' + (g + static_cast<long>(k)) % 26));
    return t;
}

// The generation a text was made for, or -1 when it is no text of file k.
long generationOf(std::size_t k, const std::string& text) {
    const std::string head = "f" + std::to_string(k) + " g";
    if (text.rfind(head, 0) != 0) return -1;
    const long g = std::strtol(text.c_str() + head.size(), nullptr, 10);
    return textOf(k, g) == text ? g : -1;
}

// "plain" or "encrypted <ucid>".
std::string stateOf(const fs::path& arc) {
    if (!fs::exists(arc / ArchiveUtils::CHECK_CODE_FILE)) return "plain";
    std::ifstream in(arc / ArchiveUtils::UCID_FILE);
    std::string ucid;
    in >> ucid;
    return "encrypted " + ucid;
}

std::optional<Bytes> keyOf(const std::string& state) {
    if (state == "plain") return std::nullopt;
    return ArchiveUtils::GuidToKey(state.substr(std::string("encrypted ").size()));
}

std::optional<std::string> readFile(const fs::path& arc, const std::string& rel, const std::optional<Bytes>& key) {
    const fs::path p = arc / rel;
    return PersistUtils::ReadDataFile(p.parent_path().string(), p.filename().string(), key ? &*key : nullptr);
}

void say(int fd, const std::string& line) {
    const std::string l = line + "\n";
    if (::write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) ::_exit(5);
}

// The child: finish what a killed predecessor left, then save and convert until killed.
[[noreturn]] void work(const fs::path& arc, int out, unsigned seed) {
    Tech::Velmo::Logger::Log::SetAppender(std::make_shared<Tech::Velmo::Logger::EmptyLogger>());
    if (!ArchiveUtils::FinishConversion(arc.string())) ::_exit(6);
    std::string state = stateOf(arc);
    std::optional<Bytes> key = keyOf(state);
    std::vector<long> gen(kFiles.size());
    for (std::size_t k = 0; k < kFiles.size(); ++k) {
        const auto text = readFile(arc, kFiles[k], key);
        gen[k] = text ? generationOf(k, *text) : -1;
        if (gen[k] < 0) ::_exit(7);
    }
    std::mt19937 rng(seed);
    for (;;) {
        if (rng() % 8 != 0) {
            const std::size_t k = rng() % kFiles.size();
            const fs::path p = arc / kFiles[k];
            if (!PersistUtils::WriteDataFile(p.parent_path().string(), p.filename().string(), textOf(k, gen[k] + 1),
                                             key ? &*key : nullptr))
                ::_exit(8);
            say(out, "S " + std::to_string(k) + " " + std::to_string(++gen[k]));
            continue;
        }
        std::string target;
        bool ok = false;
        const std::string other = state.find(kUcids[0]) != std::string::npos ? kUcids[1] : kUcids[0];
        if (state == "plain") {
            target = "encrypted " + other;
            say(out, "c " + target);
            ok = ArchiveUtils::EncodeArchivePath(arc.string(), other);
        } else if (rng() % 2 == 0) {
            target = "encrypted " + other;
            say(out, "c " + target);
            ok = ArchiveUtils::EncodeArchivePath(arc.string(), other);
        } else {
            target = "plain";
            say(out, "c " + target);
            ok = ArchiveUtils::DecodeArchivePath(arc.string());
        }
        if (!ok) ::_exit(9);
        state = target;
        key = keyOf(state);
        say(out, "C " + target);
    }
}

std::size_t temporaries(const fs::path& arc) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(arc))
        if (PersistUtils::IsTempFileName(e.path().filename().string())) ++n;
    return n;
}

TEST(PersistCrash, KilledSavesAndConversionsLeaveEveryFileOldOrNewAndEveryConversionFinishable) {
    PersistTempDir dir;
    velmo::test::LogCapture log;  // the sweeps' notes stay out of the output
    const fs::path arc = dir.path() / "arc";
    ArchiveUtils::InitArchivePath(arc.string(), 1, kUcids[0]);
    for (std::size_t k = 0; k < kFiles.size(); ++k) PersistTempDir::Write(arc / kFiles[k], textOf(k, 0));

    std::mt19937 rng(20261223);
    std::vector<long> acked(kFiles.size(), 0);
    std::string confirmed = "plain";
    long saves = 0, conversions = 0, killedConversions = 0;
    for (int round = 0; round < kRounds; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        const unsigned seed = static_cast<unsigned>(rng());
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            work(arc, fds[1], seed);
        }
        ::close(fds[1]);
        // Let it get through a random number of operations, then kill it at a random moment
        // of the next ones: a count rather than a time, so a slow disk still sees thousands.
        const std::size_t wanted = 40 + rng() % 160;
        std::string messages;
        char buf[65536];
        while (static_cast<std::size_t>(std::count(messages.begin(), messages.end(), '\n')) < wanted) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            messages.append(buf, static_cast<std::size_t>(n));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child stopped by itself, status " << WEXITSTATUS(status);
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) messages.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);

        std::optional<std::string> inFlight;
        std::istringstream lines(messages);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("S ", 0) == 0) {
                std::size_t k = 0;
                long g = 0;
                std::istringstream(line.substr(2)) >> k >> g;
                acked.at(k) = g;
                ++saves;
            } else if (line.rfind("c ", 0) == 0) {
                inFlight = line.substr(2);
            } else if (line.rfind("C ", 0) == 0) {
                confirmed = line.substr(2);
                inFlight.reset();
                ++conversions;
            }
        }
        const std::string at = "round " + std::to_string(round);
        // The conversion in flight completes, and the archive is in the state before or after it.
        ASSERT_TRUE(ArchiveUtils::FinishConversion(arc.string())) << at;
        EXPECT_FALSE(fs::exists(arc / ArchiveUtils::CONVERT_FILE)) << at;
        const std::string state = stateOf(arc);
        if (inFlight) {
            ++killedConversions;
            EXPECT_TRUE(state == confirmed || state == *inFlight) << at << ": " << state;
        } else {
            EXPECT_EQ(state, confirmed) << at;
        }
        confirmed = state;
        // Every file reads under the archive's key, as its last acknowledged text or the next one.
        const std::optional<Bytes> key = keyOf(state);
        for (std::size_t k = 0; k < kFiles.size(); ++k) {
            const auto text = readFile(arc, kFiles[k], key);
            ASSERT_TRUE(text) << at << ": " << kFiles[k];
            const long g = generationOf(k, *text);
            EXPECT_TRUE(g == acked[k] || g == acked[k] + 1) << at << ": " << kFiles[k] << " holds generation " << g
                                                            << ", acknowledged " << acked[k];
            acked[k] = g;
        }
        // Each new process sweeps the temporaries its killed predecessors left in the folders it
        // writes: at most one per folder survives a round (most kills land inside a write).
        EXPECT_LE(temporaries(arc), 3u) << at;
    }
    std::printf("crash injection: %d rounds, %ld saves and %ld conversions acknowledged, %ld conversions killed in flight\n", kRounds,
                saves, conversions, killedConversions);
    ::testing::Test::RecordProperty("saves", static_cast<int>(saves));
    ::testing::Test::RecordProperty("conversions", static_cast<int>(conversions));
    EXPECT_GE(saves + conversions, 20 * 40);
    EXPECT_GT(conversions, 0);
}

}  // namespace
