/*
 * Saves PNG pictures of the screen at the end of chosen frames. The files and frame numbers are
 * two lists paired by position, so Check has to pass before Install uses them. Install hooks a
 * handler into the end of the frame, and Report turns the outcome kept in taken_ and failed_ into
 * messages and a result.
 */
#include "apps/velmo-client/Screenshots.h"

#include <cstdio>

#include "apps/velmo-client/OutputFile.h"
#include "host/core/Application.h"
#include "host/render/ImageConversion.h"
#include "host/render/SoftwareRenderer.h"

namespace VelmoClient {

void Screenshots::AddOptions(CLI::App& cli) {
    cli.add_option("--screenshot", files_, "write a PNG of the screen to FILE (with --at-frame; repeatable)");
    cli.add_option("--at-frame", frames_, "the frame at whose end the matching --screenshot is taken")
        ->check(CLI::PositiveNumber);
}

bool Screenshots::Check() const {
    if (files_.size() == frames_.size()) return true;
    std::fprintf(stderr, "velmo-client: every --screenshot needs its --at-frame (%zu screenshots, %zu frames)\n", files_.size(),
                 frames_.size());
    return false;
}

bool Screenshots::write(const std::string& file, std::string& error) {
    using namespace Tech::Velmo::Host;
    const auto png = ImageConversion::EncodeToPNG(*SoftwareRenderer::RenderScreen());
    if (png.empty()) {
        error = "PNG encoding failed";
        return false;
    }
    return OutputFile::Write(file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), error);
}

void Screenshots::Install(Tech::Velmo::Host::Application& app) {
    taken_.assign(files_.size(), false);
    if (files_.empty()) return;
    // The handler keeps this and a reference to app, so both must live as long as frames are run.
    app.AddFrameEndHandler([this, &app] {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (taken_[i] || frames_[i] != app.FrameCount()) continue;
            // Marked before the write, so a failed picture is not tried again and Report does not
            // also call it not taken; failed_ carries the failure instead.
            taken_[i] = true;
            std::string error;
            if (write(files_[i], error)) {
                std::fprintf(stderr, "velmo-client: screenshot of frame %llu written to %s\n", app.FrameCount(), files_[i].c_str());
            } else {
                failed_ = true;
                std::fprintf(stderr, "velmo-client: screenshot %s failed: %s\n", files_[i].c_str(), error.c_str());
            }
        }
    });
}

bool Screenshots::Report() const {
    bool ok = !failed_;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        // The size test covers a Report without an Install before it, when taken_ is still empty.
        if (i < taken_.size() && taken_[i]) continue;
        ok = false;
        std::fprintf(stderr, "velmo-client: screenshot %s was not taken: the run ended before frame %llu\n", files_[i].c_str(),
                     frames_[i]);
    }
    return ok;
}

}  // namespace VelmoClient
