#pragma once
// Session recording and replay for the client:
//   --record FILE          write everything that enters the run from outside (docs/RECORDING.md)
//   --record-secrets       keep tokens and passwords in the recording
//   --record-input FILE    write the applied input as an input script (--input reads it back)
//   --replay FILE          run the recording offline and compare every frame (exit 3 at the first difference)
//   --until-frame N        stop the replay after frame N (with --screenshot / --dump-scene)
//   --force                replay even when the install differs from the recorded one

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "host/core/Application.h"
#include "host/core/SessionFile.h"
#include "host/core/SessionTap.h"

namespace VelmoClient {

// The options of the client that shape a run, as a replay restores them.
struct RunShape {
    std::string& install;
    std::string& data;
    std::string& platform;
    std::string& screen;
    float& dpi;
    int& fps;
    bool fpsGiven;
    double& fixedStep;
    unsigned long long& frames;
};

class Recording {
public:
    void AddOptions(CLI::App& cli);
    bool Replaying() const { return !replay_.empty(); }
    bool Active() const { return !record_.empty() || !replay_.empty() || !recordInput_.empty(); }

    // After parsing and before the data folder is used. A replay reads the
    // recording, checks the install and restores the data folder and the
    // options; a recording starts writing. Returns an exit status (0: go on).
    int Prepare(RunShape shape, bool dataGiven);
    // The clock the application runs on.
    std::shared_ptr<Tech::Velmo::Host::IClock> WrapClock(std::shared_ptr<Tech::Velmo::Host::IClock> clock);
    // Right after the application is made.
    void Attach(Tech::Velmo::Host::Application& app);
    // A replay's frames, back to back; returns the frames run.
    unsigned long long RunReplay(Tech::Velmo::Host::Application& app);
    // After the shutdown: ends the tap, writes the input script, reports a
    // difference. Returns the exit status the run ends with (3: a replay differed), or -1 for none.
    int Finish();

private:
    std::string record_, replay_, recordInput_, inputTemp_;
    bool recordSecrets_ = false, force_ = false;
    unsigned long long untilFrame_ = 0;
    std::shared_ptr<const Tech::Velmo::Host::Session::Recording> recording_;
    std::unique_ptr<Tech::Velmo::Host::SessionTap> tap_;
    std::string tempData_;
    std::string dataFolder_;
};

}  // namespace VelmoClient
