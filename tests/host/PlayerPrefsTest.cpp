/*
 * Exercises the SQLite-backed PlayerPrefs: typed values, persistence across reopening, misuse,
 * concurrent threads and opening through the application's folder. The store is one per process,
 * so each test points it at its own temporary folder through PrefsFolder, which closes the store
 * and deletes the folder at the end. Durability is tested by closing and reopening the same
 * folder, so that values have to come from disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "host/core/EngineLog.h"
#include "host/core/PlayerPrefs.h"

namespace fs = std::filesystem;
using Tech::Velmo::Host::PlayerPrefs;
using Tech::Velmo::Host::ScopedEngineLogCapture;

namespace {
// A temporary folder for one test. The process id in the name keeps parallel runs apart, and the
// constructor only clears leftovers: it does not create the folder, so Init has to.
class PrefsFolder {
public:
    explicit PrefsFolder(const char* name)
        : path(fs::temp_directory_path() / (std::string("velmo_prefs_") + name + "_" + std::to_string(::getpid()))) {
        fs::remove_all(path);
    }
    ~PrefsFolder() {
        // The store must let go of its file before the folder around it is deleted.
        PlayerPrefs::Close();
        fs::remove_all(path);
    }
    fs::path path;
};
}  // namespace

TEST(PlayerPrefsTest, ValuesOfEachKind) {
    PrefsFolder dir("kinds");
    ASSERT_TRUE(PlayerPrefs::Init(dir.path.string()));
    EXPECT_EQ(PlayerPrefs::Path(), (dir.path / "PlayerPrefs.sqlite").string());
    PlayerPrefs::SetInt("i", -42);
    PlayerPrefs::SetFloat("f", 1.5f);
    // The length 27 covers the NUL after a and the literal's own terminating NUL, so both an inner
    // and a trailing NUL must survive. The quotes and SQL text show that values are stored as data
    // and not run as part of a statement.
    PlayerPrefs::SetString("s", std::string("a\0b'\"; DROP TABLE prefs;--", 27));
    EXPECT_EQ(PlayerPrefs::GetInt("i"), -42);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("f"), 1.5f);
    EXPECT_EQ(PlayerPrefs::GetString("s"), std::string("a\0b'\"; DROP TABLE prefs;--", 27));
    // Missing keys and other kinds give the default.
    EXPECT_EQ(PlayerPrefs::GetInt("none", 7), 7);
    EXPECT_EQ(PlayerPrefs::GetString("none", "dflt"), "dflt");
    // Kinds are not converted: "f" holds a float, so reading it as an int gives the default 3 and
    // not 1.
    EXPECT_EQ(PlayerPrefs::GetInt("f", 3), 3);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("i", 2.f), 2.f);
    EXPECT_EQ(PlayerPrefs::GetString("i"), "");
    // A key changes kind when set with another one.
    PlayerPrefs::SetString("i", "now text");
    EXPECT_EQ(PlayerPrefs::GetInt("i", 9), 9);
    EXPECT_EQ(PlayerPrefs::GetString("i"), "now text");

    EXPECT_TRUE(PlayerPrefs::HasKey("f"));
    PlayerPrefs::DeleteKey("f");
    EXPECT_FALSE(PlayerPrefs::HasKey("f"));
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("s"));
    EXPECT_FALSE(PlayerPrefs::HasKey("i"));
}

TEST(PlayerPrefsTest, DurableAcrossReopen) {
    PrefsFolder dir("durable");
    // Neither this folder nor its parent exists yet, so Init has to create both levels.
    ASSERT_TRUE(PlayerPrefs::Init((dir.path / "nested").string()));
    PlayerPrefs::SetInt("LAST_LOGIN_PLAYER_ID", 1234);
    PlayerPrefs::SetString("__keys__", "a,b");
    PlayerPrefs::Save();
    PlayerPrefs::SetFloat("unsaved", 0.25f);  // committed at once even without Save
    PlayerPrefs::Close();
    EXPECT_FALSE(PlayerPrefs::IsOpen());

    ASSERT_TRUE(PlayerPrefs::Init((dir.path / "nested").string()));
    EXPECT_EQ(PlayerPrefs::GetInt("LAST_LOGIN_PLAYER_ID"), 1234);
    EXPECT_EQ(PlayerPrefs::GetString("__keys__"), "a,b");
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("unsaved"), 0.25f);
}

TEST(PlayerPrefsTest, UseBeforeInitAndBadFolderAreReported) {
    // Makes sure that no store is open, whatever ran earlier. No Application exists here either,
    // so there is no folder to fall back on.
    PlayerPrefs::Close();
    ScopedEngineLogCapture capture;
    PlayerPrefs::SetInt("x", 1);
    EXPECT_EQ(PlayerPrefs::GetInt("x", 5), 5);
    EXPECT_FALSE(PlayerPrefs::HasKey("x"));
    // Only the setter's message is counted here; the two reads simply give the default and false.
    EXPECT_EQ(capture->Count("PlayerPrefs.SetInt before PlayerPrefs.Init"), 1u);

    PrefsFolder dir("bad");
    fs::create_directories(dir.path);
    fs::create_directories(dir.path / "PlayerPrefs.sqlite");  // a folder where the file should be
    EXPECT_FALSE(PlayerPrefs::Init(dir.path.string()));
    EXPECT_FALSE(PlayerPrefs::IsOpen());
    EXPECT_GE(capture->Count("PlayerPrefs open failed"), 1u);
}

TEST(PlayerPrefsThreadTest, ConcurrentWritersAndReaders) {
    PrefsFolder dir("threads");
    ASSERT_TRUE(PlayerPrefs::Init(dir.path.string()));
    constexpr int Threads = 6;
    constexpr int PerThread = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // Takes t by value, because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i) {
                // Every thread has its own keys, so the exact read-back below cannot be disturbed
                // by another thread.
                const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                // Unique for each pair, because i stays below 1000: thread 5 with i = 99 stores
                // 5099.
                PlayerPrefs::SetInt(key, t * 1000 + i);
                PlayerPrefs::SetString("shared", key);
                EXPECT_EQ(PlayerPrefs::GetInt(key), t * 1000 + i);
                // Any thread may have written "shared" last, so only its presence can be checked,
                // not its value.
                EXPECT_FALSE(PlayerPrefs::GetString("shared").empty());
            }
        });
    }
    for (auto& th : threads) th.join();
    // Reopening makes the check below read what reached the disk.
    PlayerPrefs::Close();
    ASSERT_TRUE(PlayerPrefs::Init(dir.path.string()));
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < PerThread; ++i)
            ASSERT_EQ(PlayerPrefs::GetInt("k" + std::to_string(t) + "_" + std::to_string(i), -1), t * 1000 + i);
}

#include "host/core/Application.h"

TEST(PlayerPrefsTest, OpensInTheApplicationsWritableFolderWithoutInit) {
    PrefsFolder dir("app");
    // A store left open would stay in use, and the folder of the application below would never be
    // tried.
    PlayerPrefs::Close();
    {
        Tech::Velmo::Host::ApplicationOptions options;
        options.Clock = std::make_shared<Tech::Velmo::Host::ManualClock>();
        options.PersistentDataPath = dir.path.string();
        Tech::Velmo::Host::Application app(options);
        // The first access opens the store, with no call to Init before it.
        PlayerPrefs::SetString("SDKInitMsg", "ok");
        EXPECT_EQ(PlayerPrefs::Path(), (dir.path / "PlayerPrefs.sqlite").string());
        PlayerPrefs::Close();
    }
    // Opening the same folder explicitly proves that the value landed there and not in some
    // default place.
    ASSERT_TRUE(PlayerPrefs::Init(dir.path.string()));
    EXPECT_EQ(PlayerPrefs::GetString("SDKInitMsg"), "ok");
}
