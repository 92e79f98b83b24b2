// Persistence: queued saves through a file text source (coalescing visible as
// writes per update), one large keyed save, and the raw write+fsync rate of
// the same disk as the peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Logger/LogConst.h"
#include "velmo_lite/Persist/DataPersistManager.h"
#include "velmo_lite/Persist/Source/FileTextSource.h"
#include "velmo_lite/Utils/ArchiveUtils.h"
#include "velmo_lite/Utils/PersistUtils.h"

namespace fs = std::filesystem;
using namespace Tech::Velmo;

namespace {

// Counts data-file writes from their debug records; prints nothing.
class WriteCounter : public Logger::ILogAppender {
public:
    std::atomic<long> writes{0};
    void Record(Logger::VelmoLogType, std::string_view msg, std::string_view,
                const std::exception_ptr&) override {
        if (msg.find(" bytes) -> ") != std::string_view::npos) ++writes;
    }
};

fs::path benchDir(const char* name) {
    // Beside the build, on the disk the saves would use (not a RAM-backed /tmp).
    fs::path p = fs::current_path() / (std::string("persist_bench_") + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

const Utils::PersistUtils::Bytes kKey =
    *Utils::ArchiveUtils::GuidToKey("c9a646d3-9c61-4cb7-bfcd-ee2522c8f633");

// ids x updates, each id's updates in a row (burst) or round robin (interleaved).
void queuedSaves(benchmark::State& state, bool burst) {
    const int ids = static_cast<int>(state.range(0)), updates = static_cast<int>(state.range(1));
    auto counter = std::make_shared<WriteCounter>();
    Logger::Log::SetAppender(counter);
    Logger::Log::AddConfig("", Logger::LogConst::LOG_TYPE_ALL);
    const fs::path dir = benchDir(burst ? "burst" : "interleaved");
    Persist::Source::FileTextSource src(dir.string(), kKey);
    for (int i = 0; i < ids; ++i) src.Create("id" + std::to_string(i), "{}");
    Persist::DataPersistManager::WaitCompleted(std::chrono::minutes(10));
    counter->writes = 0;
    for (auto _ : state) {
        for (int a = 0; a < ids; ++a)
            for (int b = 0; b < updates; ++b) {
                const int k = a * updates + b;
                const int id = burst ? a : k % ids;  // same updates, another order
                src.Update("id" + std::to_string(id), R"({"lv":)" + std::to_string(k) + "}");
            }
        Persist::DataPersistManager::WaitCompleted(std::chrono::minutes(10));
    }
    state.SetItemsProcessed(state.iterations() * ids * updates);
    state.counters["writes_per_update"] =
        static_cast<double>(counter->writes) / static_cast<double>(state.iterations() * ids * updates);
    Logger::Log::SetAppender(nullptr);
    fs::remove_all(dir);
}

void BM_QueuedSavesBurst(benchmark::State& state) {
    queuedSaves(state, true);
}
void BM_QueuedSavesInterleaved(benchmark::State& state) {
    queuedSaves(state, false);
}

void BM_KeyedSave(benchmark::State& state) {
    Logger::Log::SetAppender(nullptr);
    const fs::path dir = benchDir("keyed");
    const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state) Utils::PersistUtils::WriteDataFile(dir.string(), "big", text, &kKey);
    state.SetBytesProcessed(state.iterations() * state.range(0));
    fs::remove_all(dir);
}

// The peer: open, write, fsync, close over the same file, nothing else.
void BM_RawWriteFsync(benchmark::State& state) {
    const fs::path dir = benchDir("raw");
    const std::string bytes(static_cast<std::size_t>(state.range(0)), 'a');
    const std::string file = (dir / "big").string();
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            state.SkipWithError("write");
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    fs::remove_all(dir);
}

// The fair peer: the durable replace a user would write for the same file
// bytes (the keyed save's own output, read back once): a temporary file,
// write, fsync, rename over the old file, fsync of the folder.
void BM_AtomicReplace(benchmark::State& state) {
    Logger::Log::SetAppender(nullptr);
    const fs::path dir = benchDir("atomic");
    const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
    Utils::PersistUtils::WriteDataFile(dir.string(), "big", text, &kKey);
    std::string bytes;
    fs::path file;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) file = e.path();
    {
        const int fd = ::open(file.c_str(), O_RDONLY);
        char buf[65536];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
        if (fd >= 0) ::close(fd);
    }
    if (bytes.empty()) {
        state.SkipWithError("no keyed save to copy");
        return;
    }
    const std::string temp = file.string() + ".tmp";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            state.SkipWithError("write");
        ::fsync(fd);
        ::close(fd);
        if (::rename(temp.c_str(), file.c_str()) != 0) state.SkipWithError("rename");
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dfd);
        ::close(dfd);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.SetBytesProcessed(state.iterations() * state.range(0));
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_QueuedSavesBurst)
    ->Args({10000, 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_QueuedSavesInterleaved)
    ->Args({200, 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_KeyedSave)->Arg(20)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWriteFsync)->Arg(20)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AtomicReplace)->Arg(20)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
