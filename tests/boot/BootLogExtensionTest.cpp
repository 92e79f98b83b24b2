/*
 * Checks which log calls reach the engine log and with what text. For LogExtension the marker
 * class an object derives from decides which levels pass, and the object's class name becomes the
 * coloured prefix. LogHelper is given the name as a string and needs no marker. The tests collect
 * the entries in a ScopedEngineLogCapture and compare severity and text in the order logged.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "boot/LogExtension.h"
#include "boot/LogHelper.h"
#include "host/core/EngineLog.h"

using Tech::Velmo::Host::EngineLogSeverity;
using Tech::Velmo::Host::ScopedEngineLogCapture;

namespace bootlog {
// The classes sit in a namespace, yet the expected prefix is only "[Quiet]": the namespace is left
// out.
class Quiet : public ILogNone {};
class ErrorsOnly : public ILogError {};
class Warner : public ILogWarn {};
class Talker : public ILog {};
}  // namespace bootlog

TEST(BootLogExtensionTest, MarkerChoosesTheLevels) {
    struct Case {
        // All markers convert to ILogNone, so one table can hold them. The name and level must
        // therefore come from the object's real type, not from the pointer's.
        const ILogNone* obj;
        const char* name;
        bool info, warn, error;
    };
    bootlog::Quiet quiet;
    bootlog::ErrorsOnly errorsOnly;
    bootlog::Warner warner;
    bootlog::Talker talker;
    const Case cases[] = {{&quiet, "Quiet", false, false, false},
                          {&errorsOnly, "ErrorsOnly", false, false, true},
                          {&warner, "Warner", false, true, true},
                          {&talker, "Talker", true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so entries of the case before are not counted.
        ScopedEngineLogCapture capture;
        LogExtension::Log(c.obj, "i");
        LogExtension::LogWarn(c.obj, "w");
        LogExtension::LogError(*c.obj, "e");
        const auto entries = capture->Entries();
        // Index of the next expected entry. For Warner the info call leaves nothing, so the
        // warning is entry 0, the error entry 1, and the final count must be 2; a level that
        // should have been silent would make the sizes differ.
        std::size_t k = 0;
        const std::string prefix = std::string("<color=cyan>[") + c.name + "]</color> ";
        if (c.info) {
            ASSERT_LT(k, entries.size());
            EXPECT_EQ(entries[k].Severity, EngineLogSeverity::Information);
            EXPECT_EQ(entries[k++].Text, prefix + "i");
        }
        if (c.warn) {
            ASSERT_LT(k, entries.size());
            EXPECT_EQ(entries[k].Severity, EngineLogSeverity::Warning);
            EXPECT_EQ(entries[k++].Text, prefix + "w");
        }
        if (c.error) {
            ASSERT_LT(k, entries.size());
            EXPECT_EQ(entries[k].Severity, EngineLogSeverity::Error);
            EXPECT_EQ(entries[k++].Text, prefix + "e");
        }
        EXPECT_EQ(entries.size(), k);
    }
    ScopedEngineLogCapture capture;
    // A null object is allowed and logs nothing.
    LogExtension::Log(static_cast<const ILogNone*>(nullptr), "x");
    EXPECT_TRUE(capture->Entries().empty());
}

TEST(BootLogExtensionTest, ExceptionSuffixCarriesTheFullText) {
    ScopedEngineLogCapture capture;
    bootlog::Warner warner;
    LogExtension::LogWarn(warner, "failed", std::make_exception_ptr(std::runtime_error("disk full")));
    ASSERT_EQ(capture->Entries().size(), 1u);
    // The exception's type name is written with a dot in place of "::", followed by its message.
    EXPECT_EQ(capture->Entries()[0].Text, "<color=cyan>[Warner]</color> failed **** std.runtime_error: disk full");
}

TEST(BootLogExtensionTest, LogHelperNamesTheRecord) {
    ScopedEngineLogCapture capture;
    LogHelper::Log("X", "m");
    // LogHelper adds only the message of the exception after a colon, without the type name that
    // LogExtension writes.
    LogHelper::LogWarn("X", "m", std::make_exception_ptr(std::runtime_error("why")));
    LogHelper::LogWarn("X", "m");
    const LogHelper helper("Y");
    helper.LogError("bad", std::make_exception_ptr(std::logic_error("because")));
    helper.Log("hi");
    const auto e = capture->Entries();
    // Stops here if the count is wrong, since the lines below index up to entry 4.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].Severity, EngineLogSeverity::Information);
    EXPECT_EQ(e[0].Text, "<color=cyan>[X]</color> m");
    EXPECT_EQ(e[1].Severity, EngineLogSeverity::Warning);
    EXPECT_EQ(e[1].Text, "<color=cyan>[X]</color> m: why");
    EXPECT_EQ(e[2].Text, "<color=cyan>[X]</color> m");
    EXPECT_EQ(e[3].Severity, EngineLogSeverity::Error);
    EXPECT_EQ(e[3].Text, "<color=cyan>[Y]</color> bad: because");
    EXPECT_EQ(e[4].Text, "<color=cyan>[Y]</color> hi");
}
