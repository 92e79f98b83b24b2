/*
 * Turns the record and replay options into a session tap around the run, and takes it down again
 * afterwards. The order is AddOptions, Prepare, WrapClock, Attach, the run, then Finish. Prepare
 * creates tap_ and the later calls depend on it: without a tap, WrapClock and Attach change
 * nothing and Finish returns -1. For a replay, Prepare also overwrites the caller's run options,
 * and RunReplay drives the frames up to the recorded end or the first divergence. Temporary paths
 * noted by Prepare are removed by Finish.
 */
#include "apps/velmo-client/Recording.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "velmo_lite/Utils/DataUtils.h"
#include "velmo_lite/Utils/TimeUtils.h"
#include "velmo_stage/Net/SessionNetHook.h"

namespace VelmoClient {

using namespace Tech::Velmo;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Every file of the install folder by its SHA-256: the module and the bundles.
std::map<std::string, std::string> installDigests(const std::string& install) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(install, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // Keys are paths relative to the install folder, so two installs in different places
        // compare equal. A file that cannot be hashed keeps its entry under a fixed word instead
        // of looking like a missing file.
        out[fs::relative(it->path(), install, ec).generic_string()] =
            Utils::DataUtils::Sha256(it->path().string()).value_or("unreadable");
    }
    return out;
}

// A plain function, because its address is handed to TimeUtils::SetClock. It looks up the current
// tap on each call and falls back to ORIGIN_TIME when there is none.
std::int64_t tapTicks() {
    auto* tap = Host::SessionTap::Current();
    return tap ? tap->WallTicks() : Utils::TimeUtils::ORIGIN_TIME;
}

// One input script line (host/input/InputScript.h) for a piece of applied input.
std::string scriptLine(const Host::InjectedInput& in, std::uint64_t frame) {
    using K = Host::InjectedInput::Kind;
    Json j{{"frame", frame}};
    // Input without a position leaves x and y out of the line rather than writing zeros.
    auto pos = [&] {
        if (in.position) {
            j["x"] = in.position->x;
            j["y"] = in.position->y;
        }
    };
    switch (in.kind) {
        case K::MouseMove: j["mouse"] = "move"; pos(); break;
        case K::MouseDown: j["mouse"] = "down"; j["button"] = in.button; pos(); break;
        case K::MouseUp: j["mouse"] = "up"; j["button"] = in.button; pos(); break;
        case K::Wheel: j["wheel"] = in.wheel.y; break;
        case K::TouchBegan: j["touch"] = "began"; j["finger"] = in.fingerId; pos(); break;
        case K::TouchMoved: j["touch"] = "moved"; j["finger"] = in.fingerId; pos(); break;
        case K::TouchEnded: j["touch"] = "ended"; j["finger"] = in.fingerId; pos(); break;
        case K::TouchCanceled: j["touch"] = "cancelled"; j["finger"] = in.fingerId; pos(); break;
        case K::KeyDown: j["key"] = "escape"; j["action"] = "down"; break;
        case K::KeyUp: j["key"] = "escape"; j["action"] = "up"; break;
        case K::KeyPress: j["key"] = "escape"; break;
    }
    return j.dump();
}

// Compares the data folder with the recorded one; the first difference, or "".
std::string dataDifference(const Host::Session::Recording& rec, const std::string& folder) {
    // The map points into rec.dataFiles and copies no contents, so it is valid only while rec is.
    std::map<std::string, const Host::Session::Bytes*> recorded;
    for (const auto& f : rec.dataFiles) recorded[f.path] = &f.bytes;
    std::error_code ec;
    std::size_t seen = 0;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string rel = fs::relative(it->path(), folder, ec).generic_string();
        auto r = recorded.find(rel);
        // An extra or changed file ends the walk at once; missing files can be told only after the
        // whole folder was seen.
        if (r == recorded.end()) return rel + " is not in the recording";
        std::ifstream in(it->path(), std::ios::binary);
        const Host::Session::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes != *r->second) return rel + " differs from the recorded file";
        ++seen;
    }
    // Each file counted in seen was found in the map, so equal numbers mean nothing is missing.
    // With 3 recorded and 2 seen, the loop looks for the absent one.
    if (seen != recorded.size())
        for (const auto& [path, bytes] : recorded)
            if (!fs::exists(fs::path(folder) / path)) return path + " is missing";
    return "";
}

}  // namespace

void Recording::AddOptions(CLI::App& cli) {
    cli.add_option("--record", record_, "record the session to FILE (see docs/RECORDING.md)");
    cli.add_flag("--record-secrets", recordSecrets_, "keep tokens and passwords in the recording");
    cli.add_option("--record-input", recordInput_, "write the session's input as an input script to FILE");
    cli.add_option("--replay", replay_, "replay a recorded session offline and compare every frame");
    cli.add_option("--until-frame", untilFrame_, "stop the replay after frame N")->check(CLI::PositiveNumber);
    cli.add_flag("--force", force_, "replay even when the install differs from the recorded one");
}

namespace {
// Gives folders one spelling before they go to the tap: "/srv/app/" and "/srv/x/../app" both
// become "/srv/app", while "/" keeps its slash.
std::string absoluteFolder(const std::string& folder) {
    std::string out = fs::absolute(folder).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}
}  // namespace

// The members of shape are mostly references, so assigning to them changes the caller's own
// options. Contradicting options, a failed start and a refused replay all return 2.
int Recording::Prepare(RunShape shape, bool dataGiven) {
    if (!replay_.empty() && !record_.empty()) {
        std::fprintf(stderr, "velmo-client: --record and --replay exclude each other\n");
        return 2;
    }
    if (replay_.empty() && (untilFrame_ > 0 || force_)) {
        std::fprintf(stderr, "velmo-client: --until-frame and --force need --replay\n");
        return 2;
    }
    if (replay_.empty()) {
        // Neither recording nor replaying: tap_ stays null, which the other methods take as
        // nothing to do.
        if (record_.empty() && recordInput_.empty()) return 0;
        std::string path = record_;
        // The process id in the temporary name keeps runs at the same time apart. inputTemp_
        // remembers the path so that Finish can read the file and then delete it.
        if (path.empty()) {
            // Input alone: the recording is only a means to the script.
            path = inputTemp_ = (fs::temp_directory_path() / fmt::format("velmo-input-{}.vrec", ::getpid())).string();
        }
        // These keys are read back by the replay branch below, so both sides must agree on them. A
        // frame rate that was not given is stored as 0.
        Json header{{"program", "velmo-client"},
                    {"platform", shape.platform},
                    {"screen", shape.screen},
                    {"dpi", shape.dpi},
                    {"fps", shape.fpsGiven ? shape.fps : 0},
                    {"fixedStep", shape.fixedStep},
                    {"frames", shape.frames},
                    {"secrets", recordSecrets_}};
        Json install = Json::object();
        for (const auto& [file, digest] : installDigests(shape.install)) install[file] = digest;
        header["install"] = std::move(install);
        std::string error;
        tap_ = Host::SessionTap::Record(path, header.dump(), recordSecrets_, error);
        if (!tap_) {
            std::fprintf(stderr, "velmo-client: --record: %s\n", error.c_str());
            return 2;
        }
        std::error_code made;
        // The data folder may not exist before a first run, so it is made before the tap records
        // its contents.
        fs::create_directories(shape.data, made);
        if (!tap_->RecordDataFolder(shape.data, error)) {
            std::fprintf(stderr, "velmo-client: --record: %s\n", error.c_str());
            // The tap is dropped before its file is removed, so no partial recording stays behind
            // after this failure.
            tap_.reset();
            std::error_code ec;
            fs::remove(path, ec);
            return 2;
        }
        shape.install = absoluteFolder(shape.install);
        shape.data = absoluteFolder(shape.data);
        tap_->SetFolders(shape.install, shape.data);
        Stage::SessionNetHook::Install();
        return 0;
    }

    try {
        recording_ = std::make_shared<Host::Session::Recording>(Host::Session::ReadFile(replay_));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmo-client: --replay %s: %s\n", replay_.c_str(), e.what());
        return 2;
    }
    const auto& rec = *recording_;
    // A recording that was cut short or never finished is still replayed up to its last frame;
    // these messages just say where it ends.
    if (!rec.cut.empty())
        std::fprintf(stderr, "velmo-client: recording ends at frame %llu (%s)\n", static_cast<unsigned long long>(rec.lastFrame),
                     rec.cut.c_str());
    else if (!rec.ended)
        std::fprintf(stderr, "velmo-client: recording ends at frame %llu (the recorded run did not finish)\n",
                     static_cast<unsigned long long>(rec.lastFrame));
    Json header;
    try {
        header = Json::parse(rec.header);
        // at() throws when a key is absent, which the catch below turns into exit status 2. The
        // keys read with value() may be absent and then take their default.
        shape.platform = header.at("platform").get<std::string>();
        shape.screen = header.at("screen").get<std::string>();
        shape.dpi = header.at("dpi").get<float>();
        // Zero stands for a rate that was not given, so the caller's own rate stays in force.
        if (int fps = header.value("fps", 0); fps > 0) shape.fps = fps;
        shape.fixedStep = header.value("fixedStep", 0.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmo-client: --replay %s: the header is not readable: %s\n", replay_.c_str(), e.what());
        return 2;
    }
    // The limit can shorten the replay but not extend it: with 320 recorded frames, --until-frame
    // 100 gives 100 and --until-frame 500 gives 320.
    shape.frames = untilFrame_ > 0 ? std::min<unsigned long long>(untilFrame_, rec.lastFrame) : rec.lastFrame;

    // The install must be the recorded one, file by file.
    const auto now = installDigests(shape.install);
    std::vector<std::string> differences;
    std::map<std::string, std::string> recorded;
    if (auto it = header.find("install"); it != header.end() && it->is_object())
        for (auto entry = it->begin(); entry != it->end(); ++entry)
            if (entry->is_string()) recorded[entry.key()] = entry->get<std::string>();
    // The comparison goes from the recorded files to the present ones, so a file found only in
    // this install is not reported.
    for (const auto& [file, was] : recorded) {
        auto it = now.find(file);
        if (it == now.end()) differences.push_back(fmt::format("{}: recorded sha256 {}, missing from this install", file, was));
        else if (it->second != was) differences.push_back(fmt::format("{}: recorded sha256 {}, this install sha256 {}", file, was, it->second));
    }
    // All differences are printed before the decision, so a forced replay still shows what it runs
    // against.
    if (!differences.empty()) {
        for (const auto& d : differences) std::fprintf(stderr, "velmo-client: install differs from the recording: %s\n", d.c_str());
        if (!force_) {
            std::fprintf(stderr, "velmo-client: refusing to replay against another install (--force replays anyway)\n");
            return 2;
        }
    }

    // A folder named by the user is compared and then used as it is. Without one, the recorded
    // files are unpacked into a fresh temporary folder.
    if (dataGiven) {
        std::error_code ec;
        fs::create_directories(shape.data, ec);
        if (const std::string diff = dataDifference(rec, shape.data); !diff.empty()) {
            std::fprintf(stderr, "velmo-client: --data %s does not match the recording: %s\n", shape.data.c_str(), diff.c_str());
            return 2;
        }
    } else {
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, and pattern holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "velmo-replay-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "velmo-client: cannot make a temporary data folder\n");
            return 2;
        }
        // tempData_ is set only for a folder made here. Finish deletes what it names, so a folder
        // given with --data is left alone.
        tempData_ = shape.data = pattern;
        for (const auto& f : rec.dataFiles) {
            // Normalising first brings any climb to the front, where the test below sees it:
            // "a/../../b" becomes "../b" and is refused, while "a/../b" becomes "b" and is
            // accepted.
            const fs::path rel = fs::path(f.path).lexically_normal();
            // The recording names files inside the folder only.
            if (rel.is_absolute() || rel.empty() || *rel.begin() == "..") {
                std::fprintf(stderr, "velmo-client: --replay: the recorded data file %s is outside the folder\n", f.path.c_str());
                return 2;
            }
            const fs::path target = fs::path(shape.data) / rel;
            std::error_code ec;
            fs::create_directories(target.parent_path(), ec);
            std::ofstream out(target, std::ios::binary);
            out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        }
    }
    shape.install = absoluteFolder(shape.install);
    dataFolder_ = shape.data = absoluteFolder(shape.data);
    // The tap shares ownership of the recording, which RunReplay also reads for the last frame
    // number.
    tap_ = Host::SessionTap::Replay(recording_);
    tap_->SetFolders(shape.install, shape.data);
    Stage::SessionNetHook::Install();
    return 0;
}

// Must be called after Prepare, since tap_ decides whether the clock is wrapped or handed back
// unchanged.
std::shared_ptr<Host::IClock> Recording::WrapClock(std::shared_ptr<Host::IClock> clock) {
    if (!tap_) return clock;
    return tap_->WrapClock(std::move(clock));
}

// Besides the application, the framework's wall clock is switched to the tap here; Finish switches
// it back.
void Recording::Attach(Host::Application& app) {
    if (!tap_) return;
    tap_->Attach(app);
    Utils::TimeUtils::SetClock(&tapTicks);
}

// Needs a successful Prepare for a replay, because recording_ and tap_ are used without a test.
unsigned long long Recording::RunReplay(Host::Application& app) {
    unsigned long long frames = 0;
    const unsigned long long last = untilFrame_ > 0 ? std::min<unsigned long long>(untilFrame_, recording_->lastFrame) : recording_->lastFrame;
    while (!app.QuitRequested() && app.IsPlaying() && frames < last) {
        app.RunFrame();
        ++frames;
        // The first difference ends the run, as Finish reports just that one.
        if (tap_->Divergence()) break;
        // A stopped io_context runs no handlers until it is restarted. The deadline of 0 replaces
        // a frame's due time, so the replay does not keep to the frame rate.
        if (app.IoContext().stopped()) app.IoContext().restart();
        app.Clock().WaitUntil(app.IoContext(), 0);
    }
    if (app.QuitRequested()) app.NotifyQuit();
    return frames;
}

int Recording::Finish() {
    if (!tap_) return -1;
    // The network hook and the clock function are taken off while the tap still exists, so neither
    // is in use once it is reset.
    Stage::SessionNetHook::Uninstall();
    Utils::TimeUtils::SetClock(nullptr);
    int status = -1;
    // A divergence gives 3 and a failed recording 1. Otherwise the status stays -1, so the
    // caller's own exit status stands.
    if (tap_->Replaying()) {
        if (const auto& d = tap_->Divergence()) {
            std::fprintf(stderr, "velmo-client: replay differs from the recording at %s\n", d->ToString().c_str());
            status = 3;
        } else {
            std::fprintf(stderr, "velmo-client: replay matched the recording: %llu frames\n",
                         static_cast<unsigned long long>(tap_->FramesChecked()));
        }
    } else if (tap_->WriteFailed()) {
        std::fprintf(stderr, "velmo-client: --record: writing the recording failed (disk full, or past %llu bytes); it is readable up to the last frame written\n",
                     static_cast<unsigned long long>(Host::Session::MaxFileBytes));
        status = 1;
    }
    // Replaying() has to be asked before the reset. The reset in turn comes before ReadFile below,
    // so the tap is done with the file when it is read back.
    const bool recorded = !tap_->Replaying();
    tap_.reset();
    if (recorded && !recordInput_.empty()) {
        // With --record the script is drawn from the user's recording; with --record-input alone
        // it comes from the temporary one.
        const std::string path = record_.empty() ? inputTemp_ : record_;
        try {
            const auto rec = Host::Session::ReadFile(path);
            std::ofstream out(recordInput_, std::ios::binary | std::ios::trunc);
            for (const auto& in : rec.inputs) out << scriptLine(in.input, in.frame) << '\n';
            if (!out) throw std::runtime_error("cannot write " + recordInput_);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmo-client: --record-input: %s\n", e.what());
            status = 1;
        }
    }
    std::error_code ec;
    // The temporary recording can go only now that the script has been drawn from it. Errors in
    // this cleanup do not change the exit status.
    if (!inputTemp_.empty()) fs::remove(inputTemp_, ec);
    if (!tempData_.empty()) fs::remove_all(tempData_, ec);
    return status;
}

}  // namespace VelmoClient
