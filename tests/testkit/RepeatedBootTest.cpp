// One process boots the demo again and again: every run starts from nothing
// and leaves nothing behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testkit/GameClient.h"
#include "velmo_lite/Msg/MsgBus.h"
#include "velmo_stage/Core/VelmoEngine.h"

using Tech::Velmo::TestKit::ClientOptions;
using Tech::Velmo::TestKit::GameClient;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::size_t entriesIn(const char* dir) {
    std::size_t n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

long residentKiB() {
    ::malloc_trim(0);  // what the allocator keeps free is not held by the framework
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// What one boot leaves to compare with the others.
struct Boot {
    std::vector<std::string> lines;
    std::map<std::string, std::string> saves;  // file below the data folder -> bytes
    int listenersInRun = 0;
    // Once the client is gone.
    std::size_t fds = 0, threads = 0;
    long rssKiB = 0;
    int listenersAfter = 0;
    std::size_t beatSubscribers = 0;
};

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Boot bootClickSaveStop(int round) {
    Boot b;
    ClientOptions o;
    o.Install = VELMO_DEMO_INSTALL;
    GameClient client(o);
    client.Boot();
    EXPECT_TRUE(client.StepUntilLog("UpdateView started", 300)) << "round " << round;
    client.Tap({200, 140});
    EXPECT_TRUE(client.StepUntilLog("[showcase] done: every step ran", 300)) << "round " << round;
    client.Step(2);  // the archive writes after its frame
    EXPECT_TRUE(client.FlushSaves()) << "round " << round;
    b.listenersInRun = Tech::Velmo::Msg::MsgBus::ListenerCount();
    const fs::path data = client.DataFolder();
    for (const auto& e : fs::recursive_directory_iterator(data / "showcase_save"))
        if (e.is_regular_file()) b.saves[fs::relative(e.path(), data).string()] = slurp(e.path());
    client.Shutdown();
    // Every boot has a data folder of its own: its name is the one thing allowed to differ.
    for (auto line : client.LogLines()) {
        for (auto at = line.find(data.string()); at != std::string::npos; at = line.find(data.string()))
            line.replace(at, data.string().size(), "<data>");
        b.lines.push_back(std::move(line));
    }
    return b;
}

}  // namespace

TEST(RepeatedBootTest, EveryBootIsTheFirstAndLeavesNothingBehind) {
    ::setenv("VELMO_SHOWCASE", "1", 1);
    ::unsetenv("VELMO_SHOWCASE_TCP_PORT");
    ::unsetenv("VELMO_SHOWCASE_HTTP_PORT");
    int rounds = 100;
    if (const char* v = std::getenv("VELMO_REPEATED_BOOTS")) rounds = std::max(3, std::atoi(v));
    // Only the first boot's lines and saves are kept: the others are compared and dropped, so the
    // test itself does not grow the memory it watches.
    std::vector<Boot> boots;
    boots.reserve(static_cast<std::size_t>(rounds));
    for (int round = 0; round < rounds; ++round) {
        Boot b = bootClickSaveStop(round);
        b.fds = entriesIn("/proc/self/fd");
        b.threads = entriesIn("/proc/self/task");
        b.listenersAfter = Tech::Velmo::Msg::MsgBus::ListenerCount();
        using Tech::Velmo::Stage::Core::VelmoEngine;
        b.beatSubscribers = VelmoEngine::BEAT_BY_PRE_FRAME.Count() + VelmoEngine::BEAT_BY_FRAME.Count() +
                            VelmoEngine::BEAT_BY_POST_FRAME.Count() + VelmoEngine::BEAT_BY_FIXED_FRAME.Count() +
                            VelmoEngine::ON_ACTIVE.Count() + VelmoEngine::ON_EXITGAME.Count();
        if (!boots.empty()) {
            const Boot& first = boots.front();
            ASSERT_EQ(b.lines.size(), first.lines.size()) << "boot " << round;
            for (std::size_t l = 0; l < b.lines.size(); ++l)
                ASSERT_EQ(b.lines[l], first.lines[l]) << "boot " << round << " line " << l;
            ASSERT_EQ(b.saves, first.saves) << "boot " << round;
            ASSERT_EQ(b.listenersInRun, first.listenersInRun) << "boot " << round;
            b.lines.clear();
            b.lines.shrink_to_fit();
            b.saves.clear();
        }
        b.rssKiB = residentKiB();
        boots.push_back(std::move(b));
    }
    ::unsetenv("VELMO_SHOWCASE");

    const Boot& first = boots.front();
    ASSERT_FALSE(first.saves.empty()) << "the click saved nothing";
    ASSERT_GT(first.listenersInRun, 0);
    EXPECT_EQ(first.beatSubscribers, 0u) << "a run's subscriptions outlive it";
    // The figures, for the record (gtest's XML output).
    RecordProperty("boots", static_cast<int>(boots.size()));
    RecordProperty("rss_kib_after_boot_1", static_cast<int>(boots.front().rssKiB));
    RecordProperty("rss_kib_after_boot_2", static_cast<int>(boots[std::min<std::size_t>(1, boots.size() - 1)].rssKiB));
    RecordProperty("rss_kib_after_last_boot", static_cast<int>(boots.back().rssKiB));
    RecordProperty("descriptors_after_last_boot", static_cast<int>(boots.back().fds));
    RecordProperty("threads_after_last_boot", static_cast<int>(boots.back().threads));
    // From the second boot on (the first loads the module and warms the caches), nothing grows.
    // The address sanitizer keeps freed memory in quarantine, so there the leak checker at exit watches memory.
    const long rssTolerance = kSanitized ? 1024 * 1024 : 2 * 1024;
    for (std::size_t i = 2; i < boots.size(); ++i) {
        const Boot& b = boots[i];
        EXPECT_EQ(b.fds, boots[1].fds) << "boot " << i;
        EXPECT_EQ(b.threads, boots[1].threads) << "boot " << i;
        EXPECT_EQ(b.listenersAfter, boots[1].listenersAfter) << "boot " << i;
        EXPECT_EQ(b.beatSubscribers, boots[1].beatSubscribers) << "boot " << i;
        EXPECT_LE(b.rssKiB, boots[1].rssKiB + rssTolerance) << "boot " << i;
    }
}
