// Runs the built client on a temporary copy of the demo install folder.
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "tests/boot/BootFixture.h"
#include "tests/boot/ClientRun.h"

namespace fs = std::filesystem;

namespace {

using velmo::test::ClientRun;

class BootEndToEndTest : public velmo::test::BootFolders {
protected:
    // Each test gets its own copy of the demo folder, so it may delete or cut files in it without
    // touching the source or another test.
    void SetUp() override {
        BootFolders::SetUp();
        fs::remove_all(install);
        fs::copy(VELMO_DEMO_INSTALL, install, fs::copy_options::recursive);
        // Depends on `install`, so it can be set only after the base SetUp has run.
        bundles = install / "assetbundles/android/assets";
    }

    // The log is kept exactly as logged (--raw-log) unless `raw` is false.
    ClientRun boot(int frames = 600, bool raw = true) {
        std::string cmd = std::string("'") + VELMO_CLIENT_BIN + "' --install '" + install.string() + "' --data '" + data.string() +
                          "' --frames " + std::to_string(frames) + (raw ? " --raw-log" : "") + " 2>&1";
        return velmo::test::RunCommand(cmd);
    }

    // Fills the writable folder like a finished update of the given version. The files hold filler
    // text; what matters is that each of the five top-level entries exists, because the tests
    // check whether they are gone or still there. The version gets a trailing newline, which the
    // client has to accept.
    void makeCache(const std::string& version) {
        write(data / "version_config", version + "\n");
        write(data / "update_file_list", "list");
        write(data / "GDS/Hero.dat", "hero");
        write(data / "map/m1", "map");
        write(data / "assetbundles/android/assets/ui_extra", "not a bundle");
    }

    fs::path bundles;
};

}  // namespace

TEST_F(BootEndToEndTest, FreshInstallBootsToTheUpdateScreen) {
    auto run = boot();
    EXPECT_EQ(run.status, 0) << run.log;
    // Each line is looked up on its own, so this checks that all of them were logged, not in which
    // order.
    for (const char* line : {"================ Game Startup ================", "LoadMetadataForAOTAssembly:VelmoStage.dll. mode:SuperSet ret:OK",
                             "LoadAssembly Assembly-Update",
                             "UpdateView received 7 bundles (7 loaded): textkit, font, ui_common_init, ui_loading, ui_login, ui_waiting, update",
                             "DemoPlugin initialised", "Demo done."})
        EXPECT_TRUE(run.Has(line)) << line << "\n" << run.log;
    EXPECT_FALSE(run.Has("清理过期热更缓存")) << run.log;
    EXPECT_FALSE(run.Has("[ERROR]")) << run.log;
}

TEST_F(BootEndToEndTest, OutdatedCacheIsClearedFirst) {
    makeCache("0.9.9.9");
    auto run = boot();
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(run.Has("<color=cyan>[Startup]</color> 安装包版本 1.0.0 高于热更缓存版本 0.9.9.9，清理热更缓存后使用安装包资源。")) << run.log;
    EXPECT_TRUE(run.Has("<color=cyan>[FileManager]</color> 清理过期热更缓存")) << run.log;
    // These are all the top-level entries that makeCache wrote.
    for (const char* p : {"version_config", "update_file_list", "GDS", "map", "assetbundles"}) EXPECT_FALSE(fs::exists(data / p)) << p;
    // Clearing the cache does not end the boot: the same run goes on with the installed bundles.
    EXPECT_TRUE(run.Has("UpdateView received 7 bundles (7 loaded)")) << run.log;
}

TEST_F(BootEndToEndTest, LogWithoutATerminalHasTheMarkupRemoved) {
    makeCache("0.9.9.9");
    // With `raw` false the client chooses the log format itself. Its output is captured here, so
    // neither the colour tags nor the terminal escapes that could replace them may appear.
    auto run = boot(600, false);
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(run.Has("[Startup] 安装包版本 1.0.0 高于热更缓存版本 0.9.9.9")) << run.log;
    EXPECT_FALSE(run.Has("<color=")) << run.log;
    EXPECT_FALSE(run.Has("</color>")) << run.log;
    EXPECT_FALSE(run.Has("\x1b[")) << run.log;
}

TEST_F(BootEndToEndTest, NewerOrEqualCacheStays) {
    // 1.0.1 is newer than the installed 1.0.0. "1.0" lacks the third part and must still not count
    // as older. The last one has spaces around it and extra parts, and must be kept as well.
    for (const char* version : {"1.0.1", "1.0", " 1.0.0.0.7 "}) {
        makeCache(version);
        auto run = boot();
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_FALSE(run.Has("清理过期热更缓存")) << version << "\n" << run.log;
        // The version file alone would not prove much, so a data file of the cache is checked too.
        EXPECT_TRUE(fs::exists(data / "GDS/Hero.dat")) << version;
        EXPECT_TRUE(fs::exists(data / "version_config")) << version;
    }
}

TEST_F(BootEndToEndTest, MissingFontBundleLeavesAnEmptySlot) {
    fs::remove(bundles / "font");
    auto run = boot();
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(run.Has("<color=cyan>[Startup]</color> Cannot load bundle font from " + (bundles / "font").string())) << run.log;
    // The failed bundle keeps its place in the list: still 7 entries, 6 of them loaded, with the
    // second one empty, so the bundles after it do not move up.
    EXPECT_TRUE(run.Has("UpdateView received 7 bundles (6 loaded): textkit, <empty>, ui_common_init")) << run.log;
}

TEST_F(BootEndToEndTest, MissingUpdateBundleStopsTheBoot) {
    // Unlike the font, this bundle is required: without it the update screen is never reached.
    fs::remove(bundles / "update");
    auto run = boot(30);
    EXPECT_TRUE(run.Has("Cannot load bundle update from " + (bundles / "update").string())) << run.log;
    EXPECT_FALSE(run.Has("UpdateView received")) << run.log;
    // Scripts see the failed boot in the exit status.
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_TRUE(run.Has("velmo-client: the boot did not reach the update screen")) << run.log;
}

TEST_F(BootEndToEndTest, TruncatedInstalledModuleIsLoggedAndTheBootEndsWithAnError) {
    const fs::path module = install / "dlls/android/Assembly-Update.dll.bytes";
    const std::string whole = read(module);
    // substr returns the whole text when the cut lies beyond its end, so a smaller module would
    // turn the fixed cuts below into no cut at all.
    ASSERT_GT(whole.size(), 70000u);
    // The cuts range from little more than the start of the file to a single missing byte. Each
    // one is taken from `whole`, not from the file shortened in the round before.
    for (std::size_t cut : {std::size_t{1000}, std::size_t{20000}, std::size_t{70000}, whole.size() - 1}) {
        write(module, whole.substr(0, cut));
        auto run = boot(60);
        // Without the module the update screen has no component: a failed boot, not a signal (-1).
        EXPECT_EQ(run.status, 1) << cut << "\n" << run.log;
        EXPECT_TRUE(run.Has("The hot-update module did not load: Cannot load module Assembly-Update.dll: not an ELF shared object"))
            << cut << "\n" << run.log;
        EXPECT_TRUE(run.Has("velmo-client: the boot did not reach the update screen")) << cut << "\n" << run.log;
    }
}

TEST_F(BootEndToEndTest, DownloadedModuleWithoutAValidSignatureIsRefused) {
    // A tampered module in the writable location must not run; the installed one does.
    write(data / "dlls/android/Assembly-Update.dll.bytes", "\x7f" "ELF tampered module that must never be loaded ...................");
    auto run = boot();
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(run.Has("<color=cyan>[FileManager]</color> Refused downloaded module " + (data / "dlls/android/Assembly-Update.dll.bytes").string() +
                        ": no signature"))
        << run.log;
    EXPECT_TRUE(run.Has("UpdateView received 7 bundles")) << run.log;

    // Now a signature file exists, but it holds only filler. The module written above is still in
    // place and must be refused again, with the installed one used instead.
    write(data / "dlls/android/Assembly-Update.dll.bytes.sig", std::string(64, 'x'));
    run = boot();
    EXPECT_TRUE(run.Has("Refused downloaded module")) << run.log;
    EXPECT_TRUE(run.Has("UpdateView received 7 bundles")) << run.log;
}
