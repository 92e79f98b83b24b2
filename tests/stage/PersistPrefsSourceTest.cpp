// The preference-store text source over the real SQLite store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/core/PlayerPrefs.h"
#include "tests/lite/LogCapture.h"
#include "velmo_stage/Persist/PrefsTextSource.h"

namespace fs = std::filesystem;
using Tech::Velmo::Host::PlayerPrefs;
using Tech::Velmo::Stage::Persist::PrefsTextSource;
using Strings = std::vector<std::string>;

namespace {

// Gives each test its own store directory, named from the process id and the test name, so tests
// running side by side do not share data. PlayerPrefs is used through static calls, so each Init
// here has to be matched by a Close before the next one.
struct PersistPrefsSource : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmo_prefs_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a directory left by a killed run could bring old keys into
        // this test.
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_TRUE(PlayerPrefs::Init(dir.string()));
    }
    void TearDown() override {
        // The store is closed before its directory is deleted, so no database file is still open
        // while it is being removed.
        PlayerPrefs::Close();
        fs::remove_all(dir);
    }
    // Closing and opening the same directory again means later reads come from what was saved, not
    // from what the store held in memory.
    void reopen() {
        PlayerPrefs::Close();
        ASSERT_TRUE(PlayerPrefs::Init(dir.string()));
    }
};

TEST_F(PersistPrefsSource, ChangesLiveInTheStoreAndTheIdList) {
    {
        PrefsTextSource src;
        EXPECT_TRUE(src.Ids().empty());
        src.Create("hero", R"({"lv":1})");
        src.Create("bag", "a,b");  // values may hold commas, ids may not
        src.Create("gold", "5");
        src.Update("hero", R"({"lv":2})");
        src.Delete("gold");
        // The list keeps creation order: updating hero does not move it, and deleting gold takes
        // out both its entry and its own key.
        EXPECT_EQ(PlayerPrefs::GetString("__keys__"), "hero,bag");
        EXPECT_FALSE(PlayerPrefs::HasKey("gold"));
    }
    reopen();  // everything was saved
    PrefsTextSource again;
    EXPECT_EQ(again.Ids(), (Strings{"hero", "bag"}));
    EXPECT_EQ(again.Get("hero"), R"({"lv":2})");
    EXPECT_EQ(again.Get("bag"), "a,b");
}

TEST_F(PersistPrefsSource, StaleIdsInTheListAreSkipped) {
    PlayerPrefs::SetString("a", "1");
    PlayerPrefs::SetString("c", "3");
    // One entry has no stored value and one is empty, which leaves two usable ids out of four
    // entries.
    PlayerPrefs::SetString("__keys__", "a,gone,,c");
    velmo::test::LogCapture log;
    Tech::Velmo::Logger::Log::AddConfig("", Tech::Velmo::Logger::LogConst::LOG_TYPE_ALL);
    PrefsTextSource src;
    EXPECT_EQ(src.Ids(), (Strings{"a", "c"}));
    EXPECT_EQ(src.Get("c"), "3");
    // Listing the ids and reading a value together produce a single record. It counts the two ids
    // that were kept but prints the stored list unchanged.
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_TRUE(log.records[0].msg.starts_with("Spent ")) << log.records[0].msg;
    EXPECT_TRUE(log.records[0].msg.ends_with(" ms to initialize 2 prefs data: a,gone,,c"))
        << log.records[0].msg;
    // The next rewrite of the list drops the stale id.
    src.Create("d", "4");
    EXPECT_EQ(PlayerPrefs::GetString("__keys__"), "a,c,d");
}

TEST_F(PersistPrefsSource, IdsThatWouldBreakTheListAreRefused) {
    PrefsTextSource src;
    src.Create("ok", "1");
    // An empty id would leave a blank entry that is skipped on load, a comma would split one id
    // into two, and "__keys__" would overwrite the list itself.
    for (const char* bad : {"", "a,b", ",", "__keys__"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(src.Create(bad, "x"), std::invalid_argument);
        EXPECT_THROW(src.Update(bad, "x"), std::invalid_argument);
    }
    EXPECT_EQ(PlayerPrefs::GetString("__keys__"), "ok");
    EXPECT_FALSE(PlayerPrefs::HasKey("a,b"));
}

TEST_F(PersistPrefsSource, DeleteOfAnIdTheStoreLostStillRewritesTheList) {
    PrefsTextSource src;
    src.Create("x", "1");
    src.Create("y", "2");
    PlayerPrefs::DeleteKey("x");  // behind the source's back
    // The store no longer has a value for x, but the stored list still names it, so the rewrite
    // cannot depend on the key being found.
    src.Delete("x");
    EXPECT_EQ(PlayerPrefs::GetString("__keys__"), "y");
}

}  // namespace
