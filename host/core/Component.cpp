/*
 * Drives a component's life from the state of its node and runs its routines. Changes of the
 * enabled flag or the node's activity end in refresh(), which compares the wanted state with
 * active_ and calls the hooks for the difference. Starting a routine runs its first step at once,
 * and resumeRoutines() takes the later steps when their waits are over. Hooks, routine steps and
 * message handlers can re-enter the component, so flags are set before user code is called and
 * lists are searched again or copied around it.
 */
#include "host/core/Component.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>

#include "host/core/Application.h"
#include "host/core/ComponentRegistry.h"
#include "host/core/EngineLog.h"
#include "host/scene/SceneNode.h"
#include "host/core/TypeName.h"
#include "support/ExceptionText.h"

namespace Tech::Velmo::Host {

namespace {
std::atomic<std::uint64_t> g_hookFailures{0};
}  // namespace

std::uint64_t Component::HookFailures() {
    return g_hookFailures.load(std::memory_order_relaxed);
}

void Component::hook(const char* name, const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        // A plain tally that orders no other memory, so relaxed access is enough. Message handlers
        // are counted too, as they also run through hook().
        g_hookFailures.fetch_add(1, std::memory_order_relaxed);
        EngineLog::Error(fmt::format("Exception in {0}.{1}(): {2}", ComponentTypeName(), name,
                                     Support::ExceptionText(std::current_exception())));
    }
}

std::shared_ptr<SceneNode> Component::NodePtr() const {
    return node_ ? node_->shared_from_this() : nullptr;
}

std::string Component::ComponentTypeName() const {
    // Dereferencing gives the dynamic type, so a subclass reports its own name without overriding
    // this.
    return DottedTypeName(typeid(*this));
}

std::shared_ptr<Component> Component::CloneComponent() const {
    auto factory = ComponentRegistry::Find(ComponentTypeName());
    return factory ? factory() : nullptr;
}

void Component::SetEnabled(bool enabled) {
    if (destroyed_ || enabled_ == enabled) return;
    enabled_ = enabled;
    refresh();
}

void Component::refresh() {
    if (destroyed_) return;
    // A hook may drop the last outside reference to this component; the local one keeps it alive
    // until the function returns. For an object no shared_ptr owns, lock() gives null instead of
    // throwing.
    auto keep = weak_from_this().lock();
    const bool nodeActive = node_ && node_->ActiveInHierarchy();
    if (nodeActive && !awoken_) {
        // Set before the hook, so that a refresh() reached from inside Awake does not run Awake a
        // second time.
        awoken_ = true;
        hook("Awake", [&] { Awake(); });
        if (destroyed_) return;
    }
    // Worked out afresh after Awake, which may have disabled the component or deactivated its
    // node. If a nested refresh() has already brought active_ in line, the next test returns.
    const bool should = enabled_ && awoken_ && node_ && node_->ActiveInHierarchy();
    if (should == active_) return;
    active_ = should;
    if (should) {
        hook("OnEnable", [&] { OnEnable(); });
    } else {
        // Routines end before OnDisable runs. StartRoutine called from that hook is refused,
        // because active_ is already false and at least one of the other conditions fails too.
        StopAllRoutines();
        hook("OnDisable", [&] { OnDisable(); });
    }
}

void Component::destroyNow() {
    if (destroyed_) return;
    // Erasing the entry from the node's list below may release the owning reference, while node_
    // is still written afterwards.
    auto keep = weak_from_this().lock();
    // Raised first, which turns nested destroy, refresh and message calls into no-ops while the
    // last hooks run.
    destroyed_ = true;
    if (active_) {
        active_ = false;
        StopAllRoutines();
        hook("OnDisable", [&] { OnDisable(); });
    }
    if (awoken_) hook("OnDestroy", [&] { OnDestroy(); });
    routines_.clear();
    messages_.clear();
    if (Application* app = Application::Current()) app->unregisterComponent(this);
    if (node_) {
        auto& list = node_->components_;
        // Searched only now, since the hooks above may have changed the node's list.
        auto it = std::find_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; });
        if (it != list.end()) list.erase(it);
        node_ = nullptr;
    }
}

void Component::Destroy(const std::shared_ptr<Component>& component) {
    if (!component || component->destroyed_) return;
    if (Application* app = Application::Current())
        app->queueDestroy(component);
    else
        component->destroyNow();
}

void Component::DestroyImmediate(const std::shared_ptr<Component>& component) {
    if (component) component->destroyNow();
}

RoutineHandle Component::StartRoutine(std::shared_ptr<IRoutine> routine) {
    if (!routine) return {};
    // Awake may start routines already: the component is about to be enabled.
    const bool activeNow =
        active_ || (!destroyed_ && enabled_ && awoken_ && node_ && node_->ActiveInHierarchy());
    if (!activeNow) {
        EngineLog::Error(fmt::format("Routine couldn't be started because {0} is not active and enabled",
                                     ComponentTypeName()));
        return {};
    }
    auto state = std::make_shared<detail::RoutineState>();
    state->routine = std::move(routine);
    // Listed before the first step, so that a routine which finishes or stops itself in that step
    // can be found and removed.
    routines_.push_back(state);
    Application* app = Application::Current();
    // Without an application, frame and times count from zero.
    step(state, app ? app->FrameCount() : 0, app ? app->Time() : 0, app ? app->RealtimeSinceStartup() : 0);
    return RoutineHandle(state);
}

void Component::StopRoutine(const RoutineHandle& handle) {
    const auto& state = handle.State();
    if (!state || !state->running) return;
    auto it = std::find(routines_.begin(), routines_.end(), state);
    if (it == routines_.end()) return;
    state->running = false;
    state->routine.reset();
    routines_.erase(it);
}

void Component::StopAllRoutines() {
    // The list is emptied before any routine is released, so a routine's destructor that calls
    // back into the component finds no half-stopped entries.
    auto stopped = std::move(routines_);
    routines_.clear();
    for (auto& s : stopped) {
        s->running = false;
        s->routine.reset();
    }
}

std::size_t Component::RunningRoutineCount() const {
    return routines_.size();
}

void Component::step(const std::shared_ptr<detail::RoutineState>& state, unsigned long long frame,
                     double time, double realtime) {
    // Keeps the routine alive while it runs, even if it stops itself.
    std::shared_ptr<IRoutine> routine = state->routine;
    if (!routine) return;
    bool more = false;
    try {
        more = routine->MoveNext();
        if (more) state->wait = routine->Current();
    } catch (...) {
        // A throwing routine is logged and then ends like a finished one. It does not add to
        // HookFailures().
        EngineLog::Error(fmt::format("Exception in a routine of {0}: {1}", ComponentTypeName(),
                                     Support::ExceptionText(std::current_exception())));
        more = false;
    }
    if (!state->running) return;  // stopped from inside its own step
    if (!more) {
        state->running = false;
        state->routine.reset();
        // Looked up again because the step may have started or stopped other routines and so moved
        // the entries.
        auto it = std::find(routines_.begin(), routines_.end(), state);
        if (it != routines_.end()) routines_.erase(it);
        return;
    }
    // Remembers the frame of this step, as the next must come in a later one. For example, a
    // routine that yields WaitForSeconds of 0.5 in frame 10 at time 2.0 gets resumeAt 2.5 and
    // continues in the first frame from 11 on whose time is at least 2.5.
    state->yieldFrame = frame;
    if (const auto* w = std::get_if<WaitForSeconds>(&state->wait))
        state->resumeAt = time + w->Seconds;
    else if (const auto* r = std::get_if<WaitForSecondsRealtime>(&state->wait))
        state->resumeAt = realtime + r->Seconds;
}

void Component::resumeRoutines(unsigned long long frame, double time, double realtime) {
    if (routines_.empty()) return;
    // Routines started during this pass already ran their first step.
    auto snapshot = routines_;
    for (const auto& state : snapshot) {
        // An earlier routine of this pass may have stopped this one or disabled the whole
        // component.
        if (!state->running || !active_) continue;
        if (state->yieldFrame >= frame) continue;
        // Stays true for waits without a condition below, which therefore last just until the next
        // frame. A null operation counts as finished.
        bool due = true;
        if (std::holds_alternative<WaitForSeconds>(state->wait))
            due = time >= state->resumeAt;
        else if (std::holds_alternative<WaitForSecondsRealtime>(state->wait))
            due = realtime >= state->resumeAt;
        else if (const auto* op = std::get_if<std::shared_ptr<AsyncOperation>>(&state->wait))
            due = !*op || (*op)->IsDone();
        if (due) step(state, frame, time, realtime);
    }
}

void Component::DeclareMessage(std::string method, std::function<void(const std::any&)> handler) {
    for (auto& m : messages_) {
        if (m.first == method) {
            m.second = std::move(handler);
            return;
        }
    }
    messages_.emplace_back(std::move(method), std::move(handler));
}

bool Component::ReceiveMessage(std::string_view method, const std::any& arg) {
    if (destroyed_) return false;
    for (const auto& m : messages_) {
        if (m.first == method && m.second) {
            // Handler and name are copied because the handler may redeclare messages or destroy
            // the component, either of which changes messages_ during the call.
            auto handler = m.second;
            const std::string name = m.first;
            hook(name.c_str(), [&] { handler(arg); });
            // Also returned when the handler threw, since hook() has caught and logged the
            // exception.
            return true;
        }
    }
    return false;
}

}  // namespace Tech::Velmo::Host
