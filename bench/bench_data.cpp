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

// Runs the tool with standard output to /dev/null (and standard input from a
// file when given); wall seconds, or -1 when it fails.
double runTool(std::vector<std::string> args, const std::string& stdinPath = {}) {
    args.insert(args.begin(), VELMO_TOOL_BIN);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!stdinPath.empty()) posix_spawn_file_actions_addopen(&fa, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    if (rc == 0) waitpid(pid, &status, 0);
    const auto t1 = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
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

std::string csvFile() {
    static const std::string path = [] {
        const auto p = (benchDir() / "table.csv").string();
        std::ofstream(p, std::ios::binary) << csvText();
        return p;
    }();
    return path;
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

// `velmo-tool csv parse` of the 10 MB table to JSON, start to exit, against
// the in-process cold parse above.
void BM_ToolCsvParse(benchmark::State& state) {
    const std::string file = csvFile();
    for (auto _ : state) {
        const double t = runTool({"csv", "parse", file});
        if (t < 0) {
            state.SkipWithError("velmo-tool csv parse failed");
            return;
        }
        state.SetIterationTime(t);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * csvText().size()));
}
BENCHMARK(BM_ToolCsvParse)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    Tech::Velmo::Logger::Log::SetAppender(nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(benchDir());
    return 0;
}
