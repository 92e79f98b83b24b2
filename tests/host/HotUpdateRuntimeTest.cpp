#include <gtest/gtest.h>

#include <fstream>

#include "host/EngineLog.h"
#include "host/HotUpdateRuntime.h"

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
