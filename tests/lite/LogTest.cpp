/*
 * Tests the Log facade and the helpers that turn a record into text. A call passes the level mask,
 * chosen by the caller's tags, before its arguments are formatted, and then reaches the installed
 * appenders. The facade is global, so the tests that use it hold a LogCapture, which resets it at
 * the end. The later tests call LoggerUtils, SimpleLogger and LogCaller directly and compare their
 * text, including chains of nested exceptions.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Logger/LogAssemblyNameGetter.h"
#include "velmo_lite/Logger/LoggerUtils.h"
#include "velmo_lite/Logger/SimpleLogger.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_lite/Sys/TypeNames.h"

using namespace Tech::Velmo::Logger;
using velmo::test::LogCapture;

// Counts how often a value is really formatted, which shows whether a dropped call did that work.
// The count is static and outlives a test, so its user resets it first.
struct CountedFormat {
    static inline int count = 0;
};
template <>
struct fmt::formatter<CountedFormat> : fmt::formatter<std::string_view> {
    auto format(const CountedFormat&, fmt::format_context& ctx) const {
        ++CountedFormat::count;
        return fmt::formatter<std::string_view>::format("counted", ctx);
    }
};

namespace {

// Returns the same tags whoever the caller is, so tag rules can be tested apart from source
// folders.
struct FixedTags : ILogTagsGetter {
    std::vector<std::string> tags;
    explicit FixedTags(std::vector<std::string> t) : tags(std::move(t)) {}
    std::optional<std::vector<std::string>> GetTags(std::string_view, std::string_view, int) override { return tags; }
};

struct Throwing : ILogAppender {
    void Record(VelmoLogType, std::string_view, std::string_view, const std::exception_ptr&) override {
        throw std::runtime_error("appender broke");
    }
};

TEST(LogFacade, DefaultMaskDropsDebugOnly) {
    LogCapture cap;
    Log::Debug("d");
    Log::Info("i");
    Log::Warn("w");
    Log::Error("e");
    ASSERT_EQ(cap.records.size(), 3u);
    EXPECT_EQ(cap.records[0].type, VelmoLogType::Info);
    EXPECT_EQ(cap.records[2].msg, "e");
}

TEST(LogFacade, ConfigTable) {
    struct Case {
        std::vector<std::string> tags;
        std::vector<std::pair<std::string, int>> config;
        VelmoLogType type;
        bool passes;
    };
    // The first tag that has an entry decides: A and B with A = 0 drops an Error although B would
    // let it pass, while X has no entry and leaves the choice to B. If no tag has one, the default
    // mask applies, which drops Debug. The empty tag sets that default.
    const std::vector<Case> cases = {
        {{}, {{"", LogConst::LOG_TYPE_ALL}}, VelmoLogType::Debug, true},
        {{"A"}, {{"A", LogConst::LOG_TYPE_NONE}}, VelmoLogType::Error, false},
        {{"A", "B"}, {{"A", 0}, {"B", 15}}, VelmoLogType::Error, false},
        {{"X", "B"}, {{"A", 0}, {"B", 15}}, VelmoLogType::Debug, true},
        {{"X"}, {{"A", 0}}, VelmoLogType::Debug, false},
    };
    for (const auto& c : cases) {
        LogConfig cfg;
        for (const auto& [tag, mask] : c.config) cfg.Add(tag, mask);
        EXPECT_EQ(cfg.Check(&c.tags, c.type), c.passes) << c.tags.size();
    }
}

TEST(LogFacade, FirstConfiguredTagDecidesThroughGetter) {
    LogCapture cap;
    Log::SetTagsGetter(std::make_shared<FixedTags>(std::vector<std::string>{"A", "B"}));
    Log::AddConfig("A", 0);
    Log::AddConfig("B", 15);
    Log::Error("dropped");
    EXPECT_TRUE(cap.records.empty());
    Log::SetTagsGetter(nullptr);  // keeps the previous getter
    Log::Error("still dropped");
    // If the null had removed the getter, this Error would have passed the default mask.
    EXPECT_TRUE(cap.records.empty());
}

TEST(LogFacade, ThrowingAppenderDoesNotStopOthers) {
    // The throwing appender comes first, so the capture appender gets its record only if the
    // exception is contained.
    LogCapture cap(std::make_shared<Throwing>());
    // The facade reports a failing appender on standard output, so that is captured as well.
    testing::internal::CaptureStdout();
    Log::Info("x");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(cap.records.size(), 1u);
    // The failure is reported as its message line, then the stack line (no blank line between).
    EXPECT_TRUE(out.starts_with("appender broke\n    ") || out == "appender broke\n\n") << out;
}

// Calls from framework code carry the framework module's name as their tag;
// calls from code in no registered module carry none and use the default mask.
TEST(LogFacade, ModuleTagFollowsTheCallersSourceFolder) {
    LogAssemblyNameGetter getter;
    EXPECT_FALSE(getter.GetTags("", "", -1));
    EXPECT_FALSE(getter.GetTags("TestBody", __FILE__, __LINE__));

    LogCapture cap;
    Log::AddConfig("VelmoLite", LogConst::LOG_TYPE_NONE);
    // SafeCall catches the exception and logs it, so the test goes on, and the record carries the
    // tag of the module that SafeCall belongs to.
    Tech::Velmo::Sys::SafeCall::ExectueAction(
        Tech::Velmo::Sys::Delegate<void()>([] { throw std::runtime_error("quiet"); }), "lite");
    EXPECT_TRUE(cap.records.empty());  // logged from SafeCall, inside the silenced module
    // Passes although the module is silenced, because this call comes from the test's own source
    // and uses the default mask.
    Log::Error("mine");
    EXPECT_EQ(cap.records.size(), 1u);

    // A second entry for the same tag replaces the first one.
    Log::AddConfig("VelmoLite", LogConst::LOG_TYPE_ALL);
    Tech::Velmo::Sys::SafeCall::ExectueAction(
        Tech::Velmo::Sys::Delegate<void()>([] { throw std::runtime_error("loud"); }), "lite");
    EXPECT_EQ(cap.Count("error=loud"), 1u);
}

TEST(LogFacade, SameAppenderTwiceGetsRecordTwice) {
    LogCapture cap;
    Log::AddAppender(nullptr);  // an absent entry is skipped
    // The capture appender is already installed, and adding it again is not filtered out.
    Log::AddAppender(cap.appender);
    Log::Info("twice");
    EXPECT_EQ(cap.records.size(), 2u);
}

TEST(LogFacade, LocationAndFormattedCalls) {
    LogCapture cap;
    // The log call has to stay on the very next line, or the expected number is wrong.
    const int line = __LINE__ + 1;
    Log::Info("port {0} of {1}", 80, "host");
    ASSERT_EQ(cap.records.size(), 1u);
    EXPECT_EQ(cap.records[0].msg, "port 80 of host");
    EXPECT_EQ(cap.records[0].location, "LogTest.cpp:" + std::to_string(line) + ":TestBody()");
}

TEST(LogFacade, FormattedDebugIsNotFormattedWhenDropped) {
    LogCapture cap;
    CountedFormat::count = 0;
    // Debug is dropped by the default mask before the argument is turned into text. The Info call
    // then formats it exactly once.
    Log::Debug("{0}", CountedFormat{});
    EXPECT_EQ(CountedFormat::count, 0);
    Log::Info("{0}", CountedFormat{});
    EXPECT_EQ(CountedFormat::count, 1);
    ASSERT_EQ(cap.records.size(), 1u);
    EXPECT_EQ(cap.records[0].msg, "counted");
}

TEST(LoggerUtils, FormatLogLayouts) {
    EXPECT_EQ(LoggerUtils::FormatLog(VelmoLogType::Info, "m", nullptr, false, "f.cpp:3:F()"), "m ... f.cpp:3:F()");
    // "\r\n" becomes "\n", and the location moves to a line of its own, indented by four spaces.
    EXPECT_EQ(LoggerUtils::FormatLog(VelmoLogType::Warn, "a\r\nb", nullptr, false, "L"), "a\nb\n    L");
    EXPECT_EQ(LoggerUtils::FormatLog(VelmoLogType::Info, "m", nullptr, false, ""), "m");
    const std::string err = LoggerUtils::FormatLog(VelmoLogType::Error, "m", nullptr, false, "L");
    // An Error has no location on its message line, and names from the logger's own namespace must
    // not show up in the text.
    EXPECT_EQ(err.find(" ... L"), std::string::npos);
    EXPECT_EQ(err.find("Tech.Velmo.Logger."), std::string::npos);
    // Both "/" and "\" separate folders, whatever the platform. Empty names and a negative line
    // are printed as they are, as the next check shows.
    EXPECT_EQ(LoggerUtils::ToLocation("Run", "/a/b\\c/File.cs", 12), "File.cs:12:Run()");
    EXPECT_EQ(LoggerUtils::ToLocation("", "", -1), ":-1:()");
    EXPECT_EQ(LoggerUtils::ToLogString(nullptr), "<null>");
}

TEST(LoggerUtils, ExceptionChainWalksNestedOnce) {
    std::exception_ptr ep;
    try {
        try {
            throw std::runtime_error("inner");
        } catch (...) {
            // Has to be called inside the handler: it stores the exception being handled, here
            // "inner", as the nested one of "outer".
            std::throw_with_nested(std::logic_error("outer\nsecond"));
        }
    } catch (...) {
        ep = std::current_exception();
    }
    std::string text;
    LoggerUtils::AppendException(text, ep, "\t");
    // The prefix goes in front of both lines of the outer message, not just the first. The inner
    // exception follows on its own line with its type name.
    EXPECT_NE(text.find("\n\touter\n\tsecond"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\tstd.runtime_error: inner"), std::string::npos) << text;
}

// Being its own std::nested_exception, an object of this type can be made to point at itself.
struct SelfNested : std::runtime_error, std::nested_exception {
    SelfNested() : std::runtime_error("loop") {}
};

TEST(LoggerUtils, ExceptionThatIsItsOwnInnerPrintsOnce) {
    std::exception_ptr ep = std::make_exception_ptr(SelfNested());
    SelfNested* self = nullptr;
    try {
        std::rethrow_exception(ep);
    } catch (SelfNested& e) {
        // The pointer stays valid after the handler because `ep` keeps the exception object alive.
        self = &e;
        SelfNested capture;  // made while `e` is in flight: its inner is `e` itself
        // Assigns only the nested part, so the "loop" message is untouched.
        static_cast<std::nested_exception&>(e) = capture;
    }
    // Makes sure that the cycle exists; without it the check below would prove nothing.
    ASSERT_EQ(self->nested_ptr(), ep);
    std::string text;
    LoggerUtils::AppendException(text, ep, "");
    // The exact text shows that the walk ends when it meets an exception it has already printed.
    EXPECT_EQ(text, "\n" + Tech::Velmo::Sys::TypeNames::FullName(typeid(SelfNested)) + ": loop");
    // An exception that holds a counted reference to itself would never be freed.
    static_cast<std::nested_exception&>(*self) = std::nested_exception();  // break the cycle
}

// The console appender: level word, time stamp, text and chain, one write per
// record, no location.
TEST(SimpleLoggerTest, LevelWordTimeStampAndText) {
    std::exception_ptr ex;
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        ex = std::current_exception();
    }
    struct Case {
        VelmoLogType type;
        const char* msg;
        std::exception_ptr ex;
        const char* expected;  // after the time stamp
    };
    const Case cases[] = {
        {VelmoLogType::Debug, "d", nullptr, "d\n"},
        {VelmoLogType::Info, "i", nullptr, "i\n"},
        {VelmoLogType::Warn, "a\r\nb", nullptr, "a\nb\n"},
        {VelmoLogType::Error, "e", ex, "e\nstd.runtime_error: boom\n"},
        {static_cast<VelmoLogType>(3), "u", nullptr, "u\n"},
    };
    // Matched to `cases` by index, so both arrays must keep the same order and length.
    const char* words[] = {"[DEBUG] ", "[INFO] ", "[WARN] ", "[ERROR] ", "[UNKNOWN] "};
    // The time changes from run to run, so the stamp is only checked for its shape and cut off.
    // What follows is compared exactly.
    const std::regex stamp(R"(^\d{6}\.\d{6}\.\d{3} - )");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        testing::internal::CaptureStdout();
        SimpleLogger().Record(c.type, c.msg, "F.cpp:1:Go()", c.ex);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(out.starts_with(words[i])) << out;
        // Needs to be a named string, since the match result below keeps iterators into it.
        const std::string rest = out.substr(std::string_view(words[i]).size());
        std::smatch m;
        ASSERT_TRUE(std::regex_search(rest, m, stamp)) << out;
        EXPECT_EQ(rest.substr(m.length()), c.expected) << out;
    }
}

TEST(LogCaller, MemberNames) {
    EXPECT_EQ((LogCaller{"void Tech::Velmo::Foo::Bar(int)", nullptr, 1}.MemberName()), "Bar");
    EXPECT_EQ((LogCaller{"Tech::Velmo::Foo::Foo()", nullptr, 1}.MemberName()), "Foo");
    // The spaces and "::" inside the template arguments must not be taken for the end of the
    // return type or of the namespace.
    EXPECT_EQ((LogCaller{"std::vector<int> ns::make<std::pair<int, int> >(int)", nullptr, 1}.MemberName()),
              "make<std::pair<int, int> >");
    // Clang's spelling of unnamed namespaces and of lambdas.
    EXPECT_EQ((LogCaller{"void (anonymous namespace)::Probe::Run(int)", nullptr, 1}.MemberName()), "Run");
    // A lambda is reported under the function that contains it, so TestBody appears and operator()
    // does not.
    EXPECT_EQ((LogCaller{"auto (anonymous namespace)::T_Test::TestBody()::(anonymous class)::operator()() const",
                         nullptr, 1}
                   .MemberName()),
              "TestBody");
    // A caller without a function name gives an empty name.
    EXPECT_EQ(LogCaller{}.MemberName(), "");
}

}  // namespace
