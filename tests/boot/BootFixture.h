/*
 * Gives each test private folders and points the process-wide boot settings at them. BootFolders
 * sets the paths in BootEnvironment directly, while BootApp takes them back and lets the
 * Application made by StartApp supply the same folders. The settings, the FileManager and
 * PlatformUtil outlive a single test, so they are reset both before and after it. A BootApp test
 * has to call StartApp before Step.
 */
#pragma once
// A temporary install folder and writable folder for the boot module's
// pieces, with a fresh FileManager and platform configuration per test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "boot/BootEnvironment.h"
#include "boot/FileManager.h"
#include "boot/PlatformUtil.h"
#include "boot/platform/PushHelper.h"
#include "host/core/Application.h"
#include "host/core/Clock.h"
#include "host/core/EngineLog.h"
#include "velmo_stage/Core/VelmoEngine.h"

namespace velmo::test {

class BootFolders : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The process id separates test programs running at the same time, the counter separates
        // tests within one: the second test of process 4321 uses velmo_boot_4321_2.
        root = std::filesystem::temp_directory_path() /
               ("velmo_boot_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        install = root / "install";
        data = root / "data";
        std::filesystem::create_directories(install);
        std::filesystem::create_directories(data);
        BootEnvironment::SetStreamingAssetsPath(install.string());
        BootEnvironment::SetPersistentDataPath(data.string());
        BootEnvironment::SetPlayer(BootEnvironment::Player::Android);
        resetBoot();
    }
    void TearDown() override {
        // The FileManager goes first, while its folders and settings still exist.
        resetBoot();
        BootEnvironment::SetStreamingAssetsPath(std::nullopt);
        BootEnvironment::SetPersistentDataPath(std::nullopt);
        BootEnvironment::SetPlayer(std::nullopt);
        // With an error code remove_all does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static void resetBoot() {
        // There may be no instance yet, in which case nothing has to be destroyed.
        if (auto fm = FileManager::Instance()) fm->Destroy();
        PlatformUtil::Reset();
    }
    // Creates missing parent folders and replaces an existing file. The stream is a temporary, so
    // the file is closed when the statement ends and a client started next sees the full text.
    static void write(const std::filesystem::path& path, std::string_view text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that cannot be opened gives an empty string, not an error.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    std::filesystem::path root, install, data;
};

// BootFolders with a host application on those folders and a manual clock.
class BootApp : public BootFolders {
protected:
    void SetUp() override {
        BootFolders::SetUp();
        // The application supplies the folders and the platform here.
        BootEnvironment::SetStreamingAssetsPath(std::nullopt);
        BootEnvironment::SetPersistentDataPath(std::nullopt);
        BootEnvironment::SetPlayer(std::nullopt);
    }
    void TearDown() override {
        // Must come before the base version, which deletes the folders the application runs on.
        // Left to the destructor, it would happen after that.
        app.reset();
        BootFolders::TearDown();
    }
    void StartApp(Tech::Velmo::Host::RuntimePlatform platform = Tech::Velmo::Host::RuntimePlatform::Android) {
        resetBoot();
        Tech::Velmo::Host::ApplicationOptions options;
        options.Platform = platform;
        // The clock is shared with the fixture, so Step can move the application's time.
        options.Clock = clock;
        options.StreamingAssetsPath = install.string();
        options.PersistentDataPath = data.string();
        app = std::make_unique<Tech::Velmo::Host::Application>(options);
    }
    void Step(int frames = 1, double seconds = 1.0 / 30.0) {
        for (int i = 0; i < frames; ++i) {
            // Time moves before the frame runs, so the frame already sees the new time. With the
            // default step, 30 frames make about one second.
            clock->Advance(seconds);
            app->RunFrame();
        }
    }

    // Declared before `app` and so destroyed after it.
    Tech::Velmo::Host::ScopedEngineLogCapture engineLog;
    std::shared_ptr<Tech::Velmo::Host::ManualClock> clock = std::make_shared<Tech::Velmo::Host::ManualClock>();
    std::unique_ptr<Tech::Velmo::Host::Application> app;
};

}  // namespace velmo::test
