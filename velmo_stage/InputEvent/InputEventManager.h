#pragma once
// Owns the gesture recognisers and beats them, in creation order, in the
// engine's pre-frame beat, so every input message of a frame goes out before
// the frame bus runs. Main thread only.

#include <memory>
#include <vector>

#include "velmo_lite/Sys/Object.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/InputEvent/IInputEvent.h"

namespace Tech::Velmo::Stage::InputEvent {

class VELMO_STAGE_API InputEventManager : public Sys::Object {
public:
    // An empty list, already beating.
    InputEventManager();
    ~InputEventManager() override;
    InputEventManager(const InputEventManager&) = delete;
    InputEventManager& operator=(const InputEventManager&) = delete;

    std::vector<std::shared_ptr<IInputEvent>> events;
    bool IsActive() const { return isActive_; }

    // Joins / leaves the pre-frame beat.
    void Start();
    void Stop();

    // The first recogniser of the class or of a class derived from it;
    // otherwise a new one, appended. Null when `type` cannot be made.
    std::shared_ptr<IInputEvent> GetOrNewEvent(const Sys::Type* type);
    template <class T>
    std::shared_ptr<T> GetOrNewEvent() {
        for (const auto& e : events)
            if (auto t = std::dynamic_pointer_cast<T>(e)) return t;
        auto t = std::make_shared<T>();
        events.push_back(t);
        return t;
    }

    void Clear() { events.clear(); }
    // Beats every recogniser; one added during the walk is beaten in the same walk.
    void Beat();

private:
    bool isActive_ = false;
};

}  // namespace Tech::Velmo::Stage::InputEvent
