// Data formats: CSV table load, keyword search, resource info of a big file,
// and the tool's commands over the same data. Peers in the same binary:
// libcsv filling the same rows, Hyperscan finding the same keyword matches,
// OpenSSL's own SHA-256 over the same file, and the in-process calls for the
// tool's commands.
#include <benchmark/benchmark.h>
#include <csv.h>
#include <fcntl.h>
#include <hs/hs.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "velmo_lite/Algo/KeywordsTable.h"
#include "velmo_lite/Data/CSVData.h"
#include "velmo_lite/Data/ResInfo.h"
#include "velmo_lite/Logger/Log.h"

extern char** environ;

namespace fs = std::filesystem;
using Tech::Velmo::Algo::String::KeywordsTable;
using Tech::Velmo::Data::CSVData;
using Tech::Velmo::Data::ResInfo;

namespace {

fs::path benchDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("velmo_bench_data_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The peak resident size (VmHWM) of a running process in KiB, 0 once it is gone.
long peakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Starts argv (standard input from `stdinPath` when given, standard output to
// `stdoutPath`) and waits; wall seconds, or -1 when it fails. With `peakMiB`
// the child's peak resident size is sampled while it runs (the rusage of a
// spawned child counts the parent's pages it started from, so it cannot be
// used), which costs a little time: measure the two in separate runs.
double spawnAndWait(std::vector<std::string> args, const std::string& stdinPath, const std::string& stdoutPath,
                    double* peakMiB) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!stdinPath.empty()) posix_spawn_file_actions_addopen(&fa, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    long peak = 0;
    if (rc == 0) {
        if (peakMiB) {
            while (waitpid(pid, &status, WNOHANG) == 0) {
                peak = std::max(peak, peakKiB(pid));
                ::usleep(500);
            }
        } else {
            waitpid(pid, &status, 0);
        }
    }
    const auto t1 = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&fa);
    if (peakMiB) *peakMiB = static_cast<double>(peak) / 1024.0;
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

// Runs the tool with standard output to /dev/null (and standard input from a
// file when given); wall seconds, or -1 when it fails.
double runTool(std::vector<std::string> args, const std::string& stdinPath = {}, double* peakMiB = nullptr,
               const std::string& stdoutPath = "/dev/null") {
    args.insert(args.begin(), VELMO_TOOL_BIN);
    return spawnAndWait(std::move(args), stdinPath, stdoutPath, peakMiB);
}

// A game table of `megabytes` MB: ids, names, quoted descriptions with
// commas, doubled quotes and line breaks, numbers.
std::string makeCsv(std::size_t megabytes) {
    std::mt19937 rng(1);
    std::string s = "id,name,desc,hp,speed,price,tags\n";
    s.reserve(megabytes * 1'000'000 + 200);
    const char* names[] = {"Sword", "Shield", "Potion", "Bow", "Arrow", "Helmet", "Ring", "Boots"};
    for (int i = 0; s.size() < megabytes * 1'000'000; ++i) {
            s += std::to_string(100000 + i) + ',' + names[rng() % 8] + " " + std::to_string(rng() % 100) + ",";
            switch (rng() % 3) {
                case 0: s += "\"A fine item, made by \"\"Smith\"\"\nof the north\","; break;
                case 1: s += "plain description text for the item,"; break;
                default: s += " spaced value ,"; break;
            }
            s += std::to_string(rng() % 10000) + ',' + std::to_string((rng() % 1000) / 10.0) + ',' +
                 std::to_string(rng() % 99999) + ",weapon;rare\n";
    }
    return s;
}

const std::string& csvText(std::size_t megabytes = 10) {
    static const std::string ten = makeCsv(10);
    if (megabytes == 10) return ten;
    static const std::string hundred = makeCsv(100);
    return hundred;
}

std::string csvFile(std::size_t megabytes = 10) {
    static const std::string ten = [] {
        const auto p = (benchDir() / "table.csv").string();
        std::ofstream(p, std::ios::binary) << csvText();
        return p;
    }();
    if (megabytes == 10) return ten;
    static const std::string hundred = [] {
        const auto p = (benchDir() / "table100.csv").string();
        std::ofstream(p, std::ios::binary) << csvText(100);
        return p;
    }();
    return hundred;
}

// The rows as libcsv hands them over, filled the way CSVData's rows are: a
// row list reserved from the line count, each row reserved to the widest yet.
struct LibcsvRows {
    CSVData::Rows rows;
    CSVData::Row row;
    std::size_t width = 4;

    static void onField(void* s, std::size_t len, void* self) {
        static_cast<LibcsvRows*>(self)->row.emplace_back(static_cast<const char*>(s), len);
    }
    static void onRow(int, void* self) {
        auto& r = *static_cast<LibcsvRows*>(self);
        r.width = std::max(r.width, r.row.size());
        r.rows.push_back(std::move(r.row));
        r.row = CSVData::Row();
        r.row.reserve(r.width);
    }

    static CSVData::Rows Parse(std::string_view text) {
        LibcsvRows out;
        out.rows.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
        out.row.reserve(out.width);
        csv_parser p;
        csv_init(&p, 0);
        csv_parse(&p, text.data(), text.size(), &onField, &onRow, &out);
        csv_fini(&p, &onField, &onRow, &out);
        csv_free(&p);
        return std::move(out.rows);
    }
};

// A cold parse: each one is the first of a fresh process (a fork made before
// any parse), so it pays for new pages and an untouched heap as a program's
// first load does. The child times the parse alone and exits without freeing.
template <class Parse>
void csvCold(benchmark::State& state, Parse parse) {
    const std::string& text = csvText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const auto t0 = std::chrono::steady_clock::now();
            auto rows = parse(std::string_view(text));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            double out[2] = {seconds, static_cast<double>(rows.size())};
            if (write(fds[1], out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(1);
            _exit(0);
        }
        close(fds[1]);
        double in[2] = {-1, 0};
        const bool ok = pid > 0 && read(fds[0], in, sizeof in) == static_cast<ssize_t>(sizeof in);
        close(fds[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
        if (!ok || in[0] <= 0) {
            state.SkipWithError("parse in the child failed");
            return;
        }
        state.SetIterationTime(in[0]);
        state.counters["rows"] = in[1];
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_CsvParseCold(benchmark::State& state) {
    csvCold(state, [](std::string_view t) { return CSVData::ParseCSV(t); });
}
BENCHMARK(BM_CsvParseCold)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CsvParseColdLibcsvPeer(benchmark::State& state) { csvCold(state, &LibcsvRows::Parse); }
BENCHMARK(BM_CsvParseColdLibcsvPeer)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of any reader that fills these rows: the same rows copied from a
// parsed table (allocations, copies and fresh pages, no reading at all).
void BM_CsvRowsFillFloor(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const CSVData::Rows source = CSVData::ParseCSV(std::string_view(csvText(size)));
    csvCold(state, [&source](std::string_view) {
        CSVData::Rows rows;
        rows.reserve(source.size());
        for (const auto& row : source) rows.emplace_back(row);
        return rows;
    });
}
BENCHMARK(BM_CsvRowsFillFloor)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CsvParse(benchmark::State& state) {
    const std::string& text = csvText();
    for (auto _ : state) {
        auto rows = CSVData::ParseCSV(std::string_view(text));
        benchmark::DoNotOptimize(rows);
        // Python's figure leaves its rows alive too: freeing is not part of reading.
        state.PauseTiming();
        CSVData::Rows().swap(rows);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvParse)->Unit(benchmark::kMillisecond);

void BM_CsvParseFromBytesWithTable(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(csvText().begin(), csvText().end());
    for (auto _ : state) {
        CSVData table(bytes, 1, 0);
        benchmark::DoNotOptimize(table.GetInt(10, "hp"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CsvParseFromBytesWithTable)->Unit(benchmark::kMillisecond);

// `velmo-tool csv parse` of the table to JSON, start to exit, against the
// in-process cold parse above (10 MB) and against the streaming peer below
// (10 and 100 MB); the peak resident size of the process as a counter.
void BM_ToolCsvParse(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string file = csvFile(size);
    for (auto _ : state) {
        const double t = runTool({"csv", "parse", file});
        if (t < 0) {
            state.SkipWithError("velmo-tool csv parse failed");
            return;
        }
        state.SetIterationTime(t);
    }
    double peak = 0;
    runTool({"csv", "parse", file}, {}, &peak);
    state.counters["peak_MiB"] = peak;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * csvText(size).size()));
}
BENCHMARK(BM_ToolCsvParse)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// The peer a user would write for the same job: a process that streams the
// file through libcsv in 256 KiB reads and prints each row as a JSON array
// as soon as libcsv hands it over (the same bytes as the tool prints for
// this table: it has no tabs and only valid UTF-8), through a 64 KiB buffer.
struct LibcsvJsonPeer {
    std::string out;
    bool firstRow = true;
    bool firstCell = true;
    int fd = 1;

    void flushIfFull() {
        if (out.size() >= 64 * 1024) flush();
    }
    void flush() {
        std::size_t at = 0;
        while (at < out.size()) {
            const ssize_t n = ::write(fd, out.data() + at, out.size() - at);
            if (n <= 0) _exit(3);
            at += static_cast<std::size_t>(n);
        }
        out.clear();
    }
    void cell(const char* s, std::size_t len) {
        if (firstCell) {
            if (!firstRow) out += ',';
            out += '[';
            firstRow = false;
        } else {
            out += ',';
        }
        firstCell = false;
        out += '"';
        for (std::size_t i = 0; i < len; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20) {
                        char u[8];
                        std::snprintf(u, sizeof u, "\\u%04x", c);
                        out += u;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
        }
        out += '"';
    }
    static void onField(void* s, std::size_t len, void* self) {
        static_cast<LibcsvJsonPeer*>(self)->cell(static_cast<const char*>(s), len);
    }
    static void onRow(int, void* self) {
        auto& p = *static_cast<LibcsvJsonPeer*>(self);
        if (p.firstCell) return;  // an empty line: no row, as the tool skips it
        p.out += ']';
        p.firstCell = true;
        p.flushIfFull();
    }

    // The whole program: read, parse, print; exit status 0 on success.
    static int Run(const std::string& path) {
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return 1;
        LibcsvJsonPeer peer;
        peer.out.reserve(128 * 1024);
        peer.out += '[';
        csv_parser p;
        csv_init(&p, 0);
        std::vector<char> buf(256 * 1024);
        for (;;) {
            const ssize_t n = ::read(in, buf.data(), buf.size());
            if (n < 0) return 1;
            if (n == 0) break;
            if (csv_parse(&p, buf.data(), static_cast<std::size_t>(n), &onField, &onRow, &peer) !=
                static_cast<std::size_t>(n))
                return 2;
        }
        csv_fini(&p, &onField, &onRow, &peer);
        csv_free(&p);
        peer.out += "]\n";
        peer.flush();
        ::close(in);
        return 0;
    }
};

// Runs the peer as a program of its own (this binary started again with
// --libcsv-peer FILE), standard output to `outPath`; wall seconds, or -1.
double runLibcsvPeer(const std::string& file, double* peakMiB, const std::string& outPath = "/dev/null") {
    return spawnAndWait({"/proc/self/exe", "--libcsv-peer", file}, {}, outPath, peakMiB);
}

void BM_ToolCsvParseLibcsvStreamPeer(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string file = csvFile(size);
    // Once: both print the same bytes for this table.
    static bool checked = [] {
        const std::string a = (benchDir() / "tool.json").string(), b = (benchDir() / "peer.json").string();
        if (runTool({"csv", "parse", csvFile()}, {}, nullptr, a) < 0 || runLibcsvPeer(csvFile(), nullptr, b) < 0)
            return false;
        std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
        const std::string ta((std::istreambuf_iterator<char>(fa)), {}), tb((std::istreambuf_iterator<char>(fb)), {});
        return !ta.empty() && ta == tb;
    }();
    if (!checked) {
        state.SkipWithError("the libcsv peer and the tool print different bytes");
        return;
    }
    for (auto _ : state) {
        const double t = runLibcsvPeer(file, nullptr);
        if (t < 0) {
            state.SkipWithError("libcsv peer failed");
            return;
        }
        state.SetIterationTime(t);
    }
    double peak = 0;
    runLibcsvPeer(file, &peak);
    state.counters["peak_MiB"] = peak;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * csvText(size).size()));
}
BENCHMARK(BM_ToolCsvParseLibcsvStreamPeer)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CsvBuild(benchmark::State& state) {
    const auto rows = CSVData::ParseCSV(std::string_view(csvText()));
    for (auto _ : state) benchmark::DoNotOptimize(CSVData::BuildCSV(rows));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * csvText().size()));
}
BENCHMARK(BM_CsvBuild)->Unit(benchmark::kMillisecond);

struct KeywordCorpus {
    std::vector<std::string> words;
    std::string text;
};

// `keywords` keywords (mixed ASCII and CJK) and 1 MB of text from a vocabulary of 20,000 other words.
KeywordCorpus makeCorpus(unsigned hitEvery, int keywords = 5000) {
    return [hitEvery, keywords] {
        std::mt19937 rng(2);
        const std::string letters = "abcdefghijklmnopqrstuvwxyz";
        // 3,000 distinct CJK characters, as a real word list has.
        std::vector<std::string> cjk;
        for (char32_t cp = 0x4E00; cp < 0x4E00 + 3000; ++cp) {
            std::string ch;
            ch += static_cast<char>(0xE0 | (cp >> 12));
            ch += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            ch += static_cast<char>(0x80 | (cp & 0x3F));
            cjk.push_back(ch);
        }
        auto word = [&] {
            std::string w;
            if (rng() % 5 == 0) {
                for (unsigned i = 0, n = 2 + rng() % 3; i < n; ++i) w += cjk[rng() % cjk.size()];
            } else {
                for (unsigned i = 0, n = 3 + rng() % 6; i < n; ++i) w += letters[rng() % letters.size()];
            }
            return w;
        };
        KeywordCorpus k;
        std::vector<std::string> vocab;
        for (int i = 0; i < 20000; ++i) vocab.push_back(word());
        for (int i = 0; i < keywords; ++i) k.words.push_back(word());
        // Player text: mostly clean words, one word in `hitEvery` a keyword.
        while (k.text.size() < 1'000'000) {
            k.text += hitEvery && rng() % hitEvery == 0 ? k.words[rng() % k.words.size()] : vocab[rng() % vocab.size()];
            k.text += ' ';
        }
        return k;
    }();
}

const KeywordCorpus& corpus() {
    static const KeywordCorpus c = makeCorpus(50);
    return c;
}

// Every fourth word a keyword: the dense case.
const KeywordCorpus& denseCorpus() {
    static const KeywordCorpus c = makeCorpus(4);
    return c;
}

void BM_KeywordsFind(benchmark::State& state) {
    const auto& c = corpus();
    const KeywordsTable table(c.words);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = table.Find(c.text);
        hits = found ? found->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}
BENCHMARK(BM_KeywordsFind)->Unit(benchmark::kMillisecond);

// The same search on the portable path (no AVX2): what other CPUs run.
void BM_KeywordsFindPortable(benchmark::State& state) {
    const auto& c = corpus();
    const KeywordsTable table(c.words);
    const bool wide = KeywordsTable::WideSearch();
    KeywordsTable::SetWideSearch(false);
    for (auto _ : state) benchmark::DoNotOptimize(table.Find(c.text));
    KeywordsTable::SetWideSearch(wide);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}
BENCHMARK(BM_KeywordsFindPortable)->Unit(benchmark::kMillisecond);

void BM_KeywordsFindDense(benchmark::State& state) {
    const auto& c = denseCorpus();
    const KeywordsTable table(c.words);
    for (auto _ : state) benchmark::DoNotOptimize(table.Find(c.text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}
BENCHMARK(BM_KeywordsFindDense)->Unit(benchmark::kMillisecond);

// 100,000 keywords: most three-letter strings are keywords, so nearly every
// position of the random-letter text is a candidate.
void BM_KeywordsFind100k(benchmark::State& state) {
    static const KeywordCorpus c = makeCorpus(50, 100'000);
    const KeywordsTable table(c.words);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = table.Find(c.text);
        hits = found ? found->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}
BENCHMARK(BM_KeywordsFind100k)->Unit(benchmark::kMillisecond);

// Hyperscan over the same keywords, compiled as literals with leftmost start
// of match; its matches (every occurrence, by end offset) are then cut down
// to the same leftmost-longest, non-overlapping set with the same results.
class HyperscanKeywords {
public:
    explicit HyperscanKeywords(const std::vector<std::string>& words) {
        std::vector<const char*> exprs;
        std::vector<unsigned> flags, ids;
        std::vector<std::size_t> lens;
        for (std::size_t i = 0; i < words.size(); ++i) {
            exprs.push_back(words[i].data());
            lens.push_back(words[i].size());
            flags.push_back(HS_FLAG_SOM_LEFTMOST);
            ids.push_back(static_cast<unsigned>(i));
        }
        hs_compile_error_t* err = nullptr;
        if (hs_compile_lit_multi(exprs.data(), flags.data(), ids.data(), lens.data(),
                                 static_cast<unsigned>(exprs.size()), HS_MODE_BLOCK, nullptr, &db_, &err) != HS_SUCCESS) {
            hs_free_compile_error(err);
            db_ = nullptr;
            return;
        }
        if (hs_alloc_scratch(db_, &scratch_) != HS_SUCCESS) scratch_ = nullptr;
    }
    ~HyperscanKeywords() {
        hs_free_scratch(scratch_);
        hs_free_database(db_);
    }
    bool Ok() const { return db_ && scratch_; }

    struct Hit {
        std::size_t from, to;
    };
    std::vector<Tech::Velmo::Algo::String::KeywordsTableResult> Find(std::string_view text) {
        hits_.clear();
        hs_scan(db_, text.data(), static_cast<unsigned>(text.size()), 0, scratch_, &onMatch, this);
        std::sort(hits_.begin(), hits_.end(),
                  [](const Hit& a, const Hit& b) { return a.from != b.from ? a.from < b.from : a.to > b.to; });
        std::vector<Tech::Velmo::Algo::String::KeywordsTableResult> out;
        std::size_t pos = 0;
        for (const Hit& h : hits_) {
            if (h.from < pos) continue;
            out.push_back({static_cast<std::int32_t>(h.from), static_cast<std::int32_t>(h.to - h.from),
                           std::string(text.substr(h.from, h.to - h.from))});
            pos = h.to;
        }
        return out;
    }

private:
    static int onMatch(unsigned, unsigned long long from, unsigned long long to, unsigned, void* self) {
        static_cast<HyperscanKeywords*>(self)->hits_.push_back({static_cast<std::size_t>(from), static_cast<std::size_t>(to)});
        return 0;
    }
    hs_database_t* db_ = nullptr;
    hs_scratch_t* scratch_ = nullptr;
    std::vector<Hit> hits_;
};

void BM_KeywordsFindHyperscanPeer(benchmark::State& state) {
    const auto& c = corpus();
    HyperscanKeywords hs(c.words);
    if (!hs.Ok()) {
        state.SkipWithError("hyperscan compile failed");
        return;
    }
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = hs.Find(c.text);
        hits = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}
BENCHMARK(BM_KeywordsFindHyperscanPeer)->Unit(benchmark::kMillisecond);

// 50 MB of the same player text, for the tool against the in-process search.
const std::string& keywordText50() {
    static const std::string text = [] {
        std::string t;
        t.reserve(51'000'000);
        while (t.size() < 50'000'000) t += corpus().text;
        return t;
    }();
    return text;
}

void BM_KeywordsFind50MB(benchmark::State& state) {
    const auto& c = corpus();
    const KeywordsTable table(c.words);
    const std::string& text = keywordText50();
    for (auto _ : state) benchmark::DoNotOptimize(table.Find(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_KeywordsFind50MB)->Unit(benchmark::kMillisecond);

// `velmo-tool keywords --words FILE < 50 MB`, start to exit, JSON to /dev/null.
void BM_ToolKeywords50MB(benchmark::State& state) {
    const auto wordsPath = (benchDir() / "words.txt").string();
    const auto textPath = (benchDir() / "text50.txt").string();
    {
        std::ofstream w(wordsPath, std::ios::binary);
        for (const auto& word : corpus().words) w << word << '\n';
        std::ofstream(textPath, std::ios::binary) << keywordText50();
    }
    for (auto _ : state) {
        const double t = runTool({"keywords", "--words", wordsPath}, textPath);
        if (t < 0) {
            state.SkipWithError("velmo-tool keywords failed");
            return;
        }
        state.SetIterationTime(t);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * keywordText50().size()));
}
BENCHMARK(BM_ToolKeywords50MB)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeywordsReplace(benchmark::State& state) {
    const auto& c = corpus();
    const KeywordsTable table(c.words);
    for (auto _ : state) benchmark::DoNotOptimize(table.Replace(c.text, "**"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}
BENCHMARK(BM_KeywordsReplace)->Unit(benchmark::kMillisecond);

std::string bigFile() {
    static const std::string path = [] {
        const auto p = (benchDir() / "big.bin").string();
        std::ofstream out(p, std::ios::binary);
        std::mt19937_64 rng(3);
        std::vector<std::uint64_t> block(1 << 17);
        for (int i = 0; i < 100; ++i) {  // 100 blocks of 1 MiB
            for (auto& v : block) v = rng();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
        return p;
    }();
    return path;
}

void BM_ResInfoFromFile(benchmark::State& state) {
    const std::string p = bigFile();
    for (auto _ : state) benchmark::DoNotOptimize(ResInfo::FromFile(p));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(p)));
}
BENCHMARK(BM_ResInfoFromFile)->Unit(benchmark::kMillisecond);

// OpenSSL's own SHA-256 of the same file, read in 1 MiB blocks: what
// `openssl dgst -sha256` does, without the process.
void BM_ResInfoOpenSslSha256Peer(benchmark::State& state) {
    const std::string p = bigFile();
    std::vector<unsigned char> block(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(p.c_str(), O_RDONLY);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;)
            EVP_DigestUpdate(ctx, block.data(), static_cast<std::size_t>(n));
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx, md, &len);
        EVP_MD_CTX_free(ctx);
        ::close(fd);
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(p)));
}
BENCHMARK(BM_ResInfoOpenSslSha256Peer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The streaming peer's own process (see runLibcsvPeer).
    if (argc == 3 && std::string_view(argv[1]) == "--libcsv-peer") return LibcsvJsonPeer::Run(argv[2]);
    Tech::Velmo::Logger::Log::SetAppender(nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(benchDir());
    return 0;
}
