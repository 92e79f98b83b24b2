#include <gtest/gtest.h>

#include <stdexcept>

#include "host/core/EngineLog.h"
#include "velmo_stage/Logger/AndroidLogAppender.h"

using namespace Tech::Velmo;
using Host::EngineLogSeverity;
using Tech::Velmo::Logger::VelmoLogType;

namespace {

struct AppenderCase {
    VelmoLogType type;
    const char* expected;
    EngineLogSeverity severity;
};

TEST(AndroidLogAppender, LevelWordsAndSeverities) {
    // The shorter words INFO and WARN get a second space so that messages line up. Debug and Info
    // share one severity, so only the level word tells them apart.
    const AppenderCase cases[] = {
        {VelmoLogType::Debug, "[DEBUG] m ... F.cpp:3:Go()", EngineLogSeverity::Information},
        {VelmoLogType::Info, "[INFO]  m ... F.cpp:3:Go()", EngineLogSeverity::Information},
        {VelmoLogType::Warn, "[WARN]  m ... F.cpp:3:Go()", EngineLogSeverity::Warning},
        {VelmoLogType::Error, "[ERROR] m ... F.cpp:3:Go()", EngineLogSeverity::Error},
    };
    for (const auto& c : cases) {
        // A new capture for each round, so the check for exactly one entry is not upset by earlier
        // rounds.
        Host::ScopedEngineLogCapture cap;
        Stage::Logger::AndroidLogAppender().Record(c.type, "m", "F.cpp:3:Go()", nullptr);
        auto entries = cap->Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Text, c.expected);
        EXPECT_EQ(entries[0].Severity, c.severity);
    }
}

TEST(AndroidLogAppender, ErrorCarriesTheExceptionChainIndentedByATab) {
    Host::ScopedEngineLogCapture cap;
    std::exception_ptr ex;
    try {
        throw std::runtime_error("bad thing");
    } catch (...) {
        // The exception_ptr keeps the exception alive after the catch block has ended.
        ex = std::current_exception();
    }
    Stage::Logger::AndroidLogAppender().Record(VelmoLogType::Error, "failed", "F.cpp:9:Run()", ex);
    auto entries = cap->Entries();
    ASSERT_EQ(entries.size(), 1u);
    // rfind with position 0 is a prefix test, so text after the first exception line is allowed.
    // The type name is printed with a dot in place of the two colons.
    EXPECT_EQ(entries[0].Text.rfind("[ERROR] failed ... F.cpp:9:Run()\n\tstd.runtime_error: bad thing", 0),
              0u)
        << entries[0].Text;
    // Other levels do not print the chain, and the message keeps its line breaks.
    cap->Clear();
    Stage::Logger::AndroidLogAppender().Record(VelmoLogType::Warn, "a\r\nb", "L", ex);
    EXPECT_EQ(cap->Entries()[0].Text, "[WARN]  a\r\nb ... L");
}

TEST(AndroidLogAppender, UnknownLevel) {
    Host::ScopedEngineLogCapture cap;
    // 16 is none of the four levels tested above. The entry then holds just the number, without
    // message or location, and counts as an error.
    Stage::Logger::AndroidLogAppender().Record(static_cast<VelmoLogType>(16), "m", "L", nullptr);
    auto entries = cap->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Text, "Unknown log type : 16");
    EXPECT_EQ(entries[0].Severity, EngineLogSeverity::Error);
}

}  // namespace
