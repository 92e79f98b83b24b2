/*
 * Tests the boot layer's file manager on the fixture's install and data folders. A read looks in
 * the writable folder, then in its map subfolder, then in the install folder; several tests put
 * different contents in these and see which comes back. Others cover the decoding of text,
 * digests, the signature check on downloaded code and the loading of bundles through the asset
 * bus. Clearing the hotfix cache is tested with a failure halfway, where the order of deletion
 * decides what is left.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <sstream>

#include "boot/InstalledAssets.h"
#include "host/assets/AssetBundle.h"
#include "host/core/EngineLog.h"
#include "host/module/ModuleSignature.h"
#include "tests/boot/BootFixture.h"
#include "velmo_lite/Utils/IOUtils.h"
#include "velmo_stage/Assets/AssetBus.h"
#include "velmo_stage/Assets/Stores/AssetBundleStore.h"

using velmo::test::BootFolders;
using Tech::Velmo::Host::ScopedEngineLogCapture;
namespace fs = std::filesystem;

class FileManagerTest : public BootFolders {
protected:
    std::shared_ptr<FileManager> fm() { return FileManager::Instance(); }
};

// The player decides the platform folder: IPhone gives ios, while the tests that leave the player
// alone find their files under android.
TEST_F(FileManagerTest, RootsAndBundleRoots) {
    BootEnvironment::SetPlayer(BootEnvironment::Player::IPhone);
    auto f = fm();
    EXPECT_EQ(f->GetReadOnlyPath(), install.string() + "/");
    EXPECT_EQ(f->GetWriteablePath(), data.string() + "/");
    EXPECT_EQ(f->GetMapCachePath(), data.string() + "/map/");
    EXPECT_EQ(f->GetAssetBundleReadOnlyPath(), install.string() + "/assetbundles/ios/assets/");
    EXPECT_EQ(f->GetAssetBundleWriteablePath(), data.string() + "/assetbundles/ios/assets/");
    EXPECT_EQ(f->GetAssetBundleMapCachePath(), data.string() + "/map/assetbundles/ios/assets/");
}

TEST_F(FileManagerTest, ReadsShadowAcrossTheThreeRoots) {
    struct Case {
        bool writable, map, installed;
        std::string expected;
    };
    std::vector<Case> cases = {
        {true, true, true, "writable"}, {false, true, true, "map"}, {false, false, true, "installed"},
        {true, false, true, "writable"}, {false, true, false, "map"}, {false, false, false, ""},
    };
    int i = 0;
    for (const auto& c : cases) {
        // A new name for each case, since a writable copy left by an earlier one would shadow the
        // rest.
        std::string name = "dlls/android/f" + std::to_string(++i) + ".bytes";
        if (c.writable) write(data / name, "writable");
        if (c.map) write(data / "map" / name, "map");
        if (c.installed) write(install / name, "installed");
        ScopedEngineLogCapture log;
        EXPECT_EQ(fm()->ReadAllText(name), c.expected) << name;
        auto bytes = fm()->ReadAllBytes(name);
        if (c.expected.empty()) {
            EXPECT_FALSE(bytes) << name;
            // The error names the install path, the last place tried, and an absent file gives no
            // bytes, where ReadAllText gives an empty string.
            EXPECT_EQ(log->Count("Read bytes " + install.string() + "/" + name + " error"), 1u);
        } else {
            ASSERT_TRUE(bytes) << name;
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.expected);
        }
    }
}

TEST_F(FileManagerTest, TextHonoursByteOrderMarks) {
    write(data / "utf8.txt", "\xEF\xBB\xBFok");
    // The length is given because the text has zero bytes, at the first of which a plain literal
    // would end. After the mark FF FE, the pair 6F 00 is a little-endian o; the next file has the
    // bytes of each pair swapped.
    write(data / "utf16le.txt", std::string("\xFF\xFEo\0k\0", 6));
    write(data / "utf16be.txt", std::string("\xFE\xFF\0o\0k", 6));
    write(install / "pkg.txt", "\xEF\xBB\xBFok");
    for (const char* name : {"utf8.txt", "utf16le.txt", "utf16be.txt", "pkg.txt"}) EXPECT_EQ(fm()->ReadAllText(name), "ok") << name;
}

TEST_F(FileManagerTest, BundlePathPrefersDownloadsAndFallsBackToThePackage) {
    auto f = fm();
    std::string rel = "assetbundles/android/assets/";
    EXPECT_EQ(f->GetBundleFullPath("font"), install.string() + "/" + rel + "font");  // exists nowhere
    write(install / rel / "font", "x");
    write(data / "map" / rel / "font", "x");
    EXPECT_EQ(f->GetBundleFullPath("font"), data.string() + "/map/" + rel + "font");
    write(data / rel / "font", "x");
    EXPECT_EQ(f->GetBundleFullPath("font"), data.string() + "/" + rel + "font");
}

namespace {
// Fills the data folder with one file for each part of the hotfix cache, plus keep.txt, which is
// not part of it. The text 1.0.0 differs from the 2.0.0 that the clearing test puts in the
// package, so a read shows which copy is left.
void makeCache(const fs::path& data) {
    for (const char* p : {"update_file_list", "version_config", "dlls/android/Assembly-Update.dll.bytes",
                          "assetbundles/android/assets/ui_login", "GDS/Hero.dat", "map/m1.map", "keep.txt"}) {
        fs::create_directories((data / p).parent_path());
        std::ofstream(data / p) << "1.0.0";
    }
}
}  // namespace

TEST_F(FileManagerTest, ClearHotfixCacheDeletesTheCacheAndNothingElse) {
    makeCache(data);
    write(install / "version_config", "2.0.0");
    auto cacheDir = root / "bundle_cache";
    Tech::Velmo::Host::AssetBundleCache::SetFolder(cacheDir);
    Tech::Velmo::Host::AssetBundleCache::Store("downloaded", {1, 2, 3});
    ScopedEngineLogCapture log;
    fm()->ClearHotfixCache();
    // The cache folder is a static setting, so it is taken back before the checks; the ASSERT
    // below can end the test early.
    Tech::Velmo::Host::AssetBundleCache::SetFolder({});
    for (const char* p : {"update_file_list", "version_config", "dlls", "assetbundles", "GDS", "map"}) EXPECT_FALSE(fs::exists(data / p)) << p;
    EXPECT_TRUE(fs::exists(data / "keep.txt"));
    EXPECT_FALSE(fs::exists(cacheDir / "downloaded"));
    ASSERT_EQ(log->Entries().size(), 1u);
    EXPECT_EQ(log->Entries()[0].Text, "<color=cyan>[FileManager]</color> 清理过期热更缓存");
    EXPECT_EQ(fm()->ReadAllText("version_config"), "2.0.0");
}

TEST_F(FileManagerTest, ClearingWithoutACacheLogsOnlyItsFirstLine) {
    ScopedEngineLogCapture log;
    fm()->ClearHotfixCache();
    ASSERT_EQ(log->Entries().size(), 1u);
    EXPECT_NE(log->Entries()[0].Text.find("清理过期热更缓存"), std::string::npos);
}

namespace {
// Makes a folder's entries undeletable; false where the file system refuses.
bool setImmutable(const fs::path& dir, bool on) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first and just the immutable bit is changed, so other attributes
    // of the folder survive.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
}  // namespace

TEST_F(FileManagerTest, AFailureHalfwayStopsAndKeepsTheVersionFile) {
    makeCache(data);
    // Setting the flag takes a privilege and a file system that knows it, so the test is skipped
    // where either is missing.
    if (!setImmutable(data / "GDS", true)) GTEST_SKIP() << "cannot make a folder undeletable here";
    ScopedEngineLogCapture log;
    fm()->ClearHotfixCache();
    // Undone right after the call, because while the flag is set Hero.dat cannot be deleted by
    // anyone, the cleanup of the test folders included.
    setImmutable(data / "GDS", false);
    // The file list, dlls and assetbundles are deleted before GDS, and map and version_config
    // after it, so the failure at GDS splits them like this.
    EXPECT_FALSE(fs::exists(data / "update_file_list"));
    EXPECT_FALSE(fs::exists(data / "dlls"));
    EXPECT_FALSE(fs::exists(data / "assetbundles"));
    EXPECT_TRUE(fs::exists(data / "GDS/Hero.dat"));
    EXPECT_TRUE(fs::exists(data / "map/m1.map"));        // later steps did not run
    EXPECT_TRUE(fs::exists(data / "version_config"));   // so the next boot tries again
    EXPECT_EQ(log->Count("<color=cyan>[FileManager]</color> 清理过期热更缓存失败 **** "), 1u);
}

TEST_F(FileManagerTest, Digests) {
    EXPECT_EQ(FileManager::GetBytesMD5({}), "d41d8cd98f00b204e9800998ecf8427e");
    std::string abc = "abc";
    std::vector<std::uint8_t> bytes(abc.begin(), abc.end());
    EXPECT_EQ(FileManager::GetBytesMD5(bytes), "900150983cd24fb0d6963f7d28e17f72");
    std::istringstream stream(abc);
    // Leaves the stream at its end: the digest must clear eof and rewind, or it would hash no
    // bytes and give the value for empty input above.
    stream.seekg(0, std::ios::end);
    char c;
    stream.read(&c, 1);  // at the end, with eof set
    EXPECT_EQ(FileManager::GetStreamMD5(stream), "900150983cd24fb0d6963f7d28e17f72");
    write(data / "abc.txt", "abc");
    EXPECT_EQ(FileManager::GetFileMD5((data / "abc.txt").string()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_THROW(FileManager::GetFileMD5((data / "none").string()), std::exception);
    std::vector<std::uint8_t> raw{0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(FileManager::FormatBytes(raw), "000fa0ff");
}

TEST_F(FileManagerTest, DownloadedCodeNeedsAValidSignature) {
    using Tech::Velmo::Host::ModuleSignature;
    auto keys = ModuleSignature::GenerateKeyPair();
    ModuleSignature::SetTrustedPublicKey(keys.PublicKey);
    std::string rel = "dlls/android/Assembly-Update.dll.bytes";
    write(install / rel, "installed");
    std::string code = "downloaded";
    std::vector<std::uint8_t> bytes(code.begin(), code.end());
    auto sig = ModuleSignature::Sign(bytes, keys.PrivateKey);
    auto text = [](const std::optional<FileManager::Bytes>& b) { return b ? std::string(b->begin(), b->end()) : std::string("<none>"); };

    EXPECT_EQ(text(fm()->ReadTrustedBytes(rel)), "installed");  // nothing downloaded: the package is trusted

    // root is where the downloaded copy and its signature go; sig without a value means that no
    // signature file is written; an empty reason means that nothing is logged.
    struct Case {
        std::string what;
        fs::path root;
        std::optional<std::string> sig;
        std::string expected, reason;
    };
    // Flipping one bit keeps the signature at 64 bytes, so it passes the length check and fails on
    // the match.
    std::string good(sig.begin(), sig.end()), bad = good;
    bad[5] ^= 1;
    std::vector<Case> cases = {
        {"signed, writable", data, good, "downloaded", ""},
        {"signed, map cache", data / "map", good, "downloaded", ""},
        {"no signature", data, std::nullopt, "installed", "no signature"},
        {"bad signature", data, bad, "installed", "the signature does not match"},
        {"short signature", data, std::string("abc"), "installed", "the signature has 3 bytes, not 64"},
    };
    for (const auto& c : cases) {
        // Without this, a writable copy from the case before would be found ahead of one in the
        // map cache.
        fs::remove_all(data);
        write(c.root / rel, code);
        if (c.sig) write(c.root / (rel + ".sig"), *c.sig);
        ScopedEngineLogCapture log;
        EXPECT_EQ(text(fm()->ReadTrustedBytes(rel)), c.expected) << c.what;
        if (c.reason.empty()) {
            EXPECT_EQ(log->Entries().size(), 0u) << c.what;
        } else {
            // A refusal does not fail the read: the installed copy is returned and one line names
            // the refused path with its reason.
            EXPECT_EQ(log->Count("<color=cyan>[FileManager]</color> Refused downloaded module " + (c.root / rel).string() + ": " + c.reason), 1u)
                << c.what;
        }
    }
    // A tampered copy with the right signature of other bytes is refused too.
    fs::remove_all(data);
    write(data / rel, "tampered");
    write(data / (rel + ".sig"), good);
    EXPECT_EQ(text(fm()->ReadTrustedBytes(rel)), "installed");
    ModuleSignature::SetTrustedPublicKey(std::nullopt);
}

// Downloaded text goes through the framework's one decoder with its marks
// honoured: the same text as IOUtils::ReadTextFile(path, true), always valid
// UTF-8, also for a UTF-32 big-endian mark and for damaged bytes (the boot
// used to pass damaged bytes through and fail on a lone surrogate).
TEST_F(FileManagerTest, TextIsDecodedLikeTheFrameworksTextFiles) {
    // In the second text C3 opens a two-byte sequence but a space follows, and FF never occurs in
    // UTF-8; each becomes one U+FFFD, the bytes EF BF BD. In the third the unit D800 is a high
    // surrogate with no partner, so it is replaced and the ok after it is kept.
    const std::pair<std::string, std::string> files[] = {
        {std::string("\0\0\xFE\xFF\0\0\0o\0\0\0k", 12), "ok"},
        {"bad \xC3 byte \xFF", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD"},
        {std::string("\xFF\xFE\x00\xD8o\0k\0", 8), "\xEF\xBF\xBDok"},
    };
    int i = 0;
    for (const auto& [bytes, text] : files) {
        const std::string name = "text" + std::to_string(++i) + ".txt";
        write(data / name, bytes);
        ScopedEngineLogCapture log;
        EXPECT_EQ(fm()->ReadAllText(name), text) << name;
        EXPECT_EQ(Tech::Velmo::Utils::IOUtils::ReadTextFile((data / name).string(), true), text) << name;
        EXPECT_EQ(log->Count("Read text " + (data / name).string() + " error"), 0u) << name;
    }
}

// One call makes the asset bus load from the install folder's bundles; a
// copy in the writable location shadows the shipped one, as for every read.
TEST_F(FileManagerTest, InstalledAssetsServeTheAssetBus) {
    using namespace Tech::Velmo::Stage::Assets;
    struct Case {
        bool description, downloaded;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {{true, false, "shipped"}, {true, true, "downloaded"}, {false, false, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "description " << c.description << ", downloaded " << c.downloaded);
        const fs::path assets = "assetbundles/android/assets";
        auto bundle = [](std::string text) {
            Tech::Velmo::Host::AssetBundleWriter w("ui");
            w.Add("welcome", "TextAsset", Tech::Velmo::Host::Bytes(text.begin(), text.end()));
            return w;
        };
        // Both folders are emptied so that the last case does not find the description written by
        // an earlier one.
        fs::remove_all(install / assets);
        fs::remove_all(data / assets);
        bundle("shipped").WriteFile(install / assets / "ui");
        if (c.downloaded) bundle("downloaded").WriteFile(data / assets / "ui");
        // The description is written to the install folder only; in the second case it serves for
        // the downloaded bundle as well.
        if (c.description) write(install / assets / "bundles.json", R"([{"name": "ui", "deps": [], "assets": ["welcome"]}])");
        resetBoot();
        ScopedEngineLogCapture log;
        EXPECT_EQ(InstalledAssets::Use(), c.description);
        if (c.text) {
            EXPECT_EQ(AssetBus::LoadText("welcome"), c.text);
        } else {
            EXPECT_FALSE(AssetBus::Source);
            EXPECT_EQ(log->Count("InstalledAssets: no bundle description"), 1u);
        }
        // The store and the bus source are static, so the next case would otherwise start with
        // what this one left.
        Stores::AssetBundleStore::Clear();
        AssetBus::Source = nullptr;
    }
}
