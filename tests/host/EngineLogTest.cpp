#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/EngineLog.h"

using namespace Tech::Velmo::Host;

namespace {

// One input with its ANSI and plain results; the raw result needs no column because it equals the
// input.
struct MarkupCase {
    const char* text;
    const char* ansi;
    const char* plain;
};

TEST(EngineLogMarkupTest, RendersColoursOnTerminalsAndRemovesThemElsewhere) {
    const std::vector<MarkupCase> cases = {
        {"<color=cyan>[Startup]</color> ready", "\x1b[96m[Startup]\x1b[39m ready", "[Startup] ready"},
        {"<color=red>[ERROR]</color> <color=lime>x</color>", "\x1b[91m[ERROR]\x1b[39m \x1b[92mx\x1b[39m",
         "[ERROR] x"},
        // Nested colours return to the outer one; bold and italic have their own resets.
        {"<color=yellow>a<color=#FF8000>b</color>c</color>", "\x1b[93ma\x1b[38;2;255;128;0mb\x1b[93mc\x1b[39m", "abc"},
        {"<b>bold</b> <i>it</i>", "\x1b[1mbold\x1b[22m \x1b[3mit\x1b[23m", "bold it"},
        {"<size=20>big</size>", "big", "big"},
        {"<color=#0f0>short hex</color>", "\x1b[38;2;0;255;0mshort hex\x1b[39m", "short hex"},
        // A tag left open is reset at the end of the line.
        {"<color=white>open", "\x1b[97mopen\x1b[0m", "open"},
        // Text that only looks like markup stays as logged.
        {"bundles: textkit, <empty>, ui", "bundles: textkit, <empty>, ui", "bundles: textkit, <empty>, ui"},
        {"a < b > c <color=nope>x</colour>", "a < b > c <color=nope>x</colour>", "a < b > c <color=nope>x</colour>"},
        {"<color=#12345>bad hex</color>", "<color=#12345>bad hex", "<color=#12345>bad hex"},
        {"unclosed <color=red", "unclosed <color=red", "unclosed <color=red"},
        {"", "", ""},
    };
    // Closing tags are judged on their own: the bad hex case keeps its opening tag as text but
    // loses </color>, while the unknown </colour> stays.
    for (const auto& c : cases) {
        EXPECT_EQ(StderrEngineLogSink::Render(c.text, EngineLogMarkup::Ansi), c.ansi) << c.text;
        EXPECT_EQ(StderrEngineLogSink::Render(c.text, EngineLogMarkup::Plain), c.plain) << c.text;
        EXPECT_EQ(StderrEngineLogSink::Render(c.text, EngineLogMarkup::Raw), c.text) << c.text;
    }
}

TEST(EngineLogMarkupTest, AutoHonoursNoColour) {
    ::setenv("NO_COLOR", "1", 1);
    // Just the default mode consults NO_COLOR; an explicit mode wins. EXPECT lets the test reach
    // the unsetenv below even after a failure, so the variable does not leak into later tests.
    EXPECT_EQ(StderrEngineLogSink().Markup(), EngineLogMarkup::Plain);
    EXPECT_EQ(StderrEngineLogSink(EngineLogMarkup::Raw).Markup(), EngineLogMarkup::Raw);
    EXPECT_EQ(StderrEngineLogSink(EngineLogMarkup::Ansi).Markup(), EngineLogMarkup::Ansi);
    ::unsetenv("NO_COLOR");
}

}  // namespace
