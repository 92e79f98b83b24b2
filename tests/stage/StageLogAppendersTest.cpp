/*
 * Pins the exact lines that three log appenders write to the host's engine log. Each test opens a
 * ScopedEngineLogCapture before it calls Record, then compares the captured entries in call order
 * by text and severity. Two appenders share one typed test because their output must be identical;
 * the one that adds colour markup has its own cases for words, locations and exceptions.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/core/EngineLog.h"
#include "velmo_stage/Logger/IOSLogAppender.h"
#include "velmo_stage/Logger/SimpleConsoleLogger.h"
#include "velmo_stage/Logger/StageLogAppender.h"

using Tech::Velmo::Host::EngineLogSeverity;
using Tech::Velmo::Host::ScopedEngineLogCapture;
using Tech::Velmo::Logger::VelmoLogType;
using namespace Tech::Velmo::Stage::Logger;

// Holds no state: it gives the typed suite its fixture, so a test body runs once per appender type
// with a fresh capture.
template <class T>
class PaddedAppenderTest : public ::testing::Test {};
using PaddedAppenders = ::testing::Types<IOSLogAppender, SimpleConsoleLogger>;
TYPED_TEST_SUITE(PaddedAppenderTest, PaddedAppenders);

TYPED_TEST(PaddedAppenderTest, PaddedWordAndMessageWithoutLocation) {
    ScopedEngineLogCapture capture;
    TypeParam appender;
    appender.Record(VelmoLogType::Debug, "d", "f.cpp:1:F()", nullptr);
    appender.Record(VelmoLogType::Info, "m", "f.cpp:1:F()", nullptr);
    appender.Record(VelmoLogType::Warn, "line1\r\nline2", {}, std::make_exception_ptr(std::runtime_error("ignored")));
    appender.Record(VelmoLogType::Error, "e", {}, std::make_exception_ptr(std::runtime_error("boom")));
    // 16 lies outside the handled types. The entry becomes an Error that names the number in place
    // of the message, so "u" is lost.
    appender.Record(static_cast<VelmoLogType>(16), "u", {}, nullptr);
    const auto entries = capture->Entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].Severity, EngineLogSeverity::Information);
    EXPECT_EQ(entries[0].Text, "[DEBUG] d");
    EXPECT_EQ(entries[1].Severity, EngineLogSeverity::Information);
    EXPECT_EQ(entries[1].Text, "[INFO]  m");
    EXPECT_EQ(entries[2].Severity, EngineLogSeverity::Warning);
    EXPECT_EQ(entries[2].Text, "[WARN]  line1\r\nline2");  // no normalising, no exception for Warn
    EXPECT_EQ(entries[3].Severity, EngineLogSeverity::Error);
    EXPECT_EQ(entries[3].Text, "[ERROR] e\n\tstd.runtime_error: boom");
    EXPECT_EQ(entries[4].Severity, EngineLogSeverity::Error);
    EXPECT_EQ(entries[4].Text, "Unknown log type : 16");
}

// Words are not padded here: one space follows the closing tag for "[INFO]" and "[DEBUG]" alike. A
// location that is passed goes after " ... ".
TEST(StageLogAppenderTest, MarkupWordsAndSeverities) {
    ScopedEngineLogCapture capture;
    StageLogAppender appender;
    appender.Record(VelmoLogType::Debug, "d", {}, nullptr);
    appender.Record(VelmoLogType::Info, "i", "f.cpp:2:G()", nullptr);
    appender.Record(VelmoLogType::Warn, "w", {}, nullptr);
    // An unhandled type keeps its message here and is written as Information, not as an error.
    appender.Record(static_cast<VelmoLogType>(0), "u", {}, nullptr);
    const auto entries = capture->Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].Text, "<color=lime>[DEBUG]</color> d");
    EXPECT_EQ(entries[0].Severity, EngineLogSeverity::Information);
    EXPECT_EQ(entries[1].Text, "<color=cyan>[INFO]</color> i ... f.cpp:2:G()");
    EXPECT_EQ(entries[2].Text, "<color=yellow>[WARN]</color> w");
    EXPECT_EQ(entries[2].Severity, EngineLogSeverity::Warning);
    EXPECT_EQ(entries[3].Text, "<color=white>[UNKNOWN]</color> u");
    EXPECT_EQ(entries[3].Severity, EngineLogSeverity::Information);
}

TEST(StageLogAppenderTest, ErrorWithLocationPrintsTheStackInstead) {
    ScopedEngineLogCapture capture;
    StageLogAppender appender;
    appender.Record(VelmoLogType::Error, "e", "f.cpp:2:G()", std::make_exception_ptr(std::runtime_error("boom")));
    const auto entries = capture->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Severity, EngineLogSeverity::Error);
    // rfind from position 0 can match only at the front, so a result of 0 means "starts with". The
    // stack text behind it is left open.
    EXPECT_EQ(entries[0].Text.rfind("<color=red>[ERROR]</color> e", 0), 0u);
    EXPECT_EQ(entries[0].Text.find("f.cpp:2:G()"), std::string::npos);
    EXPECT_NE(entries[0].Text.find("std.runtime_error: boom"), std::string::npos);
}
