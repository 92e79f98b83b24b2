#include "apps/velmo-client/WindowRun.h"

#include <cstdio>
#include <cstdlib>

#include "boot/PlatformUtil.h"
#include "host/audio/AudioMixer.h"
#include "host/audio/SdlAudioOutput.h"
#include "host/audio/WavFileWriter.h"
#include "host/core/Application.h"
#include "host/desktop/DesktopWindow.h"

namespace VelmoClient {

using namespace Tech::Velmo;

DesktopRun::DesktopRun() : audioRate_(Host::AudioMixer::DefaultSampleRate) {}
DesktopRun::~DesktopRun() = default;

void DesktopRun::AddOptions(CLI::App& cli) {
    cli.add_flag("--window", window_, "show the screen in a desktop window (SDL2), with its input and sound");
    cli.add_option("--window-scale", scale_, "window pixels per screen pixel")
        ->check(CLI::Range(1, Host::Desktop::DesktopWindow::MaxScale))
        ->capture_default_str();
    cli.add_flag("--vsync", vsync_, "window presents wait for the display's refresh");
    mouseAsTouchOption_ = cli.add_flag("--mouse-as-touch,!--no-mouse-as-touch", mouseAsTouch_,
                                       "the window's left mouse button is a finger (default on android and ios)");
    cli.add_option("--game-name", gameName_, "the window's title (the channel follows it)")->capture_default_str();
    cli.add_option("--audio-out", audioOut_, "write the mixed sound to FILE.wav instead of the sound device");
    cli.add_option("--audio-rate", audioRate_, "sample rate of the mixed sound in Hz")
        ->check(CLI::Range(Host::AudioMixer::MinSampleRate, Host::AudioMixer::MaxSampleRate))
        ->capture_default_str();
}

bool DesktopRun::Check() const {
    if (!window_) return true;
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER")) return true;
    std::fprintf(stderr, "velmo-client: no display (set DISPLAY or use --screenshot)\n");
    return false;
}

bool DesktopRun::Start(Host::Application& app, Host::RuntimePlatform platform) {
    if (window_) {
        Host::Desktop::DesktopWindowOptions options;
        options.Title = gameName_;
        options.Scale = scale_;
        options.VSync = vsync_;
        // A phone's screen is touched: a mouse stands in for the finger unless told otherwise.
        const bool phone = platform == Host::RuntimePlatform::Android || platform == Host::RuntimePlatform::IPhonePlayer;
        options.MouseAsTouch = mouseAsTouchOption_->count() > 0 ? mouseAsTouch_ : phone;
        std::string error;
        desktop_ = Host::Desktop::DesktopWindow::Open(app, options, error);
        if (!desktop_) {
            std::fprintf(stderr, "velmo-client: %s\n", error.c_str());
            return false;
        }
        desktop_->Attach();
        std::fprintf(stderr, "velmo-client: window %dx%d opened (%s)\n", desktop_->Width(), desktop_->Height(),
                     options.MouseAsTouch ? "the mouse is a finger" : "mouse");
    }
    if (!audioOut_.empty() || window_) {
        mixer_ = std::make_unique<Host::AudioMixer>(audioRate_);
        std::string error;
        if (!audioOut_.empty()) {
            wav_ = Host::WavFileWriter::Create(audioOut_, audioRate_, error);
            if (!wav_) {
                std::fprintf(stderr, "velmo-client: --audio-out: %s\n", error.c_str());
                return false;
            }
        } else {
            device_ = Host::SdlAudioOutput::Open(audioRate_, error);
            if (!device_) std::fprintf(stderr, "velmo-client: warning: %s; sound is dropped\n", error.c_str());
        }
    }
    if (desktop_ || wav_ || device_) app.AddFrameEndHandler([this, &app] { frameEnd(app); });
    return true;
}

void DesktopRun::frameEnd(Host::Application& app) {
    if (desktop_ && !titled_) {
        // The boot has read the channel by the end of the first frame.
        titled_ = true;
        desktop_->SetTitle(gameName_ + " - " + PlatformUtil::GetChannel());
    }
    if (!mixer_) return;
    const double now = app.RealtimeSinceStartup();
    if (wav_) {
        mixer_->MixUntil(now, *wav_);
    } else if (device_) {
        // After a long frame the device is fed from now on, not with the past.
        const double behind = now - static_cast<double>(mixer_->Position()) / mixer_->SampleRate();
        if (behind > Host::SdlAudioOutput::MaxQueuedSeconds) mixer_->SkipTo(now - Host::SdlAudioOutput::LeadSeconds);
        mixer_->MixUntil(now, *device_);
    }
}

bool DesktopRun::Closed() const { return desktop_ && desktop_->Closed(); }

bool DesktopRun::Finish() {
    device_.reset();
    desktop_.reset();
    if (!wav_) return true;
    std::string error;
    const auto frames = wav_->FramesWritten();
    const bool ok = wav_->Finish(error);
    wav_.reset();
    if (!ok) {
        std::fprintf(stderr, "velmo-client: --audio-out: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "velmo-client: sound of %.2f s written to %s\n", static_cast<double>(frames) / audioRate_, audioOut_.c_str());
    return true;
}

}  // namespace VelmoClient
