// The client's output files (--asset-report, --dump-scene, --screenshot) on
// paths that are not plain files: links, FIFOs, devices, folders, missing
// folders, and the temporaries a killed run left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/boot/ClientRun.h"

namespace fs = std::filesystem;

namespace {

using velmo::test::ClientRun;

class ClientOutputFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmo_outputs_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The three outputs to `report`, `scene` and `shot`.
    ClientRun client(const fs::path& report, const fs::path& scene, const fs::path& shot) const {
        const std::string cmd = std::string("'") + VELMO_CLIENT_BIN + "' --install '" + VELMO_DEMO_INSTALL + "' --data '" +
                                (dir / "data").string() + "' --frames 40 --fixed-step 0.02 --asset-report '" + report.string() +
                                "' --dump-scene '" + scene.string() + "' --screenshot '" + shot.string() + "' --at-frame 20 2>&1";
        return velmo::test::RunCommand(cmd);
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Names in `folder` that look like a temporary of a write.
    static std::vector<std::string> temporaries(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().filename().string());
        return out;
    }
    fs::path dir;
};

const std::string PngSignature("\x89PNG\r\n\x1a\n", 8);

}  // namespace

// A link stays a link and its target gets the bytes.
TEST_F(ClientOutputFilesTest, LinksAreWrittenThroughToTheirTargets) {
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real/report.json") << "old";
    fs::create_symlink(dir / "real/report.json", dir / "report.json");
    fs::create_symlink(dir / "real/scene.json", dir / "scene.json");  // names nothing yet
    fs::create_symlink("real/shot.png", dir / "shot.png");             // relative
    const auto run = client(dir / "report.json", dir / "scene.json", dir / "shot.png");
    ASSERT_EQ(run.status, 0) << run.log;
    for (const char* name : {"report.json", "scene.json", "shot.png"}) {
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
        EXPECT_TRUE(fs::is_regular_file(dir / "real" / name)) << name;
    }
    EXPECT_EQ(read(dir / "real/report.json").substr(0, 1), "{");
    EXPECT_EQ(read(dir / "real/scene.json").substr(0, 1), "{");
    EXPECT_EQ(read(dir / "real/shot.png").substr(0, 8), PngSignature);
    EXPECT_TRUE(temporaries(dir).empty());
    EXPECT_TRUE(temporaries(dir / "real").empty());
}

// A FIFO is opened and written, like `> fifo`; it stays a FIFO.
TEST_F(ClientOutputFilesTest, FifosAreWrittenThrough) {
    const std::vector<fs::path> fifos = {dir / "report.fifo", dir / "scene.fifo", dir / "shot.fifo"};
    std::vector<std::string> got(fifos.size());
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < fifos.size(); ++i) {
        ASSERT_EQ(::mkfifo(fifos[i].c_str(), 0600), 0);
        readers.emplace_back([&, i] { got[i] = read(fifos[i]); });
    }
    const auto run = client(fifos[0], fifos[1], fifos[2]);
    // Readers whose FIFO was never opened for writing are released.
    for (const auto& f : fifos)
        if (int w = ::open(f.c_str(), O_WRONLY | O_NONBLOCK); w >= 0) ::close(w);
    for (auto& t : readers) t.join();
    ASSERT_EQ(run.status, 0) << run.log;
    for (const auto& f : fifos) EXPECT_TRUE(fs::is_fifo(f)) << f;
    EXPECT_EQ(got[0].substr(0, 1), "{");
    EXPECT_EQ(got[1].substr(0, 1), "{");
    EXPECT_EQ(got[2].substr(0, 8), PngSignature);
    EXPECT_TRUE(temporaries(dir).empty());
}

// A full device takes nothing: each output fails with the system's own reason
// and the run fails; the device stays a device.
TEST_F(ClientOutputFilesTest, DeviceFailuresAreReportedWithTheirRealError) {
    // As root, a full device of our own (the system's must never be at risk); otherwise the system's.
    fs::path full = dir / "full";
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) full = "/dev/full";
    ASSERT_TRUE(fs::is_character_file(full));
    const auto run = client(full, full, full);
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_TRUE(run.Has("velmo-client: asset report failed: cannot write " + full.string() + ": No space left on device")) << run.log;
    EXPECT_TRUE(run.Has("velmo-client: scene dump failed: cannot write " + full.string() + ": No space left on device")) << run.log;
    EXPECT_TRUE(run.Has("failed: cannot write " + full.string() + ": No space left on device")) << run.log;
    EXPECT_FALSE(run.Has(": Success")) << run.log;
    EXPECT_TRUE(fs::is_character_file(full));
    EXPECT_TRUE(temporaries(full.parent_path()).empty());
}

// A folder or a missing folder: the run fails, names the reason and leaves no temporary.
TEST_F(ClientOutputFilesTest, FoldersAndMissingFoldersFailTheRun) {
    fs::create_directories(dir / "folder");
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {{dir / "folder", "Is a directory"}, {dir / "missing/out", "No such file or directory"}};
    for (const auto& c : cases) {
        const auto run = client(c.path, c.path, c.path);
        EXPECT_EQ(run.status, 1) << run.log;
        EXPECT_TRUE(run.Has("velmo-client: asset report failed: ")) << run.log;
        EXPECT_TRUE(run.Has("velmo-client: scene dump failed: ")) << run.log;
        EXPECT_TRUE(run.Has("velmo-client: screenshot " + c.path.string() + " failed: ")) << run.log;
        EXPECT_EQ(run.Count(c.reason), 3u) << run.log;
        EXPECT_TRUE(temporaries(dir).empty());
        EXPECT_TRUE(temporaries(dir / "folder").empty());
        EXPECT_TRUE(fs::is_directory(dir / "folder"));
    }
}

// Temporaries of killed writes are swept by the next write of the same file;
// one of a live writer stays.
TEST_F(ClientOutputFilesTest, TemporariesOfKilledWritesAreRemovedByTheNextRun) {
    std::vector<pid_t> dead;
    for (int i = 0; i < 5; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        ::waitpid(pid, nullptr, 0);
        dead.push_back(pid);
    }
    const fs::path shot = dir / "shot.png";
    for (pid_t pid : dead) std::ofstream(shot.string() + ".tmp" + std::to_string(pid)) << "half a picture";
    const fs::path live = shot.string() + ".tmp" + std::to_string(::getpid());
    std::ofstream(live) << "being written";
    const fs::path other = dir / ("other.png.tmp" + std::to_string(dead[0]));
    std::ofstream(other) << "not ours";

    const auto run = client(dir / "report.json", dir / "scene.json", shot);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read(shot).substr(0, 8), PngSignature);
    std::vector<std::string> left = temporaries(dir);
    std::sort(left.begin(), left.end());
    std::vector<std::string> want = {live.filename().string(), other.filename().string()};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
}
