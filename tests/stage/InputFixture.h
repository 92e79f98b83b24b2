/*
 * Ties input timing to the harness's manual clock and collects callback text for comparison. The
 * constructor publishes the clock through one shared pointer that inputClockTicks() reads, so
 * harnesses must live one after another, not side by side. Inject() queues input for a later
 * frame, and Take() reads and empties what callbacks wrote.
 */
#pragma once
// Input tests: a fresh host application on a manual clock whose wall clock
// also drives TimeUtils, input injected per frame, and recogniser callbacks
// written into one timeline of strings ("Click(100,100)").

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "host/input/Input.h"
#include "tests/stage/EngineFixture.h"
#include "velmo_lite/Utils/TimeUtils.h"
#include "velmo_stage/InputEvent/InputEventBus.h"
#include "velmo_stage/InputEvent/Mobile/SinglePointEvent.h"
#include "velmo_stage/InputEvent/Mouse/ButtonEvent.h"

namespace velmo::test {

inline Tech::Velmo::Host::ManualClock*& inputClock() {
    static Tech::Velmo::Host::ManualClock* c = nullptr;
    return c;
}

// Needs a live harness, since the pointer is null otherwise. A tick is 100 ns, so one millisecond
// past the epoch adds 10,000.
inline std::int64_t inputClockTicks() {
    constexpr std::int64_t unixEpochTicks = 621355968000000000LL;
    const auto since = inputClock()->Wall().time_since_epoch();
    return unixEpochTicks + std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

class InputHarness : public EngineHarness {
public:
    explicit InputHarness(Tech::Velmo::Host::RuntimePlatform platform = Tech::Velmo::Host::RuntimePlatform::Android,
                          float dpi = 320)
        : EngineHarness(platform) {
        using namespace Tech::Velmo;
        app->SetScreenDpi(dpi);
        // Recomputed after the DPI is set, so the new value is in place.
        Stage::InputEvent::Mouse::ButtonEvent::RecomputeTuning();
        Stage::InputEvent::Mobile::SinglePointEvent::RecomputeTuning();
        inputClock() = clock.get();
        Utils::TimeUtils::SetClock(&inputClockTicks);
    }
    ~InputHarness() {
        // The tick function is unhooked before its clock pointer is cleared.
        Tech::Velmo::Utils::TimeUtils::SetClock(nullptr);
        Shutdown();
        inputClock() = nullptr;
    }

    static void Inject(Tech::Velmo::Host::InjectedInput::Kind kind, Tech::Velmo::Host::Vector2 pos = {}, int id = 0) {
        Tech::Velmo::Host::InjectedInput in;
        in.kind = kind;
        in.position = pos;
        // One id fills both fields, serving touches and mouse buttons alike.
        in.fingerId = id;
        in.button = id;
        Tech::Velmo::Host::Input::InjectInput(in);
    }

    // A callback that writes "Name(x,y)" into the timeline.
    auto Rec(std::string name) {
        return [this, name](Tech::Velmo::Host::Vector2 p) { events.push_back(fmt::format("{}({},{})", name, p.x, p.y)); };
    }

    std::string Take() {
        std::string s;
        for (const auto& e : events) s += (s.empty() ? "" : " ") + e;
        events.clear();
        return s;
    }

    std::vector<std::string> events;
};

}  // namespace velmo::test
