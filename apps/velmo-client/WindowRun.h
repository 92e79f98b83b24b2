#pragma once
// The client on a desktop: --window shows the screen in a window that takes
// the mouse, touches and keys, with sound through the desktop's sound device;
// --audio-out FILE.wav writes the sound to a file instead (headless too, and
// the same bytes every run under --fixed-step).
//
//   --window                 open a desktop window (SDL2)
//   --window-scale N         window pixels per screen pixel (1-8)
//   --vsync                  presents wait for the display's refresh
//   --mouse-as-touch / --no-mouse-as-touch
//                            the left mouse button is a finger (default on android and ios)
//   --game-name NAME         the window's title, with the channel once the boot has read it
//   --audio-out FILE.wav     the mixed sound as a 16-bit stereo WAV file
//   --audio-rate HZ          the mix's sample rate (44100)

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "host/core/RuntimePlatform.h"

namespace Tech::Velmo::Host {
class Application;
class AudioMixer;
class IAudioSink;
class WavFileWriter;
namespace Desktop {
class DesktopWindow;
}
}  // namespace Tech::Velmo::Host

namespace VelmoClient {

class DesktopRun {
public:
    DesktopRun();
    ~DesktopRun();

    void AddOptions(CLI::App& cli);
    // After parsing: false (with a message on standard error) when a window
    // is asked for without a display.
    bool Check() const;
    // Once the application exists, before the boot: opens the window and the
    // sound and hooks them to the frames. False (with a message) when the
    // window cannot be opened.
    bool Start(Tech::Velmo::Host::Application& app, Tech::Velmo::Host::RuntimePlatform platform);
    // The window was closed: the run ended as when signalled.
    bool Closed() const;
    // After the run: the WAV file is completed. False (with a message) when it cannot be.
    bool Finish();

private:
    void frameEnd(Tech::Velmo::Host::Application& app);

    bool window_ = false;
    int scale_ = 1;
    bool vsync_ = false;
    CLI::Option* mouseAsTouchOption_ = nullptr;
    bool mouseAsTouch_ = false;
    std::string gameName_ = "Velmo";
    std::string audioOut_;
    int audioRate_ = 0;
    bool titled_ = false;

    std::unique_ptr<Tech::Velmo::Host::Desktop::DesktopWindow> desktop_;
    std::unique_ptr<Tech::Velmo::Host::AudioMixer> mixer_;
    std::unique_ptr<Tech::Velmo::Host::WavFileWriter> wav_;
    std::unique_ptr<Tech::Velmo::Host::IAudioSink> device_;
};

}  // namespace VelmoClient
