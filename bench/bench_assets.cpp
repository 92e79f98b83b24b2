// Assets: a counted handle taken and released against a map lookup plus a
// shared_ptr copy (the floor), loading many small assets from one bundle
// against reading the same members with libzip directly, and the resident
// size around loading and unloading 100 large textures.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <nlohmann/json.hpp>
#include <unordered_map>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "host/assets/AssetBundle.h"
#include "host/render/Texture2D.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Assets/AssetBus.h"
#include "velmo_stage/Assets/NewAssetBundleSource.h"
#include "velmo_stage/Assets/Stores/AssetBundleStore.h"

namespace fs = std::filesystem;
using namespace Tech::Velmo;
using Stage::Assets::AssetBus;
using Stage::Assets::Stores::AssetBundleStore;

namespace {

Host::Bytes text(const std::string& s) { return Host::Bytes(s.begin(), s.end()); }

// The folder hangs off the working directory, not a temporary one. An existing folder is accepted,
// so every caller may ask for it again.
fs::path benchDir() {
    fs::path p = fs::current_path() / "assets_bench";
    fs::create_directories(p);
    return p;
}

std::string assetName(int i) { return "item_" + std::to_string(i); }

// The description is a JSON array with one object, holding the bundle's name and its list of asset
// names. The same name goes to both store calls, description first and content second, which ties
// the bytes to their entry.
void registerBundle(const std::string& name, Host::AssetBundleWriter& writer, const std::vector<std::string>& assets) {
    nlohmann::json d = nlohmann::json::array();
    d.push_back({{"name", name}, {"assets", assets}});
    AssetBundleStore::InitDesc(d.dump());
    AssetBundleStore::AddAssetBundleBytes(name, writer.ToBytes());
}

void BM_HandleTakeAndRelease(benchmark::State& state) {
    Logger::Log::SetAppender(nullptr);
    // The source and the store are static state shared by the benchmarks that go through the bus.
    // Each of them sets the source, registers its own bundle before the loop and clears the store
    // at the end, so none depends on the order they run in.
    AssetBus::Source = std::make_shared<Stage::Assets::NewAssetBundleSource>();
    Host::AssetBundleWriter w("handles");
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) {
        names.push_back(assetName(i));
        w.Add(names.back(), "TextAsset", text("x"));
    }
    registerBundle("handles", w, names);
    // One handle stays out, so the asset stays loaded as the loop takes and releases others.
    auto held = AssetBus::LoadAsset("item_17");
    const std::string name = "item_17";
    for (auto _ : state) {
        auto r = AssetBus::LoadAsset(name);
        benchmark::DoNotOptimize(r->Asset().get());
        // Every handle taken is given back in the same pass, so the number outstanding is the same
        // at the start of each iteration: just the held one.
        r->Dispose();
    }
    held->Dispose();
    AssetBundleStore::Clear();
}
BENCHMARK(BM_HandleTakeAndRelease);

// Uses the same 64 names and the same key as the handle benchmark, so the gap between the two is
// the cost of the bus. The find result is dereferenced unchecked, which holds because item_17 lies
// within item_0 to item_63.
void BM_FloorMapLookupAndSharedCopy(benchmark::State& state) {
    std::unordered_map<std::string, std::shared_ptr<Host::Asset>> map;
    for (int i = 0; i < 64; ++i) map[assetName(i)] = std::make_shared<Host::TextAsset>(assetName(i), text("x"));
    const std::string name = "item_17";
    for (auto _ : state) {
        std::shared_ptr<Host::Asset> copy = map.find(name)->second;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_FloorMapLookupAndSharedCopy);

// The bundle is written on the first call only and then shared by the three benchmarks that read
// it. They call this before their loops, which keeps the writing out of the timings.
const fs::path& manySmall() {
    static const fs::path file = [] {
        Host::AssetBundleWriter w("many_small");
        // Each asset is 200 copies of one letter, cycling through the alphabet: item 27 gives 27 %
        // 26 = 1, so 'b'. The ".txt" name given last is the one the libzip benchmark looks up.
        for (int i = 0; i < 1000; ++i) w.Add(assetName(i), "TextAsset", text(std::string(200, static_cast<char>('a' + i % 26))), assetName(i) + ".txt");
        fs::path f = benchDir() / "many_small";
        w.WriteFile(f);
        return f;
    }();
    return file;
}

void BM_Load1000SmallAssets(benchmark::State& state) {
    Logger::Log::SetAppender(nullptr);
    const fs::path& file = manySmall();
    for (auto _ : state) {
        // Opening and unloading are inside the loop, so the figure covers the whole life of the
        // bundle and not just the 1000 loads.
        auto bundle = Host::AssetBundle::LoadFromFile(file);
        std::size_t bytes = 0;
        for (int i = 0; i < 1000; ++i) bytes += bundle->LoadAsset(assetName(i), "TextAsset")->Data().size();
        benchmark::DoNotOptimize(bytes);
        bundle->Unload(true);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Load1000SmallAssets)->Unit(benchmark::kMillisecond);

void BM_Load1000SmallAssetsThroughTheStore(benchmark::State& state) {
    Logger::Log::SetAppender(nullptr);
    const fs::path& file = manySmall();
    AssetBus::Source = std::make_shared<Stage::Assets::NewAssetBundleSource>();
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) names.push_back(assetName(i));
    nlohmann::json d = nlohmann::json::array();
    d.push_back({{"name", "many_small"}, {"assets", names}});
    AssetBundleStore::InitDesc(d.dump());
    AssetBundleStore::AddAssetBundleFile("many_small", file.string());
    std::vector<std::shared_ptr<Stage::Assets::AssetRef>> refs;
    // clear() keeps the capacity, so this one reservation serves all iterations and the list never
    // reallocates while timed.
    refs.reserve(1000);
    for (auto _ : state) {
        for (const auto& n : names) refs.push_back(AssetBus::LoadAsset(n, "TextAsset"));
        benchmark::DoNotOptimize(refs.back().get());
        // All 1000 handles are held together until the last load is done, then released before the
        // bundle is unloaded. The key in at() must stay the name registered above.
        for (auto& r : refs) r->Dispose();
        refs.clear();
        AssetBundleStore::AssetBundles().at("many_small")->ForceUnload();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    AssetBundleStore::Clear();
}
BENCHMARK(BM_Load1000SmallAssetsThroughTheStore)->Unit(benchmark::kMillisecond);

void BM_Peer_Libzip1000Entries(benchmark::State& state) {
    const fs::path& file = manySmall();
    for (auto _ : state) {
        int err = 0;
        zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, &err);
        std::size_t bytes = 0;
        for (int i = 0; i < 1000; ++i) {
            std::string path = assetName(i) + ".txt";
            zip_stat_t st;
            zip_stat(za, path.c_str(), 0, &st);
            // The size from zip_stat is the uncompressed one, so the buffer takes the whole member
            // in a single read.
            std::vector<std::uint8_t> buf(st.size);
            zip_file_t* f = zip_fopen(za, path.c_str(), 0);
            bytes += static_cast<std::size_t>(zip_fread(f, buf.data(), buf.size()));
            zip_fclose(f);
        }
        benchmark::DoNotOptimize(bytes);
        // Closes the archive without writing anything back, which suits one opened read-only.
        zip_discard(za);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Peer_Libzip1000Entries)->Unit(benchmark::kMillisecond);

// The first two fields of statm are the total and the resident size, both in pages, hence the page
// size factor: 25600 resident pages of 4096 bytes give 100 MiB. If the file can't be read, the
// result is 0.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Resident size before, at the peak and after unloading 100 textures of
// 1024x1024 loaded through the asset bus and released.
void BM_TexturesLoadAndReleaseResident(benchmark::State& state) {
    Logger::Log::SetAppender(nullptr);
    AssetBus::Source = std::make_shared<Stage::Assets::NewAssetBundleSource>();
    std::vector<std::uint8_t> px(1024 * 1024 * 4);
    // i / 4096 is the row, as a row is 1024 pixels of 4 bytes. 251 does not divide 4096, so the
    // pattern shifts from row to row. For i = 8197 the row is 2 and the remainder 165, giving 2 ^
    // 165 = 167.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i / 4096) ^ (i % 251));
    Host::Bytes png;
    stbi_write_png_to_func(
        [](void* ctx, void* d, int n) {
            auto* o = static_cast<Host::Bytes*>(ctx);
            // Appends, so the image comes out whole however many pieces the encoder hands over.
            o->insert(o->end(), static_cast<std::uint8_t*>(d), static_cast<std::uint8_t*>(d) + n);
        },
        &png, 1024, 1024, 4, px.data(), 4096);
    px = {};
    Host::AssetBundleWriter w("textures");
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        names.push_back("tex_" + std::to_string(i));
        // One encoded image serves all 100 entries; only the names differ.
        w.Add(names.back(), "Texture2D", png, names.back() + ".png");
    }
    fs::path file = benchDir() / "textures";
    w.WriteFile(file);
    png = {};
    nlohmann::json d = nlohmann::json::array();
    d.push_back({{"name", "textures"}, {"assets", names}});
    AssetBundleStore::InitDesc(d.dump());
    AssetBundleStore::AddAssetBundleFile("textures", file.string());

    // Overwritten in each pass, so the counters describe the last of the three. Its "before" is
    // read after two earlier load and unload rounds, and the ratio therefore shows growth within
    // that pass, not since the first.
    double before = 0, peak = 0, after = 0;
    for (auto _ : state) {
        before = residentMiB();
        std::vector<std::shared_ptr<Stage::Assets::AssetRef>> refs;
        for (const auto& n : names) refs.push_back(AssetBus::LoadAsset(n, "Texture2D"));
        peak = residentMiB();
        for (auto& r : refs) r->Dispose();
        // The references must be gone and the bundle unloaded before the last reading, or "after"
        // would still count what they keep alive.
        refs.clear();
        AssetBundleStore::AssetBundles().at("textures")->ForceUnload();
        after = residentMiB();
    }
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_peak_MiB"] = peak;
    state.counters["rss_after_MiB"] = after;
    state.counters["after_over_before"] = after / before;
    AssetBundleStore::Clear();
}
BENCHMARK(BM_TexturesLoadAndReleaseResident)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
