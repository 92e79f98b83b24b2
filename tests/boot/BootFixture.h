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

namespace velmo::test {

class BootFolders : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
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
        resetBoot();
        BootEnvironment::SetStreamingAssetsPath(std::nullopt);
        BootEnvironment::SetPersistentDataPath(std::nullopt);
        BootEnvironment::SetPlayer(std::nullopt);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static void resetBoot() {
        if (auto fm = FileManager::Instance()) fm->Destroy();
        PlatformUtil::Reset();
    }
    static void write(const std::filesystem::path& path, std::string_view text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    std::filesystem::path root, install, data;
};

}  // namespace velmo::test
