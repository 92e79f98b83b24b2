// Data formats: CSV table load, keyword search, resource info of a big file.
// Peers in the same binary: Python's csv module (run as a child process,
// timing only its parse), the documented first-character keyword search, and
// sha256sum on the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "velmo_lite/Algo/KeywordsTable.h"
#include "velmo_lite/Data/CSVData.h"
#include "velmo_lite/Data/ResInfo.h"
#include "velmo_lite/Logger/Log.h"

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

// A game table of about 10 MB: ids, names, quoted descriptions with commas,
// doubled quotes and line breaks, numbers.
const std::string& csvText() {
    static const std::string text = [] {
        std::mt19937 rng(1);
        std::string s = "id,name,desc,hp,speed,price,tags\n";
        const char* names[] = {"Sword", "Shield", "Potion", "Bow", "Arrow", "Helmet", "Ring", "Boots"};
        for (int i = 0; s.size() < 10'000'000; ++i) {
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
    }();
    return text;
}

std::string csvFile() {
    static const std::string path = [] {
        const auto p = (benchDir() / "table.csv").string();
        std::ofstream(p, std::ios::binary) << csvText();
        return p;
    }();
    return path;
}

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

// Python's csv module on the same file; only its parse is timed (by Python).
void BM_CsvParsePythonPeer(benchmark::State& state) {
    const std::string file = csvFile();
    const std::string cmd =
        "python3 -c \"import csv,sys,time\nt=time.perf_counter()\nwith open(sys.argv[1],newline='',encoding='utf-8') "
        "as f: rows=list(csv.reader(f))\nprint(time.perf_counter()-t)\" '" +
        file + "'";
    for (auto _ : state) {
        FILE* p = popen(cmd.c_str(), "r");
        double seconds = -1;
        if (p) {
            if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
            pclose(p);
        }
        if (seconds <= 0) {
            state.SkipWithError("python3 is not available");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * csvText().size()));
}
BENCHMARK(BM_CsvParsePythonPeer)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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

// 5,000 keywords (mixed ASCII and CJK) and 1 MB of text from a vocabulary of 20,000 other words.
KeywordCorpus makeCorpus(unsigned hitEvery) {
    return [hitEvery] {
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
        for (int i = 0; i < 5000; ++i) k.words.push_back(word());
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

void BM_KeywordsFindDense(benchmark::State& state) {
    const auto& c = denseCorpus();
    const KeywordsTable table(c.words);
    for (auto _ : state) benchmark::DoNotOptimize(table.Find(c.text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}
BENCHMARK(BM_KeywordsFindDense)->Unit(benchmark::kMillisecond);

// The documented search: keywords by first character, longest first, tried at every position.
void BM_KeywordsFindFirstCharPeer(benchmark::State& state) {
    const auto& c = corpus();
    std::map<unsigned char, std::vector<std::string>> table;
    for (const auto& w : c.words) table[static_cast<unsigned char>(w[0])].push_back(w);
    for (auto& [k, list] : table)
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::vector<const std::vector<std::string>*> index(256, nullptr);
    for (auto& [k, list] : table) index[k] = &list;
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        const std::string_view t = c.text;
        std::size_t pos = 0;
        while (pos < t.size()) {
            const auto* list = index[static_cast<unsigned char>(t[pos])];
            bool hit = false;
            if (list) {
                for (const auto& k : *list) {
                    if (t.compare(pos, k.size(), k) == 0) {
                        ++hits;
                        pos += k.size();
                        hit = true;
                        break;
                    }
                }
            }
            if (!hit) ++pos;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}
BENCHMARK(BM_KeywordsFindFirstCharPeer)->Unit(benchmark::kMillisecond);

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

void BM_ResInfoSha256sumPeer(benchmark::State& state) {
    const std::string p = bigFile();
    const std::string cmd = "sha256sum '" + p + "' > /dev/null";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("sha256sum failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(p)));
}
BENCHMARK(BM_ResInfoSha256sumPeer)->UseManualTime()->Unit(benchmark::kMillisecond);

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
