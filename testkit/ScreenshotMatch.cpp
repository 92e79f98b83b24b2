/*
 * Captures the client's screen and either stores it as the golden or compares the two pixel by
 * pixel. In update mode the function returns before the golden is read. Otherwise it goes through
 * three checks in order, a readable golden, equal sizes and then the pixels, and the first that
 * fails writes the actual picture and ends with a message. A diff picture is written only when the
 * pixels were compared.
 */
#include "testkit/ScreenshotMatch.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/render/ImageConversion.h"
#include "host/render/Texture2D.h"

namespace fs = std::filesystem;

namespace Tech::Velmo::TestKit {

namespace {

bool writePicture(const Host::Texture2D& picture, const fs::path& file, std::string& error) {
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    return Host::ImageConversion::WritePNG(file.string(), Host::ImageConversion::EncodeToPNG(picture), &error);
}

// An empty variable counts as unset.
fs::path outputFolder() {
    const char* out = std::getenv("VELMO_TEST_OUTPUT");
    return out && *out ? fs::path(out) : fs::current_path();
}

}  // namespace

ScreenshotMatch MatchScreenshot(const GameClient& client, const fs::path& golden, int tolerance) {
    ScreenshotMatch result;
    auto actual = client.CaptureScreen();
    if (!actual) {
        result.message = "no screenshot: the client is not running";
        return result;
    }
    std::string error;
    const char* update = std::getenv("VELMO_UPDATE_GOLDENS");
    // Only the exact value "1" rewrites the golden; any other value compares as usual.
    if (update && std::string(update) == "1") {
        result.matches = writePicture(*actual, golden, error);
        if (!result.matches) result.message = "cannot write the golden " + golden.string() + ": " + error;
        return result;
    }
    // Only the file name survives: "shots/menu.png" gives "menu.actual.png", so goldens in
    // different folders need different names to keep their output apart.
    const fs::path stem = outputFolder() / golden.stem();
    const fs::path actualFile = stem.string() + ".actual.png";
    const fs::path diffFile = stem.string() + ".diff.png";
    std::ifstream in(golden, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Host::Texture2D expected(1, 1);
    // A golden that cannot be opened leaves `bytes` empty, so a missing file and an empty one end
    // up here alike.
    if (bytes.empty() || !Host::ImageConversion::LoadImage(expected, bytes, &error)) {
        writePicture(*actual, actualFile, error);
        result.message = "cannot read the golden " + golden.string() + " (VELMO_UPDATE_GOLDENS=1 writes it); actual: " +
                         actualFile.string();
        return result;
    }
    if (expected.Width() != actual->Width() || expected.Height() != actual->Height()) {
        writePicture(*actual, actualFile, error);
        result.message = "the golden is " + std::to_string(expected.Width()) + "x" + std::to_string(expected.Height()) +
                         ", the screen " + std::to_string(actual->Width()) + "x" + std::to_string(actual->Height()) +
                         "; actual: " + actualFile.string();
        return result;
    }
    Host::Texture2D diff(actual->Width(), actual->Height());
    long differing = 0;
    int worst = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < actual->Height(); ++y)
        for (int x = 0; x < actual->Width(); ++x) {
            const auto a = actual->GetPixel(x, y), e = expected.GetPixel(x, y);
            // The distance is the largest channel difference, not a sum: (10, 20, 30, 255) against
            // (12, 20, 33, 255) gives 3, which passes at tolerance 3 and differs at tolerance 2.
            const int d = std::max({std::abs(a.r - e.r), std::abs(a.g - e.g), std::abs(a.b - e.b), std::abs(a.a - e.a)});
            worst = std::max(worst, d);
            if (d > tolerance) {
                // Rows are walked from y = 0, so the first hit is the leftmost differing pixel of
                // the lowest differing row.
                if (differing++ == 0) firstX = x, firstY = y;
                diff.SetPixel(x, y, {255, 0, 0, 255});
            } else {
                // Alpha is forced to 255 so that the diff stays visible where the golden is
                // transparent.
                diff.SetPixel(x, y, {static_cast<std::uint8_t>(e.r / 3), static_cast<std::uint8_t>(e.g / 3),
                                     static_cast<std::uint8_t>(e.b / 3), 255});
            }
        }
    if (differing == 0) {
        result.matches = true;
        return result;
    }
    writePicture(*actual, actualFile, error);
    writePicture(diff, diffFile, error);
    result.message = std::to_string(differing) + " pixels differ from " + golden.string() + " by more than " +
                     std::to_string(tolerance) + " (at most " + std::to_string(worst) + ", first at (" +
                     std::to_string(firstX) + ", " + std::to_string(firstY) + ") from the lower left); actual: " +
                     actualFile.string() + ", diff: " + diffFile.string();
    return result;
}

}  // namespace Tech::Velmo::TestKit
