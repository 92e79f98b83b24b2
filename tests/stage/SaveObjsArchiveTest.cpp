// Save-object archives riding the real engine beat: changes written once per
// frame at BEAT_BY_POST_FRAME.
#include <gtest/gtest.h>

#include <unistd.h>
#include "tests/stage/EngineFixture.h"

#include <chrono>
#include <filesystem>

#include "velmo_lite/Persist/DataPersistManager.h"
#include "velmo_lite/Persist/Source/ACacheTextSource.h"
#include "velmo_lite/Persist/Source/FileTextSource.h"
#include "velmo_lite/Utils/ArchiveUtils.h"
#include "velmo_lite/Utils/PersistUtils.h"
#include "velmo_stage/Persist/SaveObjs/JsonSaveObj.h"
#include "velmo_stage/Persist/SaveObjs/SaveObjsArchive.h"
#include "velmo_stage/Persist/SaveObjs/TextSaveObj.h"

using namespace Tech::Velmo::Stage::Persist::SaveObjs;
using Tech::Velmo::Stage::Core::VelmoEngine;
using Strings = std::vector<std::string>;

namespace {

// Keeps a running list of what reaches the store, in order, and leaves Get, Has and the cached
// texts to the base class. Tests compare the whole list, its size or its last entry to see when
// the archive writes.
class RecordingSource : public Tech::Velmo::Persist::Source::ACacheTextSource {
public:
    Strings calls;
    bool failUpdates = false;

protected:
    void OnCreate(const std::string& id, const std::string& text) override {
        calls.push_back("create " + id + "=" + text);
    }
    void OnUpdate(const std::string& id, const std::string& text) override {
        // Throws before the push_back, so a failed update leaves no entry in calls.
        if (failUpdates) throw std::runtime_error("disk full");
        calls.push_back("update " + id + "=" + text);
    }
    void OnDelete(const std::string& id) override { calls.push_back("delete " + id); }
};

// Adds nothing to its base; it gives the kind check a type that is derived from TextSaveObj
// without being TextSaveObj itself.
class OtherObj : public TextSaveObj {};

class PersistSaveObjsArchive : public velmo::test::EngineTest {
protected:
    void SetUp() override { StartEngine(); }
    // Shared with the archive, so calls can still be read after an archive has been destroyed. The
    // fixture is built anew for each test, so the list starts empty.
    std::shared_ptr<RecordingSource> src = std::make_shared<RecordingSource>();
};

TEST_F(PersistSaveObjsArchive, ManyChangesInOneFrameAreWrittenOnceAtThePostFrameBeat) {
    SaveObjsArchive archive(src);
    auto hero = archive.GetOrNew<JsonSaveObj>("hero");
    EXPECT_EQ(src->calls, Strings{"create hero={}"});  // created at once with the new object's text
    // Ten changes lead to one update with the last value, lv 10; the values 1 to 9 never reach the
    // source.
    for (int i = 1; i <= 10; ++i) hero->SetInt("lv", i);
    auto note = archive.GetOrNew<TextSaveObj>("note");
    note->Text("a");
    note->Text("b");
    // The two entries are the creates of hero and note. The ten SetInt calls and the two Text
    // calls are still waiting in the archive.
    EXPECT_EQ(src->calls.size(), 2u);  // nothing written before the beat
    Step();
    EXPECT_EQ(src->calls,
              (Strings{"create hero={}", "create note=", "update hero={\"lv\":10}", "update note=b"}));
    Step();  // nothing changed: nothing written
    EXPECT_EQ(src->calls.size(), 4u);
    hero->SetInt("lv", 10);  // same value: no change reported
    Step();
    EXPECT_EQ(src->calls.size(), 4u);
}

TEST_F(PersistSaveObjsArchive, GetLoadsFromTheSourceAndCachesWithoutCreating) {
    // Seeding through the source records a create too, so the list is cleared before the archive
    // under test is made.
    src->Create("hero", R"({"lv":3,"name":"Ann"})");
    src->calls.clear();
    SaveObjsArchive archive(src);
    // Unlike GetOrNew, Get answers a missing id with null and must not add it to the source.
    EXPECT_EQ(archive.Get<JsonSaveObj>("missing"), nullptr);
    EXPECT_FALSE(src->Has("missing"));
    auto hero = archive.Get<JsonSaveObj>("hero");
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->GetInt("lv"), 3);
    EXPECT_EQ(hero->Id(), "hero");
    EXPECT_EQ(hero->Owner(), &archive);
    EXPECT_EQ(archive.Get<JsonSaveObj>("hero"), hero);  // cached
    EXPECT_EQ(archive.GetOrNew<JsonSaveObj>("hero"), hero);
    EXPECT_TRUE(src->calls.empty());
    auto text = archive.Create<TextSaveObj>("t");
    // Create reaches the source without a Step(), and the text stored for a new TextSaveObj is the
    // empty string.
    EXPECT_EQ(src->Get("t"), "");
    EXPECT_TRUE(text->IsEmpty());
}

TEST_F(PersistSaveObjsArchive, AnObjectOfAnotherKindIsRefused) {
    SaveObjsArchive archive(src);
    archive.GetOrNew<JsonSaveObj>("x");
    // The cached object decides: x was made as a JsonSaveObj, so both calls return null and log
    // one conversion message each. GetOrNew does not replace the object with one of the wanted
    // kind.
    EXPECT_EQ(archive.Get<TextSaveObj>("x"), nullptr);
    EXPECT_EQ(archive.GetOrNew<TextSaveObj>("x"), nullptr);
    EXPECT_EQ(log.Count("Cannot convert from Tech.Velmo.Stage.Persist.SaveObjs.JsonSaveObj to "
                        "Tech.Velmo.Stage.Persist.SaveObjs.TextSaveObj"),
              2u);
    // A derived kind is a T.
    archive.GetOrNew<OtherObj>("o");
    EXPECT_NE(archive.Get<TextSaveObj>("o"), nullptr);
}

TEST_F(PersistSaveObjsArchive, FindWithPrefixLoadsInTheSourceOrder) {
    // Put in as p2, q, p1, so that p2 before p1 in the result can only be the source's order; a
    // sorted result would turn them round.
    for (const char* id : {"p2", "q", "p1"}) src->Create(id, std::string("text ") + id);
    SaveObjsArchive archive(src);
    Strings texts;
    for (const auto& t : archive.FindWithPrefix<TextSaveObj>("p")) texts.push_back(*t->Text());
    EXPECT_EQ(texts, (Strings{"text p2", "text p1"}));
    EXPECT_EQ(archive.FindAll<TextSaveObj>().size(), 3u);
}

TEST_F(PersistSaveObjsArchive, DeleteRemovesAtOnceAndDropsPendingChanges) {
    SaveObjsArchive archive(src);
    auto t = archive.GetOrNew<TextSaveObj>("t");
    // Leaves a change waiting, so the Step() after Delete would write t back if deleting did not
    // cancel it.
    t->Text("changed");
    t->Delete();
    EXPECT_FALSE(src->Has("t"));
    EXPECT_EQ(src->calls.back(), "delete t");
    Step();
    EXPECT_EQ(src->calls.back(), "delete t");  // not written again
    EXPECT_EQ(archive.Get<TextSaveObj>("t"), nullptr);
    // The test still holds t, and t still reports to the archive. The archive finds no cached
    // object for that id and logs instead of queueing a write.
    t->Text("late");  // no longer cached
    EXPECT_EQ(log.Count("No cache object: t"), 1u);
}

TEST_F(PersistSaveObjsArchive, ChangesOfStrangersAndIdsDeletedBehindItsBackAreNotWritten) {
    SaveObjsArchive archive(src);
    auto a = archive.GetOrNew<TextSaveObj>("a");
    // Has the same id as the cached object but is another instance, so matching ids alone must not
    // be enough for Update.
    TextSaveObj impostor;
    impostor.Id("a");
    archive.Update(&impostor);
    EXPECT_EQ(log.Count("Diff cache object: "), 1u);
    archive.Update(nullptr);
    // Debug logging is switched on before the null delete, whose message is then expected exactly
    // once.
    EnableDebug();
    archive.Delete(nullptr);
    EXPECT_EQ(log.Count("Delete object is empty: Tech.Velmo.Stage.Persist.SaveObjs.SaveObjsArchive"), 1u);

    // The change is already waiting when the id disappears from the source; the beat then has to
    // skip it, neither updating nor creating the id again.
    a->Text("x");
    src->Delete("a");  // behind the archive's back
    src->calls.clear();
    Step();
    EXPECT_TRUE(src->calls.empty());
}

TEST_F(PersistSaveObjsArchive, AFailedWriteIsLoggedAndTheChangeSetEmptied) {
    SaveObjsArchive archive(src);
    auto a = archive.GetOrNew<TextSaveObj>("a");
    auto b = archive.GetOrNew<TextSaveObj>("b");
    a->Text("1");
    b->Text("2");
    src->failUpdates = true;
    Step();
    // Two changes were waiting but one error is logged, so a failure is reported for the whole
    // write pass and not for each object.
    EXPECT_EQ(log.Count("Save objects error"), 1u);
    // With writes working again, a retry in the next frame would show up in calls.
    src->failUpdates = false;
    src->calls.clear();
    Step();
    EXPECT_TRUE(src->calls.empty());  // dropped, as the change set is emptied
}

TEST_F(PersistSaveObjsArchive, DisposeWritesPendingChangesAndLeavesTheBeat) {
    // Taken before the archive exists, since other listeners may already be on the beat; the
    // checks below look only at the difference.
    const std::size_t before = VelmoEngine::BEAT_BY_POST_FRAME.Count();
    // Declared outside the block so the object outlives its archive and its owner can be checked
    // afterwards.
    std::shared_ptr<TextSaveObj> t;
    {
        SaveObjsArchive archive(src);
        EXPECT_EQ(VelmoEngine::BEAT_BY_POST_FRAME.Count(), before + 1);
        t = archive.GetOrNew<TextSaveObj>("t");
        t->Text("pending");
        // Dispose writes and leaves the beat but does not detach t, so later changes are still
        // collected. From here on they need Refresh or the destructor to be written.
        archive.Dispose();
        EXPECT_EQ(src->calls.back(), "update t=pending");
        EXPECT_EQ(VelmoEngine::BEAT_BY_POST_FRAME.Count(), before);
        t->Text("after dispose");
        Step();
        EXPECT_EQ(src->calls.back(), "update t=pending");  // no beat any more
        archive.Refresh();
        EXPECT_EQ(src->calls.back(), "update t=after dispose");
        t->Text("at the end");
    }  // destruction writes what is pending and detaches the object
    EXPECT_EQ(src->calls.back(), "update t=at the end");
    EXPECT_EQ(t->Owner(), nullptr);
    t->Text("orphan");  // safe: no owner
}

TEST_F(PersistSaveObjsArchive, ASaveTravelsFromTheGameToAKeyedDataFile) {
    namespace fs = std::filesystem;
    using namespace Tech::Velmo;
    const fs::path dir = fs::temp_directory_path() / ("velmo_saveobjs_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // The two file sources and ReadDataFile must all get this same key, or the data could not be
    // read back.
    const auto key = *Utils::ArchiveUtils::GuidToKey("c9a646d3-9c61-4cb7-bfcd-ee2522c8f633");
    {
        auto files = std::make_shared<Persist::Source::FileTextSource>(dir.string(), key);
        SaveObjsArchive archive(files);
        auto hero = archive.GetOrNew<JsonSaveObj>("hero");
        hero->SetString("name", "Ann");
        hero->SetIntArray("items", {4, 8});
        Step();
        // Step() hands the text to the file source, whose write may finish later, so the test
        // waits up to ten seconds before it reads the file.
        ASSERT_TRUE(Persist::DataPersistManager::WaitCompleted(std::chrono::seconds(10)));
    }
    // An int array is kept as one comma-joined string, so {4, 8} appears as "4,8" and not as a
    // JSON array.
    EXPECT_EQ(Utils::PersistUtils::ReadDataFile(dir.string(), "hero", &key),
              R"({"name":"Ann","items":"4,8"})");
    // A second source and archive have nothing cached from the first, so hero has to come from the
    // file.
    auto again = std::make_shared<Persist::Source::FileTextSource>(dir.string(), key);
    SaveObjsArchive archive(again);
    EXPECT_EQ(archive.Get<JsonSaveObj>("hero")->GetIntArray("items"), (std::vector<std::int32_t>{4, 8}));
    fs::remove_all(dir);
}

}  // namespace
