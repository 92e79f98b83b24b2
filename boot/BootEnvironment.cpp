#include "boot/BootEnvironment.h"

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

std::string BootEnvironment::StreamingAssetsPath() { return overrides().streaming.value_or(""); }
std::string BootEnvironment::PersistentDataPath() { return overrides().persistent.value_or(""); }
BootEnvironment::Player BootEnvironment::CurrentPlayer() { return overrides().player.value_or(Player::Android); }

void BootEnvironment::SetStreamingAssetsPath(std::optional<std::string> path) { overrides().streaming = std::move(path); }
void BootEnvironment::SetPersistentDataPath(std::optional<std::string> path) { overrides().persistent = std::move(path); }
void BootEnvironment::SetPlayer(std::optional<Player> player) { overrides().player = player; }
