/*
 * Tests the file-backed text source end to end through the process-wide persist queue. A source
 * loads its folder when constructed and answers reads from memory, while its changes become queued
 * tasks that a background worker writes out. Tests therefore wait for the queue to complete before
 * they look at the disk. A gate task can hold the worker so that changes pile up behind it. Since
 * the queue is static and shared by the tests, the fixture drains it after each one.
 */
#include <gtest/gtest.h>

#include <future>

#include "tests/lite/LogCapture.h"
#include "tests/lite/PersistTempDir.h"
#include "velmo_lite/Persist/DataPersistManager.h"
#include "velmo_lite/Persist/Source/FileTextSource.h"
#include "velmo_lite/Utils/ArchiveUtils.h"
#include "velmo_lite/Utils/PersistUtils.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Tech::Velmo::Persist::DataPersistManager;
using Tech::Velmo::Persist::IPersistTask;
using Tech::Velmo::Persist::Source::FileTextSource;
using Tech::Velmo::Utils::ArchiveUtils;
using Tech::Velmo::Utils::PersistUtils;
using velmo::test::LogCapture;
using velmo::test::PersistTempDir;
using Strings = std::vector<std::string>;

namespace {

// Hand-written files, the sources and onDisk share this key, so a read that succeeds shows the
// same key was used on both sides.
const PersistUtils::Bytes kKey = *ArchiveUtils::GuidToKey("c9a646d3-9c61-4cb7-bfcd-ee2522c8f633");

// Parks the worker: Execute reports through started, then blocks until the test sets release. A
// promise can be set only once, so each test needs a new gate.
class GateTask : public IPersistTask {
public:
    std::string Id() const override { return "gate"; }
    void Execute() override {
        started.set_value();
        release.get_future().wait();
    }
    std::promise<void> started, release;
};

struct PersistFileSource : ::testing::Test {
    PersistTempDir dir;
    // Restart comes first because a paused queue would never complete. The wait then ends before
    // dir is destroyed, so no queued write lands in a folder that is being removed.
    void TearDown() override {
        DataPersistManager::Restart();
        ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    }
    // Reads the file itself rather than asking a source, whose memory shows a new value before it
    // has been written.
    std::optional<std::string> onDisk(const std::string& id, const PersistUtils::Bytes* key = &kKey) {
        return PersistUtils::ReadDataFile(dir.str(), id, key);
    }
};

TEST_F(PersistFileSource, LoadsEveryReadableFileAndWritesThroughTheQueue) {
    PersistTempDir::Write(dir.path() / "a", *PersistUtils::WriteData("a", "hi", &kKey));
    PersistTempDir::Write(dir.path() / "b", *PersistUtils::WriteData("b", "", &kKey));
    fs::create_directories(dir.path() / "sub");
    PersistTempDir::Write(dir.path() / "sub" / "c", *PersistUtils::WriteData("c", "deep", &kKey));
    FileTextSource src(dir.str(), kKey);
    Strings ids = src.Ids();
    // Directory listing order is unspecified, so the ids are sorted before the comparison.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (Strings{"a", "b"}));  // no subfolders
    EXPECT_EQ(src.Get("a"), "hi");
    EXPECT_EQ(src.Get("b"), "");

    src.Update("a", "hello");
    src.Create("n", "new");
    src.Delete("b");
    // The three changes above are only queued; without this wait the disk checks would race the
    // worker.
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_EQ(onDisk("a"), "hello");
    EXPECT_EQ(onDisk("n"), "new");
    EXPECT_FALSE(fs::exists(dir.path() / "b"));

    // A second source has no memory of the changes, so its values can only come from the files.
    FileTextSource again(dir.str(), kKey);
    EXPECT_EQ(again.Get("a"), "hello");
    EXPECT_EQ(again.Get("n"), "new");
    EXPECT_FALSE(again.Has("b"));
}

TEST_F(PersistFileSource, CreatesItsFolderAndWritesPlainFilesWithoutAKey) {
    const fs::path folder = dir.path() / "x" / "y";
    FileTextSource src(folder.string());
    EXPECT_TRUE(fs::is_directory(folder));
    src.Create("p", "plain text");
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    // Without a key the file holds exactly the text's bytes, with no header or encoding around
    // them.
    const auto bytes = PersistTempDir::Read(folder / "p");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "plain text");
}

TEST_F(PersistFileSource, TheWrongKeyStartsEmptyAndDeletesNothing) {
    for (const char* id : {"one", "two"})
        PersistTempDir::Write(dir.path() / id, *PersistUtils::WriteData(id, "secret", &kKey));
    LogCapture log;
    FileTextSource src(dir.str(), *ArchiveUtils::GuidToKey("00112233445566778899aabbccddeeff"));
    EXPECT_TRUE(src.Ids().empty());
    // One log line for each file that fails to decode; both files stay in place, so opening with
    // the right key later can still read them.
    EXPECT_EQ(log.Count("Data check error"), 2u);
    EXPECT_TRUE(fs::exists(dir.path() / "one"));
    EXPECT_TRUE(fs::exists(dir.path() / "two"));
}

TEST_F(PersistFileSource, IdsThatCouldLeaveTheFolderAreRefused) {
    FileTextSource src(dir.str(), kKey);
    // Covers empty and dot names, both kinds of separator, an absolute path, and the
    // temporary-name pattern that loading skips.
    const char* bad[] = {"",       ".",         "..",           "../escape", "a/b", "/etc/passwd",
                         "..\\up", "sub\\file", ".save.tmp12_3"};
    for (const char* id : bad) {
        SCOPED_TRACE(id);
        EXPECT_THROW(src.Create(id, "x"), std::invalid_argument);
        EXPECT_THROW(src.Update(id, "x"), std::invalid_argument);
        EXPECT_THROW(src.Delete(id), std::invalid_argument);
        // Has answers false for a refused id, while the three changing calls throw.
        EXPECT_FALSE(src.Has(id));
    }
    try {
        src.Create("../escape", "x");
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "Data id must be a plain file name (no path separator, not \".\" or \"..\"): ../escape");
    }
    // Waiting first gives the empty-folder check its meaning: a write queued by mistake would have
    // landed by now.
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_TRUE(src.Ids().empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape"));
    // Odd but plain names are fine.
    src.Create("..hidden", "ok");
    src.Create("with space", "ok");
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_EQ(onDisk("..hidden"), "ok");
    EXPECT_EQ(onDisk("with space"), "ok");
}

TEST_F(PersistFileSource, LeftoversOfInterruptedWritesAreNotLoaded) {
    PersistTempDir::Write(dir.path() / "save", *PersistUtils::WriteData("save", "old", &kKey));
    // The content is valid for id save under the right key, so only the file's name can keep it
    // from being loaded.
    PersistTempDir::Write(dir.path() / ".save.tmp4242_0", *PersistUtils::WriteData("save", "half", &kKey));
    FileTextSource src(dir.str(), kKey);
    EXPECT_EQ(src.Ids(), Strings{"save"});
    EXPECT_EQ(src.Get("save"), "old");
}

TEST_F(PersistFileSource, ThreeUpdatesWhileTheWorkerIsBusyWriteOnceWithTheLastValue) {
    FileTextSource src(dir.str(), kKey);
    src.Create("hero", "v0");
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));

    LogCapture log;
    // The test counts the line logged for a write, so all log types are enabled first.
    Tech::Velmo::Logger::Log::AddConfig("", Tech::Velmo::Logger::LogConst::LOG_TYPE_ALL);
    auto gate = std::make_shared<GateTask>();
    DataPersistManager::Append(gate);
    // From here the worker sits inside the gate, and the three updates stay queued together.
    gate->started.get_future().wait();
    src.Update("hero", "v1");
    src.Update("hero", "v2");
    src.Update("hero", "v3");
    EXPECT_EQ(src.Get("hero"), "v3");  // memory is current at once
    gate->release.set_value();
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    // The match ends with the target path, so a count of one shows that v1 and v2 were never
    // written.
    EXPECT_EQ(log.Count(") -> " + PersistUtils::JoinPath(dir.str(), "hero")), 1u);
    EXPECT_EQ(onDisk("hero"), "v3");
}

TEST_F(PersistFileSource, TwoSourcesSharingAnIdBothReachTheDisk) {
    FileTextSource props((dir.path() / "props").string(), kKey);
    FileTextSource objs((dir.path() / "objs").string(), kKey);
    auto gate = std::make_shared<GateTask>();
    DataPersistManager::Append(gate);
    gate->started.get_future().wait();
    // Queued back to back with one id: they write different files, so neither is dropped.
    props.Create("hero", "from props");
    objs.Create("hero", "from objs");
    // Follows a create of the same file while the worker is held, so the later text must be the
    // one that remains.
    objs.Update("hero", "objs again");
    gate->release.set_value();
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_EQ(PersistUtils::ReadDataFile(props.SavePath(), "hero", &kKey), "from props");
    EXPECT_EQ(PersistUtils::ReadDataFile(objs.SavePath(), "hero", &kKey), "objs again");
}

TEST_F(PersistFileSource, APausedQueueWritesOnRestart) {
    FileTextSource src(dir.str(), kKey);
    // Far longer than the test runs, so only Restart can end the pause.
    DataPersistManager::Pause(60000);
    src.Create("p", "held");
    // A false result means the wait timed out with the write still held.
    EXPECT_FALSE(DataPersistManager::WaitCompleted(100ms));
    EXPECT_FALSE(fs::exists(dir.path() / "p"));
    DataPersistManager::Restart();
    ASSERT_TRUE(DataPersistManager::WaitCompleted(10s));
    EXPECT_EQ(onDisk("p"), "held");
}

}  // namespace
