/*
 * Checks file access in the install and data folders, by direct calls and by callback loads, once
 * as Android and once as Windows. The fixture builds a temporary folder tree, swaps the harness's
 * application for one that points at it, and only then starts the engine. Direct calls return at
 * once, while loads deliver through callbacks as RunUntil steps frames. Failures are read back
 * from the harness log, so the tests check absent results and log lines together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/core/PlayerPrefs.h"
#include "host/web/WebRequest.h"
#include "tests/stage/EngineFixture.h"
#include "velmo_lite/Logger/VelmoLogType.h"
#include "velmo_stage/Utils/ClientUtils.h"
#include "velmo_stage/Utils/StreamingUtils.h"

namespace {

namespace fs = std::filesystem;
using namespace Tech::Velmo;
using Stage::Utils::ClientUtils;
using Stage::Utils::StreamingUtils;
using Bytes = std::vector<std::uint8_t>;

// An application whose install and data folders are temporary folders.
class WebLocalDataTest : public ::testing::TestWithParam<Host::RuntimePlatform> {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("velmo_local_data_" + std::to_string(::getpid()));
        fs::create_directories(root / "install" / "sub");
        fs::create_directories(root / "data");
        // The file starts with a three-byte UTF-8 byte order mark. A hex escape takes in every hex
        // digit that follows it, so the text after \xBF must not begin with one.
        std::ofstream(root / "install" / "sub" / "cfg.txt", std::ios::binary) << "\xEF\xBB\xBFinstalled";
        harness = std::make_unique<velmo::test::EngineHarness>(GetParam());
        // Destroys the first application before the second is built. Assigning straight away would
        // construct the new one while the old one still existed.
        harness->app.reset();
        Host::ApplicationOptions options;
        options.Platform = GetParam();
        // Keeps the harness's clock, so that Step goes on driving the time of the replacement
        // application.
        options.Clock = harness->clock;
        options.StreamingAssetsPath = (root / "install").string();
        options.PersistentDataPath = (root / "data").string();
        harness->app = std::make_unique<Host::Application>(options);
        // As the client does on an Android run: package addresses map to the install folder.
        if (GetParam() == Host::RuntimePlatform::Android) Host::WebRequest::SetAndroidInstallFolder(root / "install");
        velmo::test::EngineHarness::EnableDebug();
        harness->StartEngine();
        Host::PlayerPrefs::Init((root / "data").string());
    }
    // The preferences are closed and the install folder mapping, which is process-wide, is cleared
    // before the folders are deleted. Otherwise the next test could start with a mapping to a
    // folder that is gone.
    void TearDown() override {
        Host::PlayerPrefs::Close();
        Host::WebRequest::SetAndroidInstallFolder(std::nullopt);
        harness.reset();
        fs::remove_all(root);
    }
    // Steps at most 500 frames, so a load that never finishes fails the test instead of hanging
    // it. The condition is evaluated once more after the loop, so it must have no side effects.
    bool RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) harness->Step();
        return done();
    }
    // Counts error records that contain the given part. An empty part matches every message and so
    // counts all errors.
    std::size_t Errors(std::string_view part) const {
        std::size_t n = 0;
        for (const auto& r : harness->log.records)
            if (r.type == Logger::VelmoLogType::Error && r.msg.find(part) != std::string::npos) ++n;
        return n;
    }

    fs::path root;
    std::unique_ptr<velmo::test::EngineHarness> harness;
};

TEST_P(WebLocalDataTest, InstallFolderReads) {
    const std::string path = (root / "install" / "sub" / "cfg.txt").string();
    EXPECT_EQ(StreamingUtils::StreamingPath("sub/cfg.txt"), path);
    const bool android = GetParam() == Host::RuntimePlatform::Android;
    EXPECT_EQ(StreamingUtils::StreamingURL("sub/cfg.txt"), (android ? "jar:file://" : "file://") + path);

    EXPECT_EQ(StreamingUtils::GetText("sub/cfg.txt"), "installed");
    // The text read drops the byte order mark, the byte read keeps it: 3 + 9 = 12 bytes.
    EXPECT_EQ(StreamingUtils::GetBytes("sub/cfg.txt").value_or(Bytes{}).size(), 12u);
    EXPECT_EQ(StreamingUtils::GetText("none.txt"), std::nullopt);
    EXPECT_EQ(harness->log.Count("Miss local resource.url="), 1u);

    std::vector<std::optional<std::string>> texts;
    StreamingUtils::LoadText("sub/cfg.txt", Sys::Delegate<void(std::optional<std::string>)>(
                                                [&](std::optional<std::string> t) { texts.push_back(t); }));
    // The result is stored before the throw, so the wait below still sees it. "bytes" would mark a
    // body that should not exist, and the exception must end up as one logged error that names the
    // path.
    StreamingUtils::LoadBytes("none.bin", Sys::Delegate<void(std::optional<Bytes>)>([&](std::optional<Bytes> b) {
                                  texts.push_back(b ? std::optional<std::string>("bytes") : std::nullopt);
                                  throw std::runtime_error("callback bug");
                              }));
    // Both loads append to the same list, so the checks by index also require the callbacks to
    // arrive in the order of the requests.
    ASSERT_TRUE(RunUntil([&] { return texts.size() == 2; }));
    EXPECT_EQ(texts[0], "installed");
    EXPECT_EQ(texts[1], std::nullopt);
    EXPECT_EQ(Errors("StreamingUtils.LoadBytes() Callback Error : none.bin"), 1u);
}

TEST_P(WebLocalDataTest, DataFolderFilesAndPrefs) {
    const std::string data = (root / "data").string();
    EXPECT_EQ(ClientUtils::ClientDataPath(), data);
    EXPECT_EQ(ClientUtils::ClientDataPath(""), data);
    EXPECT_EQ(ClientUtils::ClientDataPath("a/b.txt"), data + "/a/b.txt");

    // Empty text is refused: no file appears and one error is logged. It is the single error that
    // the later total allows.
    ClientUtils::WriteTextFile("empty.txt", std::string());
    EXPECT_FALSE(ClientUtils::ExistFile("empty.txt"));
    EXPECT_EQ(Errors("File data is empty : " + data + "/empty.txt"), 1u);

    // The missing "saves" folder is created by the write. The logged size is 6 units for the
    // letters and the space plus 2 for the surrogate pair, so 8, although the file data is 11
    // bytes in UTF-8.
    ClientUtils::WriteTextFile("saves/s.txt", std::string("h\xC3\xA9llo \xF0\x9F\x98\x80"));
    EXPECT_TRUE(ClientUtils::ExistDirectory("saves"));
    EXPECT_EQ(harness->log.Count("[Write]" + data + "/saves/s.txt size : 8"), 1u);  // UTF-16 units
    EXPECT_EQ(ClientUtils::ReadTextFile("saves/s.txt"), "h\xC3\xA9llo \xF0\x9F\x98\x80");
    EXPECT_EQ(ClientUtils::ReadTextFile("saves/none.txt"), std::nullopt);

    ClientUtils::WriteFile("bin/x.bin", Bytes{1, 2, 3});
    EXPECT_EQ(ClientUtils::ReadFile("bin/x.bin"), (Bytes{1, 2, 3}));
    EXPECT_EQ(harness->log.Count("[Write]" + data + "/bin/x.bin size : 3"), 1u);

    std::vector<std::optional<Bytes>> loaded;
    std::vector<std::optional<std::string>> texts;
    ClientUtils::LoadBytes("bin/x.bin", Sys::Delegate<void(std::optional<Bytes>)>([&](auto b) { loaded.push_back(b); }));
    ClientUtils::LoadText("saves/s.txt", Sys::Delegate<void(std::optional<std::string>)>([&](auto t) { texts.push_back(t); }));
    ASSERT_TRUE(RunUntil([&] { return loaded.size() == 1 && texts.size() == 1; }));
    EXPECT_EQ(loaded[0], (Bytes{1, 2, 3}));
    EXPECT_EQ(texts[0], "h\xC3\xA9llo \xF0\x9F\x98\x80");

    ClientUtils::Delete("bin/x.bin");
    EXPECT_FALSE(ClientUtils::ExistFile("bin/x.bin"));
    EXPECT_EQ(harness->log.Count("[Delete]" + data + "/bin/x.bin"), 1u);
    // Two levels are created in one call, and deleting the outer one must also remove the folder
    // inside it.
    ClientUtils::CreateDirectory("d1/d2");
    EXPECT_TRUE(ClientUtils::ExistDirectory("d1/d2"));
    ClientUtils::DeleteDirectory("d1");
    EXPECT_FALSE(ClientUtils::ExistDirectory("d1"));
    EXPECT_EQ(Errors(""), 1u);  // only the empty-data line

    EXPECT_EQ(ClientUtils::ReadPrefs("missing"), std::nullopt);
    ClientUtils::WritePrefs("k", "v");
    EXPECT_EQ(ClientUtils::ReadPrefs("k"), "v");
}

INSTANTIATE_TEST_SUITE_P(Platforms, WebLocalDataTest,
                         ::testing::Values(Host::RuntimePlatform::Android, Host::RuntimePlatform::WindowsPlayer),
                         [](const auto& p) { return std::string(Host::RuntimePlatformName(p.param)); });

}  // namespace
