/*
 * Tells the boot code where its files live and which player it runs on. Each query looks first at
 * a process-wide set of overrides and then asks the host application. The setters change that set,
 * so a new value counts from the next query, and passing an empty optional brings the host's
 * answer back.
 */
#include "boot/BootEnvironment.h"

#include "host/core/Application.h"

using Tech::Velmo::Host::Application;
using Tech::Velmo::Host::RuntimePlatform;

namespace {
struct Overrides {
    std::optional<std::string> streaming, persistent;
    std::optional<BootEnvironment::Player> player;
};
Overrides& overrides() {
    static Overrides o;
    return o;
}
}  // namespace

std::string BootEnvironment::StreamingAssetsPath() {
    if (overrides().streaming) return *overrides().streaming;
    auto* app = Application::Current();
    // With no application running the path is empty, so callers can ask early.
    return app ? app->StreamingAssetsPath() : std::string();
}

std::string BootEnvironment::PersistentDataPath() {
    if (overrides().persistent) return *overrides().persistent;
    auto* app = Application::Current();
    return app ? app->PersistentDataPath() : std::string();
}

BootEnvironment::Player BootEnvironment::CurrentPlayer() {
    if (overrides().player) return *overrides().player;
    switch (Application::StartupPlatform()) {
        case RuntimePlatform::Android: return Player::Android;
        case RuntimePlatform::IPhonePlayer: return Player::IPhone;
        case RuntimePlatform::WebGLPlayer: return Player::WebGL;
        default: return Player::Other;
    }
}

const char* BootEnvironment::PlatformName() {
    switch (CurrentPlayer()) {
        case Player::IPhone: return PlatformIOS;
        case Player::WebGL: return PlatformWebGL;
        // Player::Other also ends here, so a desktop run uses the Android name.
        default: return PlatformAndroid;
    }
}

void BootEnvironment::SetStreamingAssetsPath(std::optional<std::string> path) { overrides().streaming = std::move(path); }
void BootEnvironment::SetPersistentDataPath(std::optional<std::string> path) { overrides().persistent = std::move(path); }
void BootEnvironment::SetPlayer(std::optional<Player> player) { overrides().player = player; }
