// GameClient's session recording and replay (ClientOptions::RecordTo / ReplayFrom).
#include <fmt/format.h>

#include <fstream>
#include <stdexcept>

#include "host/core/Application.h"
#include "host/core/SessionFile.h"
#include "host/core/SessionTap.h"
#include "host/core/RuntimePlatform.h"
#include "testkit/GameClient.h"
#include "velmo_lite/Utils/TimeUtils.h"
#include "velmo_stage/Net/SessionNetHook.h"

namespace Tech::Velmo::TestKit {

namespace fs = std::filesystem;

// `tap` is set in both modes, `recording` only for a replay, so Replay and RecordedFrames test
// `recording` to tell the two modes apart.
struct GameClient::Recording {
    std::unique_ptr<Host::SessionTap> tap;
    std::shared_ptr<const Host::Session::Recording> recording;
};

namespace {
// Looks the tap up on each call instead of keeping a pointer, so a call with no tap installed gets
// ORIGIN_TIME.
std::int64_t tapTicks() {
    auto* tap = Host::SessionTap::Current();
    return tap ? tap->WallTicks() : Utils::TimeUtils::ORIGIN_TIME;
}
}  // namespace

// Replaces the caller's clock with the tap's wrapper, so the application must be built on the
// clock this leaves behind. It returns without touching anything when neither option is set.
// `recording_` is assigned last: after a throw it is still unset, and attachRecording and
// endRecording then do nothing.
void GameClient::startRecording(std::shared_ptr<Host::IClock>& clock) {
    if (options_.RecordTo.empty() && options_.ReplayFrom.empty()) return;
    if (!options_.RecordTo.empty() && !options_.ReplayFrom.empty())
        throw std::runtime_error("GameClient::Boot: RecordTo and ReplayFrom exclude each other");
    auto session = std::make_shared<Recording>();
    std::string error;
    if (!options_.RecordTo.empty()) {
        const std::string header = fmt::format(R"({{"program":"testkit","platform":"{}","frameSeconds":{}}})",
                                               Host::RuntimePlatformName(options_.Platform), options_.FrameSeconds);
        session->tap = Host::SessionTap::Record(options_.RecordTo.string(), header, false, error);
        if (!session->tap || !session->tap->RecordDataFolder(data_.string(), error))
            throw std::runtime_error("GameClient::Boot: RecordTo: " + error);
    } else {
        try {
            session->recording = std::make_shared<Host::Session::Recording>(Host::Session::ReadFile(options_.ReplayFrom.string()));
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("GameClient::Boot: ReplayFrom: ") + e.what());
        }
        // The data folder starts as the recorded one.
        for (const auto& f : session->recording->dataFiles) {
            // Normalising comes before the check: "a/../b.txt" becomes "b.txt" and is accepted,
            // while "a/../../b.txt" becomes "../b.txt" and is refused. The empty test must stay
            // before `*rel.begin()`, as an empty path has no first element.
            const fs::path rel = fs::path(f.path).lexically_normal();
            if (rel.is_absolute() || rel.empty() || *rel.begin() == "..")
                throw std::runtime_error("GameClient::Boot: ReplayFrom: data file " + f.path + " is outside the folder");
            std::error_code ec;
            fs::create_directories((data_ / rel).parent_path(), ec);
            std::ofstream(data_ / rel, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        }
        session->tap = Host::SessionTap::Replay(session->recording);
        if (!session->tap) throw std::runtime_error("GameClient::Boot: ReplayFrom: another session tap is installed");
    }
    session->tap->SetFolders(fs::absolute(options_.Install).lexically_normal().string(), fs::absolute(data_).lexically_normal().string());
    clock = session->tap->WrapClock(clock);
    Stage::SessionNetHook::Install();
    recording_ = std::move(session);
}

// Needs `app_`, so it can only run once the application exists, and after startRecording.
void GameClient::attachRecording() {
    if (!recording_) return;
    recording_->tap->Attach(*app_);
    Utils::TimeUtils::SetClock(&tapTicks);
}

// The net hook and the TimeUtils clock are taken out before the tap is destroyed. `recording_`
// itself is kept here, so RecordedFrames still answers afterwards.
void GameClient::endRecording() {
    if (!recording_) return;
    Stage::SessionNetHook::Uninstall();
    Utils::TimeUtils::SetClock(nullptr);
    recording_->tap.reset();
}

std::optional<std::string> GameClient::Replay(unsigned long long untilFrame) {
    if (!recording_ || !recording_->recording || !app_) throw std::runtime_error("GameClient::Replay: the client was not booted with ReplayFrom");
    // `untilFrame` is an absolute frame number, not a count, and is capped at the recording's end.
    // With 100 recorded frames, 0 and 250 both run to frame 100; Replay(40) followed by Replay(60)
    // runs 20 more frames.
    const unsigned long long last = untilFrame > 0 ? std::min(untilFrame, RecordedFrames()) : RecordedFrames();
    while (app_ && app_->FrameCount() < last) {
        app_->RunFrame();
        // Nothing runs between frames: Step does not either.
        if (const auto& d = recording_->tap->Divergence()) return d->ToString();
    }
    return std::nullopt;
}

unsigned long long GameClient::RecordedFrames() const {
    return recording_ && recording_->recording ? recording_->recording->lastFrame : 0;
}

}  // namespace Tech::Velmo::TestKit
