#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "host/core/EngineLog.h"
#include "host/module/HotUpdateRuntime.h"

using namespace Tech::Velmo::Host;

namespace {
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
// A file that cannot be opened gives an empty vector and no error, so a wrong module path first
// shows up as a size of 0.
Bytes readFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(HotUpdateRuntimeTest, MetadataResultCodes) {
    struct Case {
        std::string what;
        // nullopt stands for a file that is not there, an empty vector for one with no content;
        // both are expected to give FileMissing.
        std::optional<Bytes> bytes;
        // Consistent takes only a descriptor made with the flag false, while SuperSet also takes
        // one made with the default flag.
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
        // The span only borrows the case's bytes, which outlive the call.
        if (c.bytes) view = std::span<const std::uint8_t>(*c.bytes);
        EXPECT_EQ(HotUpdateRuntime::LoadMetadata(view, c.mode), c.expected) << c.what;
    }
    auto loaded = HotUpdateRuntime::LoadedMetadata();
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "VelmoStage.dll"), loaded.end());
    // "a.dll" appears only in rows that fail, so its absence shows that a refused descriptor
    // leaves no entry behind.
    EXPECT_EQ(std::find(loaded.begin(), loaded.end(), "a.dll"), loaded.end());
    EXPECT_EQ(ToString(MetadataLoadResult::VersionMismatch), "VersionMismatch");
}

TEST(HotUpdateRuntimeTest, LoadsACodeModuleFromBytes) {
    Bytes image = readFile(VELMO_HOST_TEST_MODULE);
    ASSERT_GT(image.size(), 64u);
    auto module = HotUpdateRuntime::LoadModule(image, "HotModule.dll");
    ASSERT_TRUE(module) << HotUpdateRuntime::LastError();
    // Symbol gives an untyped address, so the signature written here must match the module's
    // function by hand.
    auto answer = reinterpret_cast<int (*)(int)>(module->Symbol("velmo_hot_module_answer"));
    ASSERT_TRUE(answer);
    // The module answers 2 * n + 1, so 20 gives 41.
    EXPECT_EQ(answer(20), 41);
    auto* loads = static_cast<int*>(module->Symbol("velmo_hot_module_loads"));
    ASSERT_TRUE(loads);
    EXPECT_EQ(*loads, 1);  // its initialisers ran once
    // Loading under a name already in use gives back the same module, and the counter staying at 1
    // shows its initialisers did not run again.
    EXPECT_EQ(HotUpdateRuntime::LoadModule(image, "HotModule.dll"), module);
    EXPECT_EQ(*loads, 1);
    EXPECT_EQ(HotUpdateRuntime::FindModule("HotModule.dll"), module);
    EXPECT_EQ(module->Symbol("no_such_symbol"), nullptr);
}

TEST(HotUpdateRuntimeTest, RefusesBytesThatAreNotAModule) {
    Bytes image = readFile(VELMO_HOST_TEST_MODULE);
    // 200 bytes keep the whole 64-byte ELF header but lose most of what it points to, so looking
    // at the header's first bytes is not enough to refuse it.
    Bytes truncated(image.begin(), image.begin() + 200);
    ScopedEngineLogCapture log;
    EXPECT_EQ(HotUpdateRuntime::LoadModule(bytesOf("MZ not an elf at all, long enough to pass the size check ...........\n"), "Bad.dll"), nullptr);
    EXPECT_NE(HotUpdateRuntime::LastError().find("not an ELF shared object"), std::string::npos);
    EXPECT_EQ(HotUpdateRuntime::LoadModule(truncated, "Truncated.dll"), nullptr);
    EXPECT_NE(HotUpdateRuntime::LastError().find("Truncated.dll"), std::string::npos);
    EXPECT_EQ(HotUpdateRuntime::LoadModule({}, "Empty.dll"), nullptr);
    // One line for each of the three refusals above, the empty image included.
    EXPECT_EQ(log->Count("Cannot load module"), 3u);
    EXPECT_EQ(HotUpdateRuntime::FindModule("Truncated.dll"), nullptr);
}

namespace {
// Overwrites `width` bytes at `at` with the little-endian `value`.
Bytes patched(Bytes image, std::size_t at, std::uint64_t value, std::size_t width) {
    // Low byte first: 0x7777 stays 77 77, while 60000 (0xEA60) becomes 60 EA. at() throws if the
    // patch would run past the image.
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
    // 63 is one byte short of the ELF64 header and 64 is the header alone. 4095 and 4097 lie on
    // either side of a 4096-byte page, and the last cut loses a single byte.
    for (std::size_t cut : {std::size_t{63}, std::size_t{64}, std::size_t{100}, std::size_t{1000}, std::size_t{4095},
                            std::size_t{4097}, image.size() / 2, image.size() - 4096, image.size() - 1})
        cases.emplace_back("cut to " + std::to_string(cut), Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut)));
    // ELF64 header fields: class at 4, type at 16, machine at 18, phoff at 32, phentsize at 54, phnum at 56.
    cases.emplace_back("32-bit class", patched(image, 4, 1, 1));
    // Type 2 is a fixed executable; a shared object has type 3.
    cases.emplace_back("an executable", patched(image, 16, 2, 2));
    cases.emplace_back("another machine", patched(image, 18, 0x7777, 2));
    // Only 8 bytes follow this offset, too few for a single 56-byte program header.
    cases.emplace_back("program headers past the end", patched(image, 32, image.size() - 8, 8));
    // The offset is 2^64 - 17, so adding even one 56-byte entry wraps round to 39. A bounds check
    // that simply adds offset and size would let it through.
    cases.emplace_back("huge program header offset", patched(image, 32, ~std::uint64_t{0} - 16, 8));
    // A 64-bit program header has 56 bytes; with 48 the entries would be read from the wrong
    // places.
    cases.emplace_back("odd program header size", patched(image, 54, 48, 2));
    // At 56 bytes each the table would need 3,360,000 bytes.
    cases.emplace_back("60000 program headers", patched(image, 56, 60000, 2));
    {
        // The first loadable segment claims far more file bytes than there are.
        const std::uint64_t phoff = image[32] | (std::uint64_t{image[33]} << 8);
        // 0 means not found, which is unambiguous because the ELF header occupies offset 0.
        std::size_t at = 0;
        for (std::size_t i = 0; i < 16 && !at; ++i)
            if (image[phoff + i * 56] == 1) at = phoff + i * 56;  // PT_LOAD
        ASSERT_NE(at, 0u);
        // Offsets 32 and 40 in a program header are its size in the file and in memory. Both
        // become 1 GiB, so the two still agree and only the file's real length contradicts them.
        cases.emplace_back("segment past the end", patched(patched(image, at + 32, 1u << 30, 8), at + 40, 1u << 30, 8));
    }
    ScopedEngineLogCapture log;
    int n = 0;
    for (const auto& [what, bytes] : cases) {
        // A name of its own for each case ties the error text to that case and keeps FindModule
        // from seeing another one's result.
        const std::string name = "Damaged" + std::to_string(n++) + ".dll";
        EXPECT_EQ(HotUpdateRuntime::LoadModule(bytes, name), nullptr) << what;
        EXPECT_NE(HotUpdateRuntime::LastError().find("Cannot load module " + name + ": not an ELF shared object"), std::string::npos)
            << what << ": " << HotUpdateRuntime::LastError();
        EXPECT_EQ(HotUpdateRuntime::FindModule(name), nullptr) << what;
    }
    // Exactly one log line per damaged image, so a refusal neither goes unlogged nor logs twice.
    EXPECT_EQ(log->Count("Cannot load module"), cases.size());
    // The whole image still loads.
    EXPECT_TRUE(HotUpdateRuntime::LoadModule(image, "WholeAfterDamaged.dll")) << HotUpdateRuntime::LastError();
}

namespace {
// ELF64 little-endian reads of the test module.
std::uint64_t le(const Bytes& b, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{b.at(at + i)} << (8 * i);
    return v;
}
// The file offset of the program header of type `type`.
std::size_t programHeader(const Bytes& image, std::uint32_t type) {
    const std::size_t phoff = le(image, 32, 8), phnum = le(image, 56, 2);
    for (std::size_t i = 0; i < phnum; ++i)
        if (le(image, phoff + i * 56, 4) == type) return phoff + i * 56;
    return 0;
}
// The file offset of the value of the dynamic entry `tag`.
std::size_t dynamicValue(const Bytes& image, std::int64_t tag) {
    const std::size_t dyn = le(image, programHeader(image, 2 /* PT_DYNAMIC */) + 8, 8);
    for (std::size_t at = dyn; le(image, at, 8) != 0; at += 16)
        if (static_cast<std::int64_t>(le(image, at, 8)) == tag) return at + 8;
    return 0;
}
Bytes withDynamic(const Bytes& image, std::int64_t tag, std::uint64_t value) {
    const std::size_t at = dynamicValue(image, tag);
    EXPECT_NE(at, 0u) << "no dynamic tag " << tag;
    return at ? patched(image, at, value, 8) : image;
}
}  // namespace

// Full-length modules whose dynamic section or the tables it points at are
// damaged: the loader reads them by address after mapping and faults (or
// stops on an assertion) inside dlopen. They are refused before it.
TEST(HotUpdateRuntimeTest, ModulesWithADamagedDynamicSectionFailToLoadWithoutFaulting) {
    const Bytes image = readFile(VELMO_HOST_TEST_MODULE);
    const std::uint64_t far = 0x7FFF0000;
    const std::uint64_t strsz = le(image, dynamicValue(image, 10 /* DT_STRSZ */), 8);
    const std::size_t dynamic = programHeader(image, 2);
    ASSERT_NE(dynamic, 0u);
    const std::size_t dynFile = le(image, dynamic + 8, 8), dynSize = le(image, dynamic + 32, 8);
    const std::size_t strtab = le(image, dynamicValue(image, 5), 8);  // the first load maps file bytes at their addresses
    const std::size_t gnuHash = le(image, dynamicValue(image, 0x6ffffef5), 8);
    std::vector<std::pair<std::string, Bytes>> cases = {
        {"string table far away", withDynamic(image, 5 /* DT_STRTAB */, far)},
        {"string table too long", withDynamic(image, 10 /* DT_STRSZ */, image.size() * 4)},
        {"symbol table far away", withDynamic(image, 6 /* DT_SYMTAB */, far)},
        {"odd symbol size", withDynamic(image, 11 /* DT_SYMENT */, 7)},
        {"hash table far away", withDynamic(image, 0x6ffffef5 /* DT_GNU_HASH */, far)},
        {"hash table without buckets", patched(image, gnuHash, 0, 4)},
        {"run path past the strings", withDynamic(image, 29 /* DT_RUNPATH */, strsz + 100)},
        {"string table not ended", patched(image, strtab + strsz - 1, 'x', 1)},
        {"relocations far away", withDynamic(image, 7 /* DT_RELA */, far)},
        {"relocations too long", withDynamic(image, 8 /* DT_RELASZ */, 24 * 100000)},
        {"odd relocation size", withDynamic(image, 9 /* DT_RELAENT */, 16)},
        {"initialiser outside the code", withDynamic(image, 12 /* DT_INIT */, far)},
        {"initialiser list far away", withDynamic(image, 25 /* DT_INIT_ARRAY */, far)},
        {"initialiser list too long", withDynamic(image, 27 /* DT_INIT_ARRAYSZ */, 1u << 20)},
        {"finaliser outside the code", withDynamic(image, 13 /* DT_FINI */, 8)},
        {"dynamic section moved", patched(image, dynamic + 16, far, 8)},
        {"dynamic section of part of an entry", patched(image, dynamic + 32, dynSize - 3, 8)},
    };
    {
        // Every end entry of the section made a debug entry.
        Bytes endless = image;
        for (std::size_t at = dynFile; at + 16 <= dynFile + dynSize; at += 16)
            if (le(image, at, 8) == 0) endless = patched(endless, at, 21 /* DT_DEBUG */, 8);
        cases.emplace_back("dynamic section without its end", endless);
    }
    {
        // A relocation that writes into the code, and one that names a symbol far past the table.
        const std::size_t rela = le(image, dynamicValue(image, 7), 8);
        cases.emplace_back("relocation into the code", patched(image, rela, 0x1000, 8));
        cases.emplace_back("relocation of a symbol far past the table", patched(image, rela + 8, (std::uint64_t{900000} << 32) | 6, 8));
        // An initialiser made an address outside the code.
        Bytes init = image;
        const std::uint64_t initArray = le(image, dynamicValue(image, 25), 8);
        for (std::size_t at = rela; at < rela + le(image, dynamicValue(image, 8), 8); at += 24)
            if (le(image, at, 8) == initArray) init = patched(init, at + 16, far, 8);
        cases.emplace_back("initialiser pointing outside the code", init);
    }
    ScopedEngineLogCapture log;
    int n = 0;
    for (const auto& [what, bytes] : cases) {
        ASSERT_EQ(bytes.size(), image.size()) << what;
        EXPECT_NE(bytes, image) << what;
        const std::string name = "DamagedDynamic" + std::to_string(n++) + ".dll";
        EXPECT_EQ(HotUpdateRuntime::LoadModule(bytes, name), nullptr) << what;
        EXPECT_NE(HotUpdateRuntime::LastError().find("Cannot load module " + name + ": not an ELF shared object"), std::string::npos)
            << what << ": " << HotUpdateRuntime::LastError();
    }
    EXPECT_TRUE(HotUpdateRuntime::LoadModule(image, "WholeAfterDamagedDynamic.dll")) << HotUpdateRuntime::LastError();
}

