// Archive identity files, the check code and whole-archive conversions.
#include <gtest/gtest.h>

#include "tests/lite/LogCapture.h"
#include "tests/lite/PersistTempDir.h"
#include "velmo_lite/Utils/ArchiveUtils.h"
#include "velmo_lite/Utils/PersistUtils.h"

namespace fs = std::filesystem;
using Tech::Velmo::Utils::ArchiveUtils;
using Tech::Velmo::Utils::PersistUtils;
using Bytes = ArchiveUtils::Bytes;
using velmo::test::LogCapture;
using velmo::test::PersistTempDir;

namespace {

const char* kUcid = "c9a646d3-9c61-4cb7-bfcd-ee2522c8f633";
// Braces and capitals are deliberate: they show that the ucid file keeps the text as given while
// the key comes from the parsed GUID.
const char* kOtherUcid = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

std::string text(const fs::path& p) {
    const Bytes b = PersistTempDir::Read(p);
    return std::string(b.begin(), b.end());
}

TEST(ArchiveCheckCode, IsABuildSettingOf64LettersAndDigits) {
    ASSERT_EQ(ArchiveUtils::CHECK_CODE_STR.size(), 64u);
    // The cast is needed because isalnum is undefined for negative char values.
    for (char c : ArchiveUtils::CHECK_CODE_STR) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
}

// The check code is XORed with the 16-byte key, repeated: bytes 0, 16, 32 and 48 all use key[0].
// As XOR undoes itself, the same operation restores the text.
TEST(ArchiveCheckCode, IsScrambledWithTheKeyByteIMod16) {
    const Bytes key = *ArchiveUtils::GuidToKey(kUcid);
    const Bytes code = *ArchiveUtils::EncryptCheckCode(&key);
    ASSERT_EQ(code.size(), 64u);
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(code[i], static_cast<std::uint8_t>(ArchiveUtils::CHECK_CODE_STR[i]) ^ key[i % 16]);
    // TestCheckCode changes its buffer, so it gets a copy and code stays scrambled for the second
    // round.
    Bytes copy = code;
    EXPECT_TRUE(ArchiveUtils::TestCheckCode(&copy, &key));
    EXPECT_EQ(std::string(copy.begin(), copy.end()), ArchiveUtils::CHECK_CODE_STR);  // unscrambled in place

    LogCapture log;
    // Scrambled again, since the call above left plain text in copy.
    copy = code;
    const Bytes other = *ArchiveUtils::GuidToKey(kOtherUcid);
    EXPECT_FALSE(ArchiveUtils::TestCheckCode(&copy, &other));
    EXPECT_EQ(log.Count("Test check code error : "), 1u);
    // A missing buffer or key is an ordinary false, not a crash.
    EXPECT_FALSE(ArchiveUtils::TestCheckCode(nullptr, &key));
    EXPECT_FALSE(ArchiveUtils::TestCheckCode(&copy, nullptr));
    EXPECT_FALSE(ArchiveUtils::EncryptCheckCode(nullptr));
}

TEST(ArchiveCheckCode, OnlyTheThreeIdentityNamesAreUnencrypted) {
    EXPECT_EQ(ArchiveUtils::UnencryptedFiles[0], "check_code");
    EXPECT_EQ(ArchiveUtils::UnencryptedFiles[1], "archive_ver");
    EXPECT_EQ(ArchiveUtils::UnencryptedFiles[2], "ucid");
    // The names must match exactly: another case, a trailing space or an added suffix makes the
    // file ordinary data, which gets encrypted.
    for (const char* no : {"UCID", "ucid ", "data", "", "check_code.bak"})
        EXPECT_FALSE(ArchiveUtils::IsUnencryptedFile(no)) << no;
}

// Each test starts from a plain archive of version 3 with kUcid. The two expect helpers check the
// whole archive in its encrypted or plain state.
struct ArchiveConvert : ::testing::Test {
    PersistTempDir dir;
    // Plain data files, one of them named like an identity file but in a subfolder.
    const std::vector<std::pair<std::string, std::string>> files = {{"hero", R"({"lv":12})"},
                                                                    {"bag/items", "sword,shield"},
                                                                    {"bag/ucid", "not the identity"},
                                                                    {"empty", ""}};

    void SetUp() override {
        ArchiveUtils::InitArchivePath(dir.str(), 3, kUcid);
        for (const auto& [rel, t] : files) PersistTempDir::Write(dir.path() / rel, t);
    }
    // Reads each file back with the key made from ucid, then tests the check code against the same
    // key, so files and check code can't disagree unnoticed.
    void expectKeyed(const char* ucid) {
        const Bytes key = *ArchiveUtils::GuidToKey(ucid);
        for (const auto& [rel, t] : files) {
            const fs::path p = dir.path() / rel;
            // The folder and the name are passed separately, so bag/items is read as items in the
            // folder bag.
            EXPECT_EQ(PersistUtils::ReadDataFile(p.parent_path().string(), p.filename().string(), &key), t)
                << rel;
        }
        Bytes code = PersistTempDir::Read(dir.path() / "check_code");
        EXPECT_TRUE(ArchiveUtils::TestCheckCode(&code, &key));
    }
    // The absence of check_code is part of being plain, not just readable text in the files.
    void expectPlain() {
        for (const auto& [rel, t] : files) EXPECT_EQ(text(dir.path() / rel), t) << rel;
        EXPECT_FALSE(fs::exists(dir.path() / "check_code"));
    }
};

TEST_F(ArchiveConvert, InitWritesTheIdentityFiles) {
    EXPECT_EQ(text(dir.path() / "archive_ver"), "3");
    EXPECT_EQ(text(dir.path() / "ucid"), kUcid);
    EXPECT_FALSE(fs::exists(dir.path() / "check_code"));
    PersistTempDir other;
    const fs::path enc = other.path() / "new";
    // The last argument asks for an encrypted archive, which adds the check code of the ucid's
    // key. The path that was passed in is returned.
    EXPECT_EQ(ArchiveUtils::InitArchivePath(enc.string(), 7, kUcid, true), enc.string());
    const Bytes key = *ArchiveUtils::GuidToKey(kUcid);
    EXPECT_EQ(PersistTempDir::Read(enc / "check_code"), *ArchiveUtils::EncryptCheckCode(&key));
    LogCapture log;
    ArchiveUtils::InitArchivePath((other.path() / "bad").string(), 1, "nope", true);
    // With a ucid that gives no key the file is still created, but with zero bytes.
    EXPECT_EQ(fs::file_size(other.path() / "bad" / "check_code"), 0u);
}

// The version and the ucid stay readable text while the archive is encrypted. Decoding needs the
// ucid, because the key is derived from it.
TEST_F(ArchiveConvert, EncodeThenDecodeRestoresEveryFile) {
    ASSERT_TRUE(ArchiveUtils::EncodeArchivePath(dir.str()));
    expectKeyed(kUcid);
    EXPECT_EQ(text(dir.path() / "archive_ver"), "3");
    EXPECT_EQ(text(dir.path() / "ucid"), kUcid);
    ASSERT_TRUE(ArchiveUtils::DecodeArchivePath(dir.str()));
    expectPlain();
    EXPECT_EQ(text(dir.path() / "ucid"), kUcid);
}

// The second encode has to read with the old key and write with the new one. The decode afterwards
// takes its key from the ucid file, so it works only if that file was updated along with the data.
TEST_F(ArchiveConvert, EncodingUnderANewUcidReKeys) {
    ASSERT_TRUE(ArchiveUtils::EncodeArchivePath(dir.str()));
    ASSERT_TRUE(ArchiveUtils::EncodeArchivePath(dir.str(), kOtherUcid));
    // The text is stored with its braces and capitals, not in a normalised form.
    EXPECT_EQ(text(dir.path() / "ucid"), kOtherUcid);
    expectKeyed(kOtherUcid);
    ASSERT_TRUE(ArchiveUtils::DecodeArchivePath(dir.str()));
    expectPlain();
}

TEST_F(ArchiveConvert, EncodingWithItsOwnUcidRewritesNothing) {
    ASSERT_TRUE(ArchiveUtils::EncodeArchivePath(dir.str()));
    const Bytes before = PersistTempDir::Read(dir.path() / "hero");
    LogCapture log;
    // The counts below depend on which log types are recorded, so all of them are turned on first.
    Tech::Velmo::Logger::Log::AddConfig("", Tech::Velmo::Logger::LogConst::LOG_TYPE_ALL);
    ASSERT_TRUE(ArchiveUtils::EncodeArchivePath(dir.str(), kUcid));
    ASSERT_TRUE(ArchiveUtils::EncodeArchivePath(dir.str()));
    // One line for each of the two calls: naming the current ucid and leaving it out are treated
    // alike.
    EXPECT_EQ(log.Count("Archive path is encrypted : " + dir.str()), 2u);
    // This text belongs to the per-file conversion lines, so zero means that no file was converted
    // again.
    EXPECT_EQ(log.Count("bytes) -> "), 0u);
    EXPECT_EQ(PersistTempDir::Read(dir.path() / "hero"), before);
}

// Without a check code there is nothing to undo, and this counts as success.
TEST_F(ArchiveConvert, DecodingAPlainArchiveChangesNothing) {
    ASSERT_TRUE(ArchiveUtils::DecodeArchivePath(dir.str()));
    expectPlain();
}

// The cases run in this order because they share one archive and one log: the ucid file is intact
// for the first ones, then overwritten, then removed.
TEST_F(ArchiveConvert, FailuresChangeNothing) {
    LogCapture log;
    EXPECT_FALSE(ArchiveUtils::EncodeArchivePath((dir.path() / "missing").string()));
    EXPECT_FALSE(ArchiveUtils::EncodeArchivePath(""));
    EXPECT_FALSE(ArchiveUtils::DecodeArchivePath((dir.path() / "missing").string()));
    // A missing or empty path is refused silently, so this has to be checked before the later
    // cases add records.
    EXPECT_TRUE(log.records.empty());

    // A new ucid that is no GUID: refused before the ucid file is touched.
    EXPECT_FALSE(ArchiveUtils::EncodeArchivePath(dir.str(), "not-a-guid"));
    EXPECT_EQ(log.Count("Make key fail : not-a-guid"), 1u);
    // The key is made before anything is written; otherwise the archive would be left with a ucid
    // that fits no key.
    EXPECT_EQ(text(dir.path() / "ucid"), kUcid);
    expectPlain();

    // A stored ucid that is no GUID.
    PersistTempDir::Write(dir.path() / "ucid", "garbage");
    EXPECT_FALSE(ArchiveUtils::EncodeArchivePath(dir.str()));
    EXPECT_EQ(log.Count("Make key fail : garbage"), 1u);
    expectPlain();

    // With no ucid stored and none passed there is no source for a key, which has its own message.
    fs::remove(dir.path() / "ucid");
    EXPECT_FALSE(ArchiveUtils::EncodeArchivePath(dir.str()));
    EXPECT_EQ(log.Count("Cannot find ucid : "), 1u);
    expectPlain();
}

// The check code is tested before any file is decoded, so a wrong key is found while the archive
// is still whole.
TEST_F(ArchiveConvert, ACheckCodeOfAnotherKeyStopsTheDecode) {
    ASSERT_TRUE(ArchiveUtils::EncodeArchivePath(dir.str()));
    const Bytes before = PersistTempDir::Read(dir.path() / "hero");
    // The new ucid is a valid GUID, so making the key succeeds and it is the check code that stops
    // the decode.
    PersistTempDir::Write(dir.path() / "ucid", kOtherUcid);  // ucid no longer matches the check code
    LogCapture log;
    EXPECT_FALSE(ArchiveUtils::DecodeArchivePath(dir.str()));
    EXPECT_EQ(log.Count(std::string("Check code test fail : ") + kOtherUcid), 1u);
    EXPECT_EQ(PersistTempDir::Read(dir.path() / "hero"), before);
    EXPECT_TRUE(fs::exists(dir.path() / "check_code"));
}

TEST_F(ArchiveConvert, AFileThatFailsItsCheckKeepsItsBytes) {
    ASSERT_TRUE(ArchiveUtils::EncodeArchivePath(dir.str()));
    Bytes damaged = PersistTempDir::Read(dir.path() / "hero");
    // Flipping a single bit of the last byte keeps the length and is enough to fail the file's
    // check.
    damaged.back() ^= 1;
    PersistTempDir::Write(dir.path() / "hero", damaged);
    LogCapture log;
    // One damaged file doesn't fail the conversion: the result is still true, the fault is logged
    // once and the other files are decoded. Callers that care must look at the log.
    ASSERT_TRUE(ArchiveUtils::DecodeArchivePath(dir.str()));
    EXPECT_EQ(log.Count("Data check error"), 1u);
    EXPECT_EQ(PersistTempDir::Read(dir.path() / "hero"), damaged);  // not replaced by an empty file
    EXPECT_EQ(text(dir.path() / "bag" / "items"), "sword,shield");
}

// Re-keying treats a damaged file as decoding does: it is passed over and the rest of the archive
// moves to the new key.
TEST_F(ArchiveConvert, ReKeyingLeavesAFileThatFailsItsCheckAsItWas) {
    ASSERT_TRUE(ArchiveUtils::EncodeArchivePath(dir.str()));
    Bytes damaged = PersistTempDir::Read(dir.path() / "hero");
    damaged.back() ^= 1;
    PersistTempDir::Write(dir.path() / "hero", damaged);
    LogCapture log;
    ASSERT_TRUE(ArchiveUtils::EncodeArchivePath(dir.str(), kOtherUcid));
    // Its old keyed bytes are not taken for text: the file still fails, under either key.
    EXPECT_EQ(PersistTempDir::Read(dir.path() / "hero"), damaged);
    const Bytes newKey = *ArchiveUtils::GuidToKey(kOtherUcid);
    // No value comes back, which is how a failed check differs from a file that is really empty.
    EXPECT_FALSE(PersistUtils::ReadDataFile(dir.str(), "hero", &newKey));
    EXPECT_EQ(PersistUtils::ReadDataFile((dir.path() / "bag").string(), "items", &newKey), "sword,shield");
}

}  // namespace
