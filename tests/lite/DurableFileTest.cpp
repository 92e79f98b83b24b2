// The one durable write (support/DurableFile.h): what it leaves on disk when
// it succeeds, and at which step it stops, and what it leaves, when it fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/DurableFile.h"
#include "tests/lite/PersistTempDir.h"

namespace fs = std::filesystem;
using namespace Tech::Velmo::Support;

namespace {

class DurableFileTest : public ::testing::Test {
protected:
    static std::string slurp(const fs::path& file) {
        const auto bytes = velmo::test::PersistTempDir::Read(file);
        return std::string(bytes.begin(), bytes.end());
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(root), fs::directory_iterator()));
    }

    velmo::test::PersistTempDir dir;
    const fs::path root = dir.path();
};

}  // namespace

TEST_F(DurableFileTest, ReplacesTheTargetAndLeavesNoTemporary) {
    const fs::path file = root / "a.txt";
    std::ofstream(file) << "old content that is longer";
    ASSERT_FALSE(WriteFileDurably(file, {AsBytes("head,"), AsBytes(""), AsBytes("body")}));
    EXPECT_EQ(slurp(file), "head,body");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(DurableFileTest, TheHookSeesTheWholeFlushedTemporaryBesideTheTarget) {
    const fs::path file = root / "b.bin";
    std::string seenTemp, seenContent, seenTarget;
    DurableWriteOptions options;
    options.BeforeReplace = [&](const std::string& temp, const std::string& target) {
        seenTemp = temp;
        seenContent = slurp(temp);
        seenTarget = target;
    };
    ASSERT_FALSE(WriteFileDurably(file, {AsBytes("payload")}, options));
    EXPECT_EQ(fs::path(seenTemp).parent_path(), root);
    EXPECT_EQ(fs::path(seenTemp).filename().string().rfind(".b.bin.tmp" + std::to_string(::getpid()) + "_", 0), 0u)
        << seenTemp;
    EXPECT_EQ(seenContent, "payload");
    EXPECT_EQ(seenTarget, file.string());
    EXPECT_FALSE(fs::exists(seenTemp));
}

TEST_F(DurableFileTest, AModeIsSetBeforeTheFirstByte) {
    const fs::path file = root / "key";
    DurableWriteOptions options;
    options.Mode = 0600;
    fs::perms seen{};
    options.BeforeReplace = [&](const std::string& temp, const std::string&) { seen = fs::status(temp).permissions(); };
    ASSERT_FALSE(WriteFileDurably(file, {AsBytes("secret")}, options));
    EXPECT_EQ(seen & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DurableFileTest, AStaleTemporaryOfTheSameNameIsReplaced) {
    const fs::path file = root / "c.txt";
    DurableWriteOptions options;
    options.TempFile = (root / ".c.txt.tmp1_0").string();
    std::ofstream(options.TempFile) << "left by a killed writer";
    ASSERT_FALSE(WriteFileDurably(file, {AsBytes("new")}, options));
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(entries(), 1u);
}

// Each failure names its step and errno; before the rename the target is
// untouched and the temporary is gone.
TEST_F(DurableFileTest, FailuresNameTheirStepAndLeaveTheTargetAlone) {
    std::ofstream(root / "keep.txt") << "kept";
    fs::create_directories(root / "folder");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path target;
        DurableFill fill;
        DurableStep step;
        int error;
    };
    const DurableFill fillOk = [](int fd) { return WriteAll(fd, AsBytes("x")); };
    const Case cases[] = {
        {"missing folder", root / "no" / "such" / "file", fillOk, DurableStep::Create, ENOENT},
        {"folder as target", root / "folder", fillOk, DurableStep::Replace, EISDIR},
        {"pipe as target", root / "pipe", fillOk, DurableStep::Replace, EINVAL},
        {"failing fill", root / "keep.txt", [](int) { return EIO; }, DurableStep::Write, EIO},
    };
    for (const Case& c : cases) {
        const auto failure = WriteFileDurably(c.target, c.fill);
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->Step, c.step) << c.name;
        EXPECT_EQ(failure->Errno, c.error) << c.name;
        EXPECT_EQ(failure->Target, c.target.string()) << c.name;
        EXPECT_FALSE(fs::exists(failure->TempFile)) << c.name;
        EXPECT_NE(failure->Describe().find(std::strerror(c.error)), std::string::npos) << failure->Describe();
    }
    EXPECT_EQ(slurp(root / "keep.txt"), "kept");
    EXPECT_TRUE(fs::is_directory(root / "folder"));
    EXPECT_TRUE(fs::is_fifo(root / "pipe"));
    EXPECT_EQ(entries(), 3u);
}

TEST_F(DurableFileTest, FolderSyncReportsAPathThatIsNoFolder) {
    std::ofstream(root / "file") << "x";
    EXPECT_EQ(SyncFolder(root), 0);
    EXPECT_EQ(SyncFolder(root / "missing"), ENOENT);
    EXPECT_EQ(SyncFolder(root / "file"), ENOTDIR);
    // A bare name lives in the working folder.
    EXPECT_EQ(SyncFolder(fs::path()), 0);
}
