// Archive conversions stopped at every file replacement (a child process that
// exits just before its n-th rename) leave the archive old or pending, and the
// next run completes them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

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
const char* kOtherUcid = "00112233-4455-6677-8899-aabbccddeeff";

using Snapshot = std::map<std::string, Bytes>;

// Maps each regular file's path relative to root to its bytes. Empty directories are not recorded,
// so two trees that differ only in those compare equal.
Snapshot snapshot(const fs::path& root) {
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) s[e.path().lexically_relative(root).generic_string()] = PersistTempDir::Read(e.path());
    return s;
}

// The tree is wiped first, so staged files left by an interrupted run can't leak into the next
// one.
void restore(const fs::path& root, const Snapshot& s) {
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [rel, bytes] : s) PersistTempDir::Write(root / rel, bytes);
}

// Plain globals are enough: after fork the child counts in its own copy and the parent's values
// stay as they were.
int replaces = 0;
// With -1 the hook only counts, because replaces starts at 0 and never matches it.
int stopAt = -1;
// Runs before each replacement. The count is compared before it is raised, so stopAt 0 exits
// before the first rename and stopAt 2 after two of them are done.
void countReplace(const std::string&, const std::string&) {
    // _exit runs no destructors or exit handlers, which is close to a crash and leaves the
    // directory shared with the parent as it is.
    if (replaces++ == stopAt) ::_exit(0);
}

enum class Step { Encode, ReKey, Decode };

// ReKey is an encode with another ucid, so it needs an archive that is already encrypted; run in
// the order Encode, ReKey, Decode, each step starts from the previous result.
bool runStep(Step step, const std::string& dir) {
    switch (step) {
        case Step::Encode: return ArchiveUtils::EncodeArchivePath(dir);
        case Step::ReKey: return ArchiveUtils::EncodeArchivePath(dir, kOtherUcid);
        case Step::Decode: return ArchiveUtils::DecodeArchivePath(dir);
    }
    return false;
}

struct ArchiveResume : ::testing::Test {
    PersistTempDir dir;
    // Covers nesting, an empty file, and a file named ucid in a subfolder, which is ordinary data
    // and must be converted like the others.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"hero", R"({"lv":12})"}, {"bag/items", "sword,shield"}, {"bag/deep/ucid", "not the identity"}, {"empty", ""}, {"z", "last"}};

    // The hook outlives a test, and a failed ASSERT returns before the line that clears it, so it
    // is cleared here too.
    void TearDown() override { PersistUtils::SetBeforeReplaceHook(nullptr); }
};

// First runs each step whole to learn its result and its number of replacements, then repeats it
// from the same start with a stop before each replacement. The comparison is byte for byte, so it
// relies on a conversion giving the same bytes on every run.
TEST_F(ArchiveResume, EveryInterruptedConversionIsOldOrPendingAndARerunCompletesIt) {
    const fs::path arc = dir.path() / "arc";
    ArchiveUtils::InitArchivePath(arc.string(), 3, kUcid);
    for (const auto& [rel, t] : files) PersistTempDir::Write(arc / rel, t);

    LogCapture log;
    for (Step step : {Step::Encode, Step::ReKey, Step::Decode}) {
        const Snapshot before = snapshot(arc);
        // The finished conversion, and how many replacements it makes.
        replaces = 0;
        stopAt = -1;
        PersistUtils::SetBeforeReplaceHook(countReplace);
        ASSERT_TRUE(runStep(step, arc.string()));
        PersistUtils::SetBeforeReplaceHook(nullptr);
        const Snapshot after = snapshot(arc);
        const int total = replaces;
        // Each of the five files is replaced and at least one bookkeeping file comes on top. A
        // lower count would mean that the hook misses replacements and the loop below skips stop
        // points.
        ASSERT_GT(total, static_cast<int>(files.size()));
        // n equal to total is included on purpose: no stop is reached and the child finishes,
        // which checks the loop's upper end.
        for (int n = 0; n <= total; ++n) {
            restore(arc, before);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            // The child must leave through _exit on every path, or it would go on running the
            // parent's tests. Status 0 means stopped by the hook, 3 converted, 4 refused.
            if (pid == 0) {
                replaces = 0;
                stopAt = n;
                PersistUtils::SetBeforeReplaceHook(countReplace);
                ::_exit(runStep(step, arc.string()) ? 3 : 4);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            const std::string at = "step " + std::to_string(static_cast<int>(step)) + ", stopped before replacement " + std::to_string(n);
            if (n == total) {
                EXPECT_EQ(WEXITSTATUS(status), 3) << at;
            }
            // A pending conversion may have files in both states, so its contents are not compared
            // here, only after the rerun.
            const bool pending = ArchiveUtils::PendingConversionOf(arc.string()).has_value();
            // Before its commit the archive reads as it was, staged files aside.
            if (!pending) {
                Snapshot now = snapshot(arc);
                // Staged files carry reserved names and are dropped before comparing, since a stop
                // before the commit can leave them behind.
                std::erase_if(now, [](const auto& kv) {
                    return PersistUtils::IsReservedFileName(fs::path(kv.first).filename().string());
                });
                // Equal to after is allowed too, because a run that got to its end is no longer
                // pending.
                EXPECT_TRUE(now == before || now == after) << at;
            }
            // Running the conversion again finishes it: the archive is exactly the finished one.
            ASSERT_TRUE(runStep(step, arc.string())) << at;
            EXPECT_FALSE(ArchiveUtils::PendingConversionOf(arc.string())) << at;
            const Snapshot done = snapshot(arc);
            // No reserved name may survive either, which the loop below reports by path.
            EXPECT_TRUE(done == after) << at;
            for (const auto& [rel, bytes] : done)
                EXPECT_FALSE(PersistUtils::IsReservedFileName(fs::path(rel).filename().string())) << at << ": " << rel;
        }
        // The finished archive is the starting point of the next step.
        restore(arc, after);
    }
}

// Stops an encode at the one point where everything is staged and the data files are still plain,
// then asks for the opposite conversion.
TEST_F(ArchiveResume, APendingConversionIsFinishedBeforeAnotherStarts) {
    const fs::path arc = dir.path() / "arc";
    ArchiveUtils::InitArchivePath(arc.string(), 3, kUcid);
    for (const auto& [rel, t] : files) PersistTempDir::Write(arc / rel, t);
    // Stop an encode right after its commit: all staged, nothing moved.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        replaces = 0;
        // The hook runs before the replacement, so it does the rename of the conversion file
        // itself and exits at once. That makes the commit the last thing to reach the disk.
        PersistUtils::SetBeforeReplaceHook([](const std::string& tmp, const std::string& file) {
            if (fs::path(file).filename() == ArchiveUtils::CONVERT_FILE) {
                ::rename(tmp.c_str(), file.c_str());
                ::_exit(0);
            }
        });
        ::_exit(ArchiveUtils::EncodeArchivePath(arc.string()) ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const auto pending = ArchiveUtils::PendingConversionOf(arc.string());
    // This also fails if the child never met the conversion file, as it would then have finished
    // the encode with nothing pending.
    ASSERT_TRUE(pending);
    EXPECT_TRUE(pending->ToEncrypted);
    EXPECT_EQ(pending->Ucid, kUcid);
    // The data file still has its plain bytes although the conversion is committed.
    EXPECT_EQ(PersistTempDir::Read(arc / "hero"), Bytes(files[0].second.begin(), files[0].second.end()));

    // A decode requested now completes the encode first, then decodes from a consistent archive.
    LogCapture log;
    ASSERT_TRUE(ArchiveUtils::DecodeArchivePath(arc.string()));
    for (const auto& [rel, t] : files) EXPECT_EQ(PersistTempDir::Read(arc / rel), Bytes(t.begin(), t.end())) << rel;
    EXPECT_FALSE(fs::exists(arc / "check_code"));
    EXPECT_FALSE(fs::exists(arc / ArchiveUtils::CONVERT_FILE));
    // No file was read with a key that didn't fit its state, which would show up as a failed
    // check.
    EXPECT_EQ(log.Count("Data check error"), 0u);
}

// Following either link would convert a file outside the archive, so both the file link and the
// directory link lead to the same outside file, whose bytes must not change.
TEST_F(ArchiveResume, LinksAreSkippedAndReported) {
    const fs::path arc = dir.path() / "arc", outside = dir.path() / "outside";
    ArchiveUtils::InitArchivePath(arc.string(), 3, kUcid);
    PersistTempDir::Write(arc / "hero", "lv1");
    PersistTempDir::Write(outside / "secret", "not the archive's");
    fs::create_symlink(outside / "secret", arc / "link");
    fs::create_directory_symlink(outside, arc / "dirlink");
    LogCapture log;
    ASSERT_TRUE(ArchiveUtils::EncodeArchivePath(arc.string()));
    // Still a link, so it was not replaced by a converted regular file.
    EXPECT_TRUE(fs::is_symlink(arc / "link"));
    EXPECT_EQ(PersistTempDir::Read(outside / "secret"), Bytes({'n', 'o', 't', ' ', 't', 'h', 'e', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e', '\'', 's'}));
    EXPECT_EQ(log.Count("Skipped link in archive : " + (arc / "link").string()), 1u);
    const Bytes key = *ArchiveUtils::GuidToKey(kUcid);
    // A skipped link doesn't stop the conversion: the ordinary file beside it is encrypted.
    EXPECT_EQ(PersistUtils::ReadDataFile(arc.string(), "hero", &key), "lv1");
}

}  // namespace
