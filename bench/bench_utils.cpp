// IntHash over UTF-8 text against a plain loop over a pre-converted UTF-16
// buffer;
// FileLogger records per second (spdlog's basic file sink beside it).

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velmo_lite/Logger/FileLogger.h"
#include "velmo_lite/Utils/StringUtils.h"

using Tech::Velmo::Utils::StringUtils;

namespace {

// 1 MiB of mixed text: mostly ASCII with some two- and three-byte characters.
const std::string& mixedText() {
    static const std::string text = [] {
        std::string s;
        const std::string chunk = "player_name=hero;level=12;" "\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87" "|";
        while (s.size() < (1u << 20)) s += chunk;
        return s;
    }();
    return text;
}

void BM_IntHashUtf8(benchmark::State& state) {
    const std::string& text = mixedText();
    for (auto _ : state) benchmark::DoNotOptimize(StringUtils::IntHash(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_IntHashUtf8);

void BM_PlainLoopUtf16(benchmark::State& state) {
    const std::u16string units = StringUtils::ToUtf16(mixedText());
    for (auto _ : state) {
        std::uint32_t h = 0;
        for (char16_t c : units) h = h * 131u + c;
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(mixedText().size()));
}
BENCHMARK(BM_PlainLoopUtf16);


std::string logPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()) + ".log")).string();
}

void BM_FileLoggerRecord(benchmark::State& state) {
    const std::string path = logPath("velmo_bench_filelogger_");
    Tech::Velmo::Logger::FileLogger logger(path);
    for (auto _ : state)
        logger.Record(Tech::Velmo::Logger::VelmoLogType::Info, "frame 1234 done in 16.6 ms", {}, nullptr);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_FileLoggerRecord);

// The peer keeps its file open; FileLogger opens and closes per record by design.
void BM_SpdlogFileSink(benchmark::State& state) {
    const std::string path = logPath("velmo_bench_spdlog_");
    auto logger = spdlog::basic_logger_st("bench", path, true);
    logger->flush_on(spdlog::level::info);
    for (auto _ : state) logger->info("frame 1234 done in 16.6 ms");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    spdlog::drop("bench");
    std::filesystem::remove(path);
}
BENCHMARK(BM_SpdlogFileSink);

}  // namespace

BENCHMARK_MAIN();
