#pragma once
// A component: behaviour attached to a scene node. The host calls its hooks
// in the engine's order:
//   Awake, OnEnable       when added to an active node (Awake waits until the node is first active)
//   Start                 at the next frame, before its first Update
//   FixedUpdate           on each fixed step
//   Update, LateUpdate    once per frame
//   OnDisable             when disabled, deactivated or destroyed
//   OnDestroy             when destroyed (only if it was ever awake)
//   OnApplicationPause / OnApplicationFocus / OnApplicationQuit
// An exception thrown by a hook is reported on the engine log and the loop goes on.
// Routines started on a component stop when it is disabled, deactivated or destroyed.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"
#include "host/core/Routine.h"

namespace Tech::Velmo::Host {

class SceneNode;
class Application;

class VELMO_HOST_API Component : public std::enable_shared_from_this<Component> {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    // The node this component is attached to; null before attaching and after destruction.
    SceneNode* Node() const { return node_; }
    std::shared_ptr<SceneNode> NodePtr() const;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, on a node that is active in the hierarchy, and not destroyed.
    bool IsActiveAndEnabled() const { return active_; }
    bool IsDestroyed() const { return destroyed_; }

    // A new component of the same class for SceneNode::Instantiate. The default
    // creates one through the ComponentRegistry (state is not copied; null when
    // the class is not registered). Classes with state to copy override it.
    virtual std::shared_ptr<Component> CloneComponent() const;

    // "Game.Hero": the dotted name of the component's class.
    virtual std::string ComponentTypeName() const;

    // Runs the routine's first step at once and the rest between frames.
    // Refused (empty handle, engine-log error) while the component is not active and enabled.
    RoutineHandle StartRoutine(std::shared_ptr<IRoutine> routine);
    RoutineHandle StartRoutine(Routine&& routine) { return StartRoutine(std::move(routine).Share()); }
    // Stops a routine of this component; an empty or finished handle does nothing.
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();
    std::size_t RunningRoutineCount() const;

    // Destroys the component at the end of the current frame.
    static void Destroy(const std::shared_ptr<Component>& component);
    // Destroys the component now.
    static void DestroyImmediate(const std::shared_ptr<Component>& component);

    // How many exceptions hooks have thrown in this process (each was
    // reported on the engine log); a reloader watches it over a new module's
    // first frames.
    static std::uint64_t HookFailures();

    // Declares a handler for a named message (SceneNode::SendMessage).
    void DeclareMessage(std::string method, std::function<void(const std::any&)> handler);
    // True when the component declared the method and its handler ran.
    bool ReceiveMessage(std::string_view method, const std::any& arg);

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focus*/) {}
    virtual void OnApplicationQuit() {}

private:
    friend class SceneNode;
    friend class Application;

    // Runs one hook, reporting its exception on the engine log.
    void hook(const char* name, const std::function<void()>& f);
    // Brings the awake/enabled state in line with the node's activity.
    void refresh();
    void destroyNow();
    void resumeRoutines(unsigned long long frame, double time, double realtime);
    void step(const std::shared_ptr<detail::RoutineState>& state, unsigned long long frame, double time,
              double realtime);

    SceneNode* node_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool active_ = false;
    bool destroyed_ = false;
    std::vector<std::shared_ptr<detail::RoutineState>> routines_;
    std::vector<std::pair<std::string, std::function<void(const std::any&)>>> messages_;
};

}  // namespace Tech::Velmo::Host
