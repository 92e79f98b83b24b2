#pragma once
// A started engine on a manual clock with the preference store open, for the
// platform bridges: answers reach their handlers at the frame beat after they arrive.

#include <thread>

#include "host/core/PlayerPrefs.h"
#include "host/platform/ZorvPlugin.h"
#include "tests/boot/BootFixture.h"
#include "velmo_stage/Threads/MainThreadCallback.h"

namespace velmo::test {

class ZorvPlatformApp : public BootApp {
protected:
    void SetUp() override {
        BootApp::SetUp();
        StartApp();
        Tech::Velmo::Stage::Core::VelmoEngine::Start(false);
        ASSERT_TRUE(Tech::Velmo::Host::PlayerPrefs::Init(data.string()));
        mainThread = std::this_thread::get_id();
    }
    void TearDown() override {
        Tech::Velmo::Host::ZorvPlugin::Shutdown();
        Tech::Velmo::Host::PlayerPrefs::Close();
        BootApp::TearDown();
    }
    // Entries of the engine log at a severity that contain `part`.
    std::size_t Logged(std::string_view part, Tech::Velmo::Host::EngineLogSeverity severity) const {
        std::size_t n = 0;
        for (const auto& e : engineLog->Entries())
            if (e.Severity == severity && e.Text.find(part) != std::string::npos) ++n;
        return n;
    }

    std::thread::id mainThread;
};

}  // namespace velmo::test
