/*
 * Checks the appenders that write log records to the console, to a file, or nowhere. Console
 * output is compared as the string that Render returns, so nothing needs to be printed. File
 * output goes to a temporary folder and is read back while the logger is still alive, which means
 * a record must have reached the file by the time Record returns. Creating a FileLogger empties
 * its file and later records are appended, so the order of construction and writing matters in
 * these tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "LogCapture.h"
#include "velmo_lite/Logger/ColorConsoleLogger.h"
#include "velmo_lite/Logger/EmptyLogger.h"
#include "velmo_lite/Logger/FileLogger.h"

namespace fs = std::filesystem;
using namespace Tech::Velmo::Logger;

namespace {
// The "\n" that ends the last record adds no empty element, so the size equals the number of lines
// written.
std::vector<std::string> linesOf(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Reads the raw bytes, which the checks for the final line end and for a byte order mark need.
std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Clears what an earlier run may have left and returns the path without creating the folder. Tests
// that need it to exist create it themselves.
fs::path tempDir(const char* name) {
    fs::path p = fs::temp_directory_path() / (std::string("velmo_logs_") + name + "_" + std::to_string(::getpid()));
    fs::remove_all(p);
    return p;
}
}  // namespace

TEST(ColorConsoleLoggerTest, RendersColouredLevelWordThenPlainText) {
    const ColorConsoleLogger plain;
    // By default neither time nor location is shown, so the location passed here does not appear.
    EXPECT_EQ(plain.Render(VelmoLogType::Debug, "m", "f.cpp:1:F()", nullptr), "\x1b[92m[DEBUG] \x1b[0mm\n");
    EXPECT_EQ(plain.Render(VelmoLogType::Info, "m", {}, nullptr), "\x1b[96m[INFO] \x1b[0mm\n");
    EXPECT_EQ(plain.Render(VelmoLogType::Warn, "m", {}, nullptr), "\x1b[93m[WARN] \x1b[0mm\n");
    // The value 3 is none of the four levels tested here. It gets a fallback word and no colour
    // codes.
    EXPECT_EQ(plain.Render(static_cast<VelmoLogType>(3), "m", {}, nullptr), "[UNKNOWN] m\n");
    const std::string err = plain.Render(VelmoLogType::Error, "m", {}, std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_EQ(err.rfind("\x1b[91m[ERROR] \x1b[0mm\n", 0), 0u);
    EXPECT_NE(err.find("runtime_error: boom"), std::string::npos);

    // The first flag adds the time stamp, the second the location. The timed logger below
    // therefore drops the "x" passed as location.
    const ColorConsoleLogger located(false, true);
    EXPECT_EQ(located.Render(VelmoLogType::Info, "m", "f.cpp:1:F()", nullptr), "\x1b[96m[INFO] \x1b[0mm ... f.cpp:1:F()\n");
    const ColorConsoleLogger timed(true, false);
    EXPECT_TRUE(std::regex_match(timed.Render(VelmoLogType::Info, "m", "x", nullptr),
                                 std::regex("\x1b\\[96m\\[INFO\\] \x1b\\[0m\\d{6}\\.\\d{6}\\.\\d{3} - m\n")));
}

TEST(FileLoggerTest, AppendsOneLinePerRecord) {
    const fs::path dir = tempDir("file");
    const std::string file = (dir / "sub" / "game.log").string();
    FileLogger logger(file);
    ASSERT_TRUE(fs::exists(file));  // created empty, folder included
    EXPECT_EQ(fs::file_size(file), 0u);
    logger.Record(VelmoLogType::Info, "first", "a.cpp:3:Run()", nullptr);
    logger.Record(VelmoLogType::Warn, "second", {}, nullptr);
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[INFO\] \d{6}\.\d{6}\.\d{3} - first \.\.\. a\.cpp:3:Run\(\))")));
    // With an empty location the " ... " separator is left out too.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[WARN\] \d{6}\.\d{6}\.\d{3} - second)")));
    const std::string bytes = slurp(file);
    EXPECT_EQ(bytes.back(), '\n');
    // These three bytes are the UTF-8 byte order mark, which must not start the file.
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");

    // A new logger on the same file starts it empty, with or without overwrite.
    FileLogger again(file, false);
    EXPECT_EQ(fs::file_size(file), 0u);
    fs::remove_all(dir);
}

TEST(FileLoggerTest, DefaultNameAndOpenFailure) {
    // An empty name stands for output.log in the current folder, which is why that file is removed
    // at the end of the test.
    EXPECT_EQ(FileLogger("").Filename(), "output.log");
    velmo::test::LogCapture capture;  // keeps the expected write error off the console
    const fs::path dir = tempDir("fail");
    fs::create_directories(dir / "taken");
    // The constructor must get through without throwing here; the error only surfaces in Record.
    FileLogger logger((dir / "taken").string());  // a folder: every record fails to open
    EXPECT_THROW(logger.Record(VelmoLogType::Info, "x", {}, nullptr), std::system_error);
    fs::remove_all(dir);
    std::error_code ec;
    // The form with an error code does not throw when there is no such file.
    fs::remove("output.log", ec);
}

TEST(FileLoggerTest, BareNameStartsEmptyWithAndWithoutOverwrite) {
    const fs::path dir = tempDir("bare");
    fs::create_directories(dir);
    const fs::path before = fs::current_path();
    // Bare names are resolved against the current folder, a setting of the whole process. It is
    // set back before the temporary folder is deleted.
    fs::current_path(dir);
    struct Case {
        const char* name;
        bool overwrite;
    };
    for (const Case c : {Case{"output.log", true}, Case{"output.log", false}, Case{"game.log", true},
                         Case{"game.log", false}}) {
        // The unnamed stream is closed at the end of this statement, so the old content is in the
        // file before the logger opens it.
        std::ofstream(c.name) << "old content\n";
        // The comparison goes through std::string to compare characters, not pointers. Passing ""
        // must lead to the same output.log that was just filled.
        FileLogger logger(c.name == std::string("output.log") ? "" : c.name, c.overwrite);
        ASSERT_TRUE(fs::exists(dir / c.name)) << c.name << " overwrite=" << c.overwrite;
        EXPECT_EQ(fs::file_size(dir / c.name), 0u) << c.name << " overwrite=" << c.overwrite;
        logger.Record(VelmoLogType::Info, "fresh", {}, nullptr);
        EXPECT_EQ(linesOf((dir / c.name).string()).size(), 1u);
    }
    fs::current_path(before);
    fs::remove_all(dir);
}

TEST(FileLoggerThreadTest, ConcurrentRecordsStayWholeLines) {
    const fs::path dir = tempDir("threads");
    const std::string file = (dir / "t.log").string();
    auto logger = std::make_shared<FileLogger>(file);
    constexpr int Threads = 8;
    constexpr int PerThread = 200;
    const std::string payload(300, 'x');  // long lines make torn writes visible
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
                logger->Record(VelmoLogType::Info, "t" + std::to_string(t) + "#" + std::to_string(i) + " " + payload,
                               {}, nullptr);
        });
    }
    for (auto& th : threads) th.join();
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Threads * PerThread));
    // The whole line must fit, with exactly 300 "x", so a record cut short or mixed with another
    // one fails.
    const std::regex shape(R"(\[INFO\] \d{6}\.\d{6}\.\d{3} - t(\d+)#(\d+) x{300})");
    std::set<std::string> seen;
    for (const auto& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, shape)) << l.substr(0, 80);
        seen.insert(m[1].str() + "#" + m[2].str());
    }
    // 8 * 200 = 1600 lines with 1600 different pairs of thread and index mean that no record was
    // lost or written twice.
    EXPECT_EQ(seen.size(), lines.size());
    fs::remove_all(dir);
}

TEST(FileLoggerTest, ThroughTheFacade) {
    const fs::path dir = tempDir("facade");
    const std::string file = (dir / "f.log").string();
    // The file logger is installed first and the capture appender after it, so both get the
    // records.
    velmo::test::LogCapture capture(std::make_shared<FileLogger>(file));
    Log::Info("hello {0}", 5);
    Log::Error("bad", std::make_exception_ptr(std::logic_error("why")));
    const std::string text = slurp(file);
    EXPECT_NE(text.find("[INFO] "), std::string::npos);
    EXPECT_NE(text.find(" - hello 5 ... LogAppendersTest.cpp:"), std::string::npos);
    EXPECT_NE(text.find("logic_error: why"), std::string::npos);
    fs::remove_all(dir);
}

TEST(EmptyLoggerTest, DropsEverything) {
    EmptyLogger logger;
    logger.Record(VelmoLogType::Error, "x", "y", nullptr);  // nothing to observe, nothing may throw
}
