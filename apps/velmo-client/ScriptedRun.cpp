/*
 * Runs the client on a clock that moves by a fixed step and prints input messages as JSON lines.
 * MakeFixedStepClock links the framework's wall clock to a manual clock, RunFixedStep advances
 * that clock between frames, and EndFixedStep cuts the link. Both the clock and the trace stream
 * are kept as static pointers, because the callbacks registered with the framework are plain
 * functions with no state of their own.
 */
#include "apps/velmo-client/ScriptedRun.h"

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "velmo_lite/Msg/MsgData.h"
#include "velmo_lite/Utils/TimeUtils.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/InputEvent/InputEventDispatcher.h"
#include "velmo_stage/InputEvent/Mobile/SinglePointEvent.h"
#include "velmo_stage/VelmoLiteExtension.h"

namespace VelmoClient {

using namespace Tech::Velmo;
using Stage::InputEvent::InputEventDispatcher;

namespace {

// A borrowed pointer: the shared_ptr returned by MakeFixedStepClock owns the clock, so
// EndFixedStep must run before the last owner lets go.
Host::ManualClock*& fixedClock() {
    static Host::ManualClock* clock = nullptr;
    return clock;
}

std::int64_t fixedTicks() {
    constexpr std::int64_t unixEpochTicks = 621355968000000000LL;
    const auto since = fixedClock()->Wall().time_since_epoch();
    // A tick is 100 nanoseconds, so one second after the Unix epoch adds 1000000000 / 100 =
    // 10000000 ticks.
    return unixEpochTicks + std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

std::FILE*& traceOut() {
    static std::FILE* out = nullptr;
    return out;
}

std::string vec(Host::Vector2 v) {
    return fmt::format("[{},{}]", v.x, v.y);
}

void trace(Msg::MsgData* msg, std::string_view name) {
    std::string line = fmt::format("{{\"frame\":{},\"msg\":\"{}\"", Stage::Core::VelmoEngine::FrameCount(), name);
    if (msg) {
        // Fields the message does not carry are left out of the line.
        for (auto key : {"scenePos", "gamePos", "offset"})
            if (msg->HasData(key)) line += fmt::format(",\"{}\":{}", key, vec(Stage::VelmoLiteExtension::GetVector2(*msg, key)));
        if (msg->HasData("value")) line += fmt::format(",\"value\":{}", msg->GetFloat("value"));
    }
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), traceOut());
    // Flushing after each line keeps the trace complete up to the last message even if the run
    // crashes.
    std::fflush(traceOut());
}

using D = InputEventDispatcher;
constexpr std::string_view traceNames[] = {D::MSG_PointDown,       D::MSG_PointMove,  D::MSG_PointUp,          D::MSG_DragStart,
                                           D::MSG_Drag,            D::MSG_DragEnd,    D::MSG_Click,            D::MSG_DoubleClick,
                                           D::MSG_LongPress,       D::MSG_Scale,      D::MSG_EditorPointDown,  D::MSG_EditorPointMove,
                                           D::MSG_EditorDrag,      D::MSG_ClickNoFunctionUI, D::MSG_Escape};

// One plain function per message name, so each listener is a distinct delegate.
template <std::size_t I>
void traceOne(Msg::MsgData* msg) {
    trace(msg, traceNames[I]);
}

}  // namespace

std::shared_ptr<Host::ManualClock> MakeFixedStepClock() {
    auto clock = std::make_shared<Host::ManualClock>();
    // The pointer is set before fixedTicks is installed, since fixedTicks dereferences it without
    // a test. EndFixedStep undoes the two in reverse order.
    fixedClock() = clock.get();
    Utils::TimeUtils::SetClock(&fixedTicks);
    return clock;
}

void EndFixedStep() {
    Utils::TimeUtils::SetClock(nullptr);
    fixedClock() = nullptr;
}

unsigned long long RunFixedStep(Host::Application& app, Host::ManualClock& clock, double step, unsigned long long maxFrames) {
    unsigned long long frames = 0;
    while (!app.QuitRequested() && app.IsPlaying()) {
        app.RunFrame();
        ++frames;
        // Leaves before the wait, so the clock is not advanced after the last frame: maxFrames 3
        // with a step of 0.02 moves it twice, by 0.04 in all. A maxFrames of 0 sets no limit.
        if (app.QuitRequested() || (maxFrames > 0 && frames >= maxFrames)) break;
        if (app.IoContext().stopped()) app.IoContext().restart();
        clock.WaitUntil(app.IoContext(), clock.Monotonic() + step);
    }
    if (app.QuitRequested()) app.NotifyQuit();
    return frames;
}

void TraceInput(std::FILE* out) {
    // The stream must be set before any listener can fire, and stay open as long as they do.
    traceOut() = out;
    // Not a message: the single-finger recogniser drops the touch by rule.
    Stage::InputEvent::Mobile::SinglePointEvent::OnIgnoredTouch = [](const Host::Touch& t) {
        const std::string line = fmt::format(
            "{{\"frame\":{},\"ignored\":\"touch\",\"finger\":{},\"scenePos\":{},\"reason\":\"{}\"}}\n",
            Stage::Core::VelmoEngine::FrameCount(), t.fingerId, vec(t.position),
            "came down on the first frame after another touch was lifted; single-finger gestures wait until every finger is up");
        std::fwrite(line.data(), 1, line.size(), traceOut());
        std::fflush(traceOut());
    };
    auto& msg = D::Msg();
    // Expands to one AddListener call per entry of traceNames, so a name added to that array is
    // traced with no change here.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (msg.AddListener(traceNames[I], Msg::MsgListener(&traceOne<I>, "velmo-client trace")), ...);
    }(std::make_index_sequence<std::size(traceNames)>{});
}

}  // namespace VelmoClient
