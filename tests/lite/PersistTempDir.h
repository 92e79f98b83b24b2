/*
 * Builds a folder path from the process id and the running test's names, so parallel test
 * processes do not collide, and adds small helpers to read and write raw files.
 */
#pragma once
// A fresh folder per test, removed afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmo::test {

class PersistTempDir {
public:
    PersistTempDir() {
        // Null when no test is running, so an object of this class must be created inside a test
        // or its fixture.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() / ("velmo_persist_" + std::to_string(::getpid()) +
                                                          "_" + info->test_suite_name() + "_" + info->name());
        // Clears what an earlier process with the same id may have left.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~PersistTempDir() {
        // The overload with an error code does not throw on a failed removal, which would end the
        // process from a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // A file that cannot be opened gives an empty vector, just like an empty file.
    static std::vector<std::uint8_t> Read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
        // Lets tests write into subfolders that do not exist yet.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    static void Write(const std::filesystem::path& p, std::string_view text) {
        Write(p, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

private:
    std::filesystem::path path_;
};

}  // namespace velmo::test
