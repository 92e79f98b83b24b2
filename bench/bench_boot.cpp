// Cold boot of the demo client: process start to the frame where the update
// screen has its bundles (the demo module quits there when
// VELMO_DEMO_QUIT_ON_BUNDLES is set), against the start and exit of an empty
// C++ program; and `velmo-tool --version`, a process that loads the
// framework's libraries and does nothing else, against the same floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

int runProcess(std::vector<std::string> args, bool quiet) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_EmptyProgram(benchmark::State& state) {
    for (auto _ : state)
        if (runProcess({VELMO_EMPTY_PROGRAM}, true) != 0) state.SkipWithError("the empty program failed");
}
BENCHMARK(BM_EmptyProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The empty program with libcurl loaded: the share of start-up that comes
// with the web request library, whoever links it.
void BM_EmptyProgramWithCurl(benchmark::State& state) {
    for (auto _ : state)
        if (runProcess({VELMO_CURL_PROGRAM}, true) != 0) state.SkipWithError("the curl program failed");
}
BENCHMARK(BM_EmptyProgramWithCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_ToolVersion(benchmark::State& state) {
    for (auto _ : state)
        if (runProcess({VELMO_TOOL_BIN, "--version"}, true) != 0) state.SkipWithError("velmo-tool --version failed");
}
BENCHMARK(BM_ToolVersion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_DemoColdBoot(benchmark::State& state) {
    ::setenv("VELMO_DEMO_QUIT_ON_BUNDLES", "1", 1);
    auto data = std::filesystem::temp_directory_path() / ("velmo_bench_boot_" + std::to_string(::getpid()));
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(data);  // a fresh writable folder every run
        state.ResumeTiming();
        if (runProcess({VELMO_CLIENT_BIN, "--install", VELMO_DEMO_INSTALL, "--data", data.string(), "--frames", "100"}, true) != 0)
            state.SkipWithError("the client failed");
    }
    std::filesystem::remove_all(data);
    ::unsetenv("VELMO_DEMO_QUIT_ON_BUNDLES");
}
BENCHMARK(BM_DemoColdBoot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same boot with a writable folder from an earlier run: the preference
// database exists, so its creation (durable writes) is not in the figure.
void BM_DemoBootExistingData(benchmark::State& state) {
    ::setenv("VELMO_DEMO_QUIT_ON_BUNDLES", "1", 1);
    auto data = std::filesystem::temp_directory_path() / ("velmo_bench_boot_warm_" + std::to_string(::getpid()));
    std::vector<std::string> args{VELMO_CLIENT_BIN, "--install", VELMO_DEMO_INSTALL, "--data", data.string(), "--frames", "100"};
    runProcess(args, true);
    for (auto _ : state)
        if (runProcess(args, true) != 0) state.SkipWithError("the client failed");
    std::filesystem::remove_all(data);
    ::unsetenv("VELMO_DEMO_QUIT_ON_BUNDLES");
}
BENCHMARK(BM_DemoBootExistingData)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
