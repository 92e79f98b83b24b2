#include <gtest/gtest.h>

#include <fstream>

#include "host/core/EngineLog.h"
#include "host/module/HotUpdateRuntime.h"

using namespace Tech::Velmo::Host;

namespace {
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes readFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(HotUpdateRuntimeTest, MetadataResultCodes) {
    struct Case {
        std::string what;
        std::optional<Bytes> bytes;
        MetadataMode mode;
        MetadataLoadResult expected;
    };
    std::vector<Case> cases = {
        {"match", bytesOf(HotUpdateRuntime::MakeMetadata("VelmoStage.dll")), MetadataMode::SuperSet, MetadataLoadResult::OK},
        {"exact descriptor, consistent mode", bytesOf(HotUpdateRuntime::MakeMetadata("mscorlib.dll", false)), MetadataMode::Consistent,
         MetadataLoadResult::OK},
        {"missing file", std::nullopt, MetadataMode::SuperSet, MetadataLoadResult::FileMissing},
        {"empty file", Bytes{}, MetadataMode::SuperSet, MetadataLoadResult::FileMissing},
        {"not json", bytesOf("\x7f" "ELF garbage"), MetadataMode::SuperSet, MetadataLoadResult::BadImageFormat},
        {"other format", bytesOf(R"({"format":"zip","module":"a.dll","runtime":1})"), MetadataMode::SuperSet,
         MetadataLoadResult::BadImageFormat},
        {"no module", bytesOf(R"({"format":"velmo-metadata","runtime":1})"), MetadataMode::SuperSet, MetadataLoadResult::BadImageFormat},
        {"other runtime", bytesOf(HotUpdateRuntime::MakeMetadata("a.dll", true, 2)), MetadataMode::SuperSet,
         MetadataLoadResult::VersionMismatch},
        {"superset in consistent mode", bytesOf(HotUpdateRuntime::MakeMetadata("a.dll", true)), MetadataMode::Consistent,
         MetadataLoadResult::VersionMismatch},
    };
    for (const auto& c : cases) {
        std::optional<std::span<const std::uint8_t>> view;
        if (c.bytes) view = std::span<const std::uint8_t>(*c.bytes);
        EXPECT_EQ(HotUpdateRuntime::LoadMetadata(view, c.mode), c.expected) << c.what;
    }
    auto loaded = HotUpdateRuntime::LoadedMetadata();
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "VelmoStage.dll"), loaded.end());
    EXPECT_EQ(std::find(loaded.begin(), loaded.end(), "a.dll"), loaded.end());
    EXPECT_EQ(ToString(MetadataLoadResult::VersionMismatch), "VersionMismatch");
}

TEST(HotUpdateRuntimeTest, LoadsACodeModuleFromBytes) {
    Bytes image = readFile(VELMO_HOST_TEST_MODULE);
    ASSERT_GT(image.size(), 64u);
    auto module = HotUpdateRuntime::LoadModule(image, "HotModule.dll");
    ASSERT_TRUE(module) << HotUpdateRuntime::LastError();
    auto answer = reinterpret_cast<int (*)(int)>(module->Symbol("velmo_hot_module_answer"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer(20), 41);
    auto* loads = static_cast<int*>(module->Symbol("velmo_hot_module_loads"));
    ASSERT_TRUE(loads);
    EXPECT_EQ(*loads, 1);  // its initialisers ran once
    EXPECT_EQ(HotUpdateRuntime::LoadModule(image, "HotModule.dll"), module);
    EXPECT_EQ(*loads, 1);
    EXPECT_EQ(HotUpdateRuntime::FindModule("HotModule.dll"), module);
    EXPECT_EQ(module->Symbol("no_such_symbol"), nullptr);
}

TEST(HotUpdateRuntimeTest, RefusesBytesThatAreNotAModule) {
    Bytes image = readFile(VELMO_HOST_TEST_MODULE);
    Bytes truncated(image.begin(), image.begin() + 200);
    ScopedEngineLogCapture log;
    EXPECT_EQ(HotUpdateRuntime::LoadModule(bytesOf("MZ not an elf at all, long enough to pass the size check ...........\n"), "Bad.dll"), nullptr);
    EXPECT_NE(HotUpdateRuntime::LastError().find("not an ELF shared object"), std::string::npos);
    EXPECT_EQ(HotUpdateRuntime::LoadModule(truncated, "Truncated.dll"), nullptr);
    EXPECT_NE(HotUpdateRuntime::LastError().find("Truncated.dll"), std::string::npos);
    EXPECT_EQ(HotUpdateRuntime::LoadModule({}, "Empty.dll"), nullptr);
    EXPECT_EQ(log->Count("Cannot load module"), 3u);
    EXPECT_EQ(HotUpdateRuntime::FindModule("Truncated.dll"), nullptr);
}

namespace {
// Overwrites `width` bytes at `at` with the little-endian `value`.
Bytes patched(Bytes image, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) image.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    return image;
}
}  // namespace

// The loader maps a file's segments as they are: without the header checks,
// these cut and damaged copies fault the process inside dlopen.
TEST(HotUpdateRuntimeTest, TruncatedOrDamagedModulesFailToLoadWithoutFaulting) {
    const Bytes image = readFile(VELMO_HOST_TEST_MODULE);
    ASSERT_GT(image.size(), 4096u);
    std::vector<std::pair<std::string, Bytes>> cases;
    for (std::size_t cut : {std::size_t{63}, std::size_t{64}, std::size_t{100}, std::size_t{1000}, std::size_t{4095},
                            std::size_t{4097}, image.size() / 2, image.size() - 4096, image.size() - 1})
        cases.emplace_back("cut to " + std::to_string(cut), Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut)));
    // ELF64 header fields: class at 4, type at 16, machine at 18, phoff at 32, phentsize at 54, phnum at 56.
    cases.emplace_back("32-bit class", patched(image, 4, 1, 1));
    cases.emplace_back("an executable", patched(image, 16, 2, 2));
    cases.emplace_back("another machine", patched(image, 18, 0x7777, 2));
    cases.emplace_back("program headers past the end", patched(image, 32, image.size() - 8, 8));
    cases.emplace_back("huge program header offset", patched(image, 32, ~std::uint64_t{0} - 16, 8));
    cases.emplace_back("odd program header size", patched(image, 54, 48, 2));
    cases.emplace_back("60000 program headers", patched(image, 56, 60000, 2));
    {
        // The first loadable segment claims far more file bytes than there are.
        const std::uint64_t phoff = image[32] | (std::uint64_t{image[33]} << 8);
        std::size_t at = 0;
        for (std::size_t i = 0; i < 16 && !at; ++i)
            if (image[phoff + i * 56] == 1) at = phoff + i * 56;  // PT_LOAD
        ASSERT_NE(at, 0u);
        cases.emplace_back("segment past the end", patched(patched(image, at + 32, 1u << 30, 8), at + 40, 1u << 30, 8));
    }
    ScopedEngineLogCapture log;
    int n = 0;
    for (const auto& [what, bytes] : cases) {
        const std::string name = "Damaged" + std::to_string(n++) + ".dll";
        EXPECT_EQ(HotUpdateRuntime::LoadModule(bytes, name), nullptr) << what;
        EXPECT_NE(HotUpdateRuntime::LastError().find("Cannot load module " + name + ": not an ELF shared object"), std::string::npos)
            << what << ": " << HotUpdateRuntime::LastError();
        EXPECT_EQ(HotUpdateRuntime::FindModule(name), nullptr) << what;
    }
    EXPECT_EQ(log->Count("Cannot load module"), cases.size());
    // The whole image still loads.
    EXPECT_TRUE(HotUpdateRuntime::LoadModule(image, "WholeAfterDamaged.dll")) << HotUpdateRuntime::LastError();
}
