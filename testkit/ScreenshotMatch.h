#pragma once
// Compares what a running GameClient shows with a golden PNG.
//
// Coordinates: screenshots, Tap and the screen pixels of the log all count
// from the lower-left corner of the screen, x right and y up; a PNG file
// stores its rows top first, which this comparison takes care of.
//
// On a mismatch the actual picture and a diff picture (changed pixels red on
// a dimmed copy of the golden) are written beside the test's output, in
// $VELMO_TEST_OUTPUT (default: the working folder) as <golden>.actual.png and
// <golden>.diff.png. With VELMO_UPDATE_GOLDENS=1 the golden is rewritten
// from the actual picture and the comparison passes.

#include <filesystem>
#include <string>

#include "testkit/Export.h"
#include "testkit/GameClient.h"

namespace Tech::Velmo::TestKit {

struct ScreenshotMatch {
    bool matches = false;
    // What differs and where the pictures went; empty when matching.
    std::string message;
    explicit operator bool() const { return matches; }
};

// Every channel of every pixel may differ by up to `tolerance` (0..255).
VELMO_TESTKIT_API ScreenshotMatch MatchScreenshot(const GameClient& client, const std::filesystem::path& golden, int tolerance);

}  // namespace Tech::Velmo::TestKit

// In a GoogleTest test: EXPECT_SCREENSHOT_MATCHES(client, "golden.png", 2);
#define EXPECT_SCREENSHOT_MATCHES(client, golden, tolerance)                                          \
    do {                                                                                              \
        const auto velmo_match_ = ::Tech::Velmo::TestKit::MatchScreenshot((client), (golden), (tolerance)); \
        EXPECT_TRUE(velmo_match_.matches) << velmo_match_.message;                                    \
    } while (false)
