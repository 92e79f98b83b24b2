/*
 * Runs the RE file, preference and text-source classes on real temporary folders and checks the
 * results they hand back. The steps within a test build on each other, so their order matters.
 * Folder names carry the process id to keep parallel runs apart, and each folder is cleared first
 * in case an earlier run left it behind.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "boot/RE/IOUtils.h"
#include "boot/RE/PlayerPrefs.h"

namespace fs = std::filesystem;

TEST(BootForwardersTest, IOUtilsForwards) {
    const fs::path dir = fs::temp_directory_path() / ("velmo_re_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string file = RE::IOUtils::Paths({dir.string(), "a", "t.txt"});
    EXPECT_EQ(file, dir.string() + "/a/t.txt");
    // Neither the folder nor its subfolder "a" exists at this point, so the write has to create
    // both. The later steps need the file, hence the assert.
    ASSERT_TRUE(RE::IOUtils::WriteTextFile(file, "hi"));
    EXPECT_TRUE(RE::IOUtils::ExistFile(file));
    EXPECT_EQ(*RE::IOUtils::ReadTextFile(file), "hi");
    EXPECT_EQ(RE::IOUtils::FileSize(file), 2);
    EXPECT_TRUE(RE::IOUtils::CopyFile(file, file + ".2"));
    // The original and the copy ending in .2 make two files.
    EXPECT_EQ(RE::IOUtils::FindFiles((dir / "a").string()).size(), 2u);
    EXPECT_TRUE(RE::IOUtils::MoveFile(file + ".2", file + ".3"));
    // Only "a" is found; the folder that is searched does not count.
    EXPECT_EQ(RE::IOUtils::FindDirs(dir.string())->size(), 1u);
    EXPECT_GT(RE::IOUtils::FileModifyTime(file), 0);
    EXPECT_TRUE(RE::IOUtils::DeleteDir(dir.string()));
    EXPECT_FALSE(RE::IOUtils::ExistDir(dir.string()));
}

TEST(BootForwardersTest, PlayerPrefsForwardsWithDefaults) {
    const fs::path dir = fs::temp_directory_path() / ("velmo_re_prefs_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // The store is opened and closed through the host class; the RE class then works on that same
    // store.
    ASSERT_TRUE(Tech::Velmo::Host::PlayerPrefs::Init(dir.string()));
    // Reading a key that was never set gives zero or an empty string.
    EXPECT_EQ(RE::PlayerPrefs::GetInt("a"), 0);
    EXPECT_EQ(RE::PlayerPrefs::GetString("a"), "");
    EXPECT_EQ(RE::PlayerPrefs::GetFloat("a"), 0.0f);
    RE::PlayerPrefs::SetInt("a", 3);
    RE::PlayerPrefs::SetString("b", "x");
    RE::PlayerPrefs::SetFloat("c", 0.5f);
    RE::PlayerPrefs::Save();
    EXPECT_EQ(RE::PlayerPrefs::GetInt("a"), 3);
    EXPECT_EQ(RE::PlayerPrefs::GetString("b"), "x");
    // 0.5 has an exact binary form, so comparing for equality is fine.
    EXPECT_EQ(RE::PlayerPrefs::GetFloat("c"), 0.5f);
    EXPECT_TRUE(RE::PlayerPrefs::HasKey("a"));
    RE::PlayerPrefs::DeleteKey("a");
    EXPECT_FALSE(RE::PlayerPrefs::HasKey("a"));
    RE::PlayerPrefs::DeleteAll();
    EXPECT_FALSE(RE::PlayerPrefs::HasKey("b"));
    // The store is closed before its folder is deleted.
    Tech::Velmo::Host::PlayerPrefs::Close();
    fs::remove_all(dir);
}

#include "boot/RE/FileTextSource.h"

TEST(BootForwardersTest, FileTextSourceIsTheFrameworkOne) {
    const fs::path dir = fs::temp_directory_path() / ("velmo_re_src_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    RE::FileTextSource source(dir.string());
    // This line compiles only if the RE class is the framework class or derives publicly from it,
    // which is the main point of the test.
    Tech::Velmo::Persist::Source::FileTextSource& base = source;
    EXPECT_EQ(base.SavePath(), dir.string());
    EXPECT_FALSE(source.Key().has_value());
    EXPECT_FALSE(source.Has("a"));
    fs::remove_all(dir);
}
