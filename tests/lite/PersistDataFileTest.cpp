// Data files: byte layout (fixtures computed independently from the format:
// UTF-16 IntHash, little-endian check, XOR from |IntHash(name)| mod k), the
// check, failures, and atomic replacement.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Utils/ArchiveUtils.h"
#include "velmo_lite/Utils/PersistUtils.h"

namespace fs = std::filesystem;
using Tech::Velmo::Utils::ArchiveUtils;
using Tech::Velmo::Utils::PersistUtils;
using Bytes = PersistUtils::Bytes;
using velmo::test::LogCapture;

namespace {

// Reads two digits at a time and stops when fewer than two remain, so an odd last digit is
// dropped. A non-hex pair makes std::stoi throw, which fails the test that called it.
Bytes unhex(std::string_view h) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return b;
}

std::string hex(const Bytes& b) {
    std::string s;
    for (auto c : b) s += fmt::format("{:02x}", c);
    return s;
}

Bytes readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The key for all fixtures. It is built during static initialisation, and the optional is
// dereferenced unchecked, so the GUID text must stay valid.
const Bytes kKey = *ArchiveUtils::GuidToKey("c9a646d3-9c61-4cb7-bfcd-ee2522c8f633");

// One file of the keyed format. The name belongs to the fixture because it picks the key byte
// where the XOR starts, so the same text under another name can give other bytes. The fields are C
// strings, so a text here cannot contain a zero byte.
struct Fixture {
    const char* name;
    const char* text;
    const char* bytes;
};

// In the first row the header a1350000 is 0x35a1 = 13729, the check of "hi". The payload follows
// from key bytes 0x46 and 0xa6: 'h' 0x68 ^ 0x46 = 0x2e and 'i' 0x69 ^ 0xa6 = 0xcf. In the last row
// the empty text has check 0 and no payload, so the header stands alone.
const Fixture kFixtures[] = {
    {"a", "hi", "a13500002ecf"},  // hash('a') = 97, 97 mod 16 = 1: key bytes 1 and 2
    {"player", R"({"lv":3,"name":"Ann"})", "1137a5cdb6cc4954eacc00ff64c8a80cf995769d8c804b00b5"},
    // a negative name hash; text with a character outside the BMP (a surrogate pair in UTF-16)
    {"bag_\xc3\xa9t\xc3\xa9", "\xe4\xbd\xa0\xe5\xa5\xbd\xf0\x9f\x98\x80 ok",
     "2c08d42e295385c76d4bc34cde26e90ef7"},
    {"zzzzzzzzzz", "", "00000000"},
};

TEST(PersistDataFile, KeyedBytesMatchTheFormat) {
    // The first three GUID groups are stored with their bytes reversed (c9a646d3 becomes d346a6c9,
    // 9c61 becomes 619c), while the last two keep their order. All fixture bytes depend on this.
    EXPECT_EQ(hex(kKey), "d346a6c9619cb74cbfcdee2522c8f633");
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(hex(*PersistUtils::WriteData(f.name, f.text, &kKey)), f.bytes);
        Bytes b = unhex(f.bytes);
        EXPECT_EQ(PersistUtils::ReadData(&b, f.name, &kKey), f.text);
    }
    // Other key lengths: one byte, three bytes.
    const Bytes one{7}, three{1, 2, 3};
    // With a one-byte key every offset is 0 and each byte is XORed with 7: 0x61 becomes 0x66. With
    // the three-byte key the name gives offset 0, so 'h' takes 1, 'e' takes 2, 'l' takes 3 and the
    // next 'l' takes 1 again.
    EXPECT_EQ(hex(*PersistUtils::WriteData("x", "abc", &one)), "f2981900666564");
    EXPECT_EQ(hex(*PersistUtils::WriteData("longname", "hello world", &three)),
              "4456194e69676f6d6d23766d716d66");
}

TEST(PersistDataFile, PlainFilesAreTheUtf8Text) {
    EXPECT_EQ(hex(*PersistUtils::WriteData("a", "hi")), "6869");
    // Without a key there is no header and no check: every byte is text,
    // and bytes that are not UTF-8 read as U+FFFD.
    Bytes b{'H', 'D', 'R', 0, 'h', 'i', 0xff};
    // The explicit length 9 is needed because the text holds a zero byte: three letters, the zero,
    // "hi" and the three bytes of U+FFFD.
    EXPECT_EQ(PersistUtils::ReadData(&b, "a"), std::string("HDR\0hi\xef\xbf\xbd", 9));
}

TEST(PersistDataFile, ReadUnscramblesInPlace) {
    Bytes b = unhex("a13500002ecf");
    ASSERT_TRUE(PersistUtils::ReadData(&b, "a", &kKey));
    // The header stays as it was and only the payload turns into text (68 69). The buffer no
    // longer matches its check, so it cannot be read a second time, which is why other tests read
    // from copies.
    EXPECT_EQ(hex(b),
              "a135000068"
              "69");
}

TEST(PersistDataFile, AnyFlippedBitFailsTheCheck) {
    const Bytes good = *PersistUtils::WriteData("player", R"({"lv":3,"name":"Ann"})", &kKey);
    // Covers the four header bytes as well as the payload: a flip in the header changes the stored
    // check, a flip in the payload changes the text it is compared with. Each bit starts from a
    // fresh copy, because reading alters the buffer, and has its own log, so exactly one message
    // per flip is required.
    for (std::size_t bit = 0; bit < good.size() * 8; ++bit) {
        Bytes b = good;
        b[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        LogCapture log;
        EXPECT_FALSE(PersistUtils::ReadData(&b, "player", &kKey).has_value()) << "bit " << bit;
        EXPECT_EQ(log.Count("Data check error "), 1u);
    }
    // The wrong name (another offset) or the wrong key fails too.
    LogCapture log;
    Bytes b = good;
    EXPECT_FALSE(PersistUtils::ReadData(&b, "players", &kKey));
    b = good;
    const Bytes other = *ArchiveUtils::GuidToKey("00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_FALSE(PersistUtils::ReadData(&b, "player", &other));
    EXPECT_EQ(log.Count("Data check error "), 2u);
}

TEST(PersistDataFile, CheckErrorNamesBothHashes) {
    LogCapture log;
    Bytes b = unhex("a13500002ecf");
    // The low header byte goes from 0xa1 to 0, so 0x35a1 becomes 0x3500. The message gives the
    // computed check first and the stored one second.
    b[0] = 0;  // stored 13568 instead of 13729
    EXPECT_FALSE(PersistUtils::ReadData(&b, "a", &kKey));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].msg, "Data check error 13729 != 13568");
}

TEST(PersistDataFile, BadInputsFailWithTheirMessages) {
    LogCapture log;
    const Bytes empty;
    // An empty key is an error, unlike a null key, which selects the plain format.
    EXPECT_FALSE(PersistUtils::WriteData("a", "hi", &empty));
    // The save text is the player's data: only its size is logged.
    EXPECT_EQ(log.Count("WriteData() error : Key is empty, name=a, text=(2 bytes), key=Bytes"), 1u);
    // Two bytes cannot hold the four-byte check. The log is counted right after this read, before
    // the null buffer and the re-keying add messages of their own.
    Bytes b = unhex("a135");
    EXPECT_FALSE(PersistUtils::ReadData(&b, "a", &kKey));
    EXPECT_EQ(log.Count("ReadData() error : "), 1u);
    EXPECT_EQ(log.Count("name=a, bytes=Bytes, key=Bytes"), 1u);  // bytes shown by type name only
    EXPECT_FALSE(PersistUtils::ReadData(nullptr, "a", &kKey));
    EXPECT_FALSE(PersistUtils::ChangeDataKey(&b, "a", &kKey, nullptr));
    EXPECT_EQ(log.Count("Bad data size : 2"), 1u);
}

TEST(PersistDataFile, ChangeDataKeyReKeys) {
    const Bytes other{9, 8, 7};
    Bytes b = unhex("a13500002ecf");
    Bytes rekeyed = *PersistUtils::ChangeDataKey(&b, "a", &kKey, &other);
    // Reading unscrambles its buffer, and the re-keyed bytes are still needed below, so the read
    // gets a copy.
    Bytes copy = rekeyed;
    EXPECT_EQ(PersistUtils::ReadData(&copy, "a", &other), "hi");
    // A null new key means plain output: the check is dropped and the bare text 6869 remains.
    const auto plain = PersistUtils::ChangeDataKey(&rekeyed, "a", &other, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(hex(*plain), "6869");
}

// Gives each test its own folder, named after the process and the test, so test processes running
// side by side do not share files. SetUp clears it first, as an earlier run with the same pid may
// have left one behind.
struct PersistDataFileDisk : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              fmt::format("velmo_df_{0}_{1}", ::getpid(),
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted to give a stable result.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(PersistDataFileDisk, FilesOfTheExistingClientReadBack) {
    // The bytes are written directly rather than through WriteDataFile, so a mistake made alike in
    // writer and reader cannot hide here.
    for (const auto& f : kFixtures) writeAll(dir / f.name, unhex(f.bytes));
    for (const auto& f : kFixtures)
        EXPECT_EQ(PersistUtils::ReadDataFile(dir.string(), f.name, &kKey), f.text);
}

TEST_F(PersistDataFileDisk, WrittenFilesHoldExactlyTheFormatAndNothingElse) {
    for (const auto& f : kFixtures)
        ASSERT_TRUE(PersistUtils::WriteDataFile(dir.string(), f.name, f.text, &kKey));
    ASSERT_TRUE(PersistUtils::WriteDataFile(dir.string(), "a", "hi", &kKey));  // overwrite in place
    for (const auto& f : kFixtures) EXPECT_EQ(hex(readAll(dir / f.name)), f.bytes);
    // The listing includes dot files, so a leftover temporary would raise the count, as would an
    // overwrite of "a" that added a second file.
    EXPECT_EQ(names().size(), std::size(kFixtures));  // no temporary file left
}

TEST_F(PersistDataFileDisk, ReadFailuresAreLogged) {
    LogCapture log;
    const std::string file = (dir / "missing").string();
    EXPECT_FALSE(PersistUtils::ReadDataFile(dir.string(), "missing", &kKey));
    EXPECT_EQ(log.Count("Cannot find data : " + file), 1u);
    writeAll(dir / "short", {1, 2, 3});
    EXPECT_FALSE(PersistUtils::ReadDataFile(dir.string(), "short", &kKey));
    EXPECT_EQ(log.Count("Bad data size 3 : " + (dir / "short").string()), 1u);
    EXPECT_EQ(PersistUtils::ReadDataFile(dir.string(), "short"), "\x01\x02\x03");  // plain: fine
    // Four zero bytes are a complete keyed file: check 0 and an empty text. The result must be an
    // empty string, not a failure.
    writeAll(dir / "empty", {0, 0, 0, 0});
    EXPECT_EQ(PersistUtils::ReadDataFile(dir.string(), "empty", &kKey), "");
}

TEST_F(PersistDataFileDisk, WritingIntoAMissingFolderFails) {
    LogCapture log;
    EXPECT_FALSE(PersistUtils::WriteDataFile((dir / "nope").string(), "a", "hi", &kKey));
    EXPECT_EQ(log.Count("Save data file error : "), 1u);
    EXPECT_EQ(log.Count(", name=a, text=(2 bytes), key=Bytes"), 1u);
    // A failed save must not create the folder as a side effect.
    EXPECT_FALSE(fs::exists(dir / "nope"));
    const std::string secret = "gold=123456789";
    EXPECT_FALSE(PersistUtils::WriteDataFile((dir / "nope").string(), "a", secret));
    EXPECT_EQ(log.Count(secret), 0u);
}

// Runs once the temporary file is complete but before it replaces the target. _exit skips
// destructors and exit handlers, so nothing gets to tidy up, much as in a crash. Code 7 shows that
// the hook was reached.
void crashBeforeReplace(const std::string&, const std::string&) {
    ::_exit(7);
}

TEST_F(PersistDataFileDisk, ACrashBeforeTheRenameLeavesTheOldFileIntact) {
    // "fast": the child is forked right here and shares the fixture's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_TRUE(PersistUtils::WriteDataFile(dir.string(), "save", "old progress", &kKey));
    const Bytes before = readAll(dir / "save");
    // The hook is set inside the statement, which runs in the forked child, so this process keeps
    // its normal behaviour and can save again below.
    EXPECT_EXIT(
        {
            PersistUtils::SetBeforeReplaceHook(crashBeforeReplace);
            PersistUtils::WriteDataFile(dir.string(), "save", "new progress, much longer than before", &kKey);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(readAll(dir / "save"), before);
    EXPECT_EQ(PersistUtils::ReadDataFile(dir.string(), "save", &kKey), "old progress");
    // The complete temporary file is left beside it, recognisably not data.
    const auto all = names();
    ASSERT_EQ(all.size(), 2u);
    const std::string& tmp = all[0] == "save" ? all[1] : all[0];
    EXPECT_TRUE(PersistUtils::IsTempFileName(tmp)) << tmp;
    EXPECT_TRUE(tmp.starts_with(".save.tmp")) << tmp;
    // The next write replaces the file as usual.
    ASSERT_TRUE(PersistUtils::WriteDataFile(dir.string(), "save", "newer", &kKey));
    EXPECT_EQ(PersistUtils::ReadDataFile(dir.string(), "save", &kKey), "newer");
}

TEST(PersistDataFileNames, TemporaryNamesAreRecognised) {
    for (const char* yes : {".a.tmp1_0", ".save.tmp12345_678", "..x.tmp1_1"})
        EXPECT_TRUE(PersistUtils::IsTempFileName(yes)) << yes;
    // A temporary name is a dot, a non-empty file name, ".tmp", digits, an underscore and digits.
    // "..tmp1_0" fails because nothing stands between the dot and ".tmp", whereas "..x.tmp1_1" is
    // the temporary of ".x".
    for (const char* no :
         {"a.tmp1_0", ".tmp1_0", "..tmp1_0", ".a.tmp_0", ".a.tmp1_", ".a.tmp1-0", ".a.tmpx_1", "save", ""})
        EXPECT_FALSE(PersistUtils::IsTempFileName(no)) << no;
}

}  // namespace

namespace {

// A pid that no process has: a child that has exited and been reaped.
int deadPid() {
    // The child leaves through _exit so that it does not run the test program's own exit work. The
    // parent must wait for it, since an unreaped child still occupies its pid.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

}  // namespace

// The sweep happens on a process's first write into a folder, so the leftovers must be in place
// before the save. The folder is new for this test, so no earlier write has used up that sweep.
TEST_F(PersistDataFileDisk, TheFirstWriteIntoAFolderSweepsStaleTemporaries) {
    const int dead = deadPid();
    const std::string self = std::to_string(::getpid());
    struct Leftover {
        std::string name;
        bool old;
        bool kept;
    };
    const std::vector<Leftover> leftovers = {
        {fmt::format(".hero.tmp{0}_0", dead), false, false},  // its process is gone
        {".hero.tmp1_7", false, true},                        // a live process may still be writing it
        {".bag.tmp1_8", true, false},                         // but not for over an hour
        {".hero.tmp" + self + "_999999", false, false},       // ours, from before: not in flight
        {".hero.tmpx_1", false, true},                        // not our pattern
        {"hero.tmp5_5", false, true},
    };
    for (const Leftover& l : leftovers) {
        writeAll(dir / l.name, {1, 2, 3});
        // Two hours is past the one-hour limit, so this file goes even though pid 1 is alive.
        if (l.old) fs::last_write_time(dir / l.name, fs::file_time_type::clock::now() - std::chrono::hours(2));
    }
    LogCapture log;
    ASSERT_TRUE(PersistUtils::WriteDataFile(dir.string(), "hero", "lv2", &kKey));
    for (const Leftover& l : leftovers) EXPECT_EQ(fs::exists(dir / l.name), l.kept) << l.name;
    // One message for each removed file: the dead process's, the old one and our own.
    EXPECT_EQ(log.Count("Removed stale temporary file : "), 3u);
    EXPECT_EQ(PersistUtils::ReadDataFile(dir.string(), "hero", &kKey), "lv2");
}

TEST_F(PersistDataFileDisk, ReservedNamesAreNotDataIds) {
    LogCapture log;
    for (const char* name : {".hero.tmp12_3", ".hero.staged", ".archive_convert"}) {
        EXPECT_TRUE(PersistUtils::IsReservedFileName(name)) << name;
        EXPECT_FALSE(PersistUtils::WriteDataFile(dir.string(), name, "x")) << name;
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    EXPECT_EQ(log.Count("Save data file error : the name is reserved for temporary and staged files"), 3u);
    // A leading dot alone does not reserve a name, and ".staged" has no file name before its
    // suffix.
    for (const char* name : {"hero", ".hero", "hero.staged", ".staged", "archive_convert"})
        EXPECT_FALSE(PersistUtils::IsReservedFileName(name)) << name;
}
