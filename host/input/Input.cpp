/*
 * Keeps the mouse, touch and Escape key state that the getters report, and changes it once a frame
 * from a queue of injected input. InjectInput only stores an item; OnFrameStart clears what lasts
 * a single frame, takes the due items from InputQueue and runs apply on them one by one. All of it
 * lives in the one State behind state(), so button, touch and key answers hold from one
 * OnFrameStart to the next. OnApplicationStart replaces that State whole, with its queue, so input
 * meant for a run has to be injected after it.
 */
#include "host/input/Input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <queue>
#include <stdexcept>
#include <vector>

#include "host/core/EngineLog.h"
#include "host/core/SessionTap.h"
#include "host/render/Screen.h"

namespace Tech::Velmo::Host {

namespace {

// The tap that a new touch may continue as a double or triple tap. Any touch that ends without
// being a tap makes it invalid, so the count starts again at 1.
struct LastTap {
    bool valid = false;
    double endTime = 0;
    Vector2 position;
    int count = 0;
};

// What a finger did while on the screen, to tell a tap from a press or a drag.
struct TouchTrack {
    int fingerId = 0;
    double beganTime = 0;
    Vector2 beganPosition;
    bool wandered = false;
};

// Queued input, ordered once as it arrives: due input applies in arrival
// order, and a frame only touches what is due. (Scanning the whole queue each
// frame made a long script quadratic.)
class InputQueue {
public:
    // `seq` is the arrival number across all three containers, which lets TakeDue restore one
    // common order.
    void Push(const InjectedInput& in) {
        Entry e{next_++, in};
        if (in.frame) byFrame_.push(std::move(e));
        else if (in.time) byTime_.push(std::move(e));
        else now_.push_back(std::move(e));
    }
    std::size_t Size() const { return now_.size() + byFrame_.size() + byTime_.size(); }

    // What is due at this frame, in arrival order. Input held back by both a
    // frame and a time waits for its frame first, then for its time.
    std::vector<InjectedInput> TakeDue(std::uint64_t frame, double realtime) {
        // A vector that was moved from has no guaranteed content, hence the clear that follows.
        std::vector<Entry> due = std::move(now_);
        now_.clear();
        while (!byFrame_.empty() && *byFrame_.top().in.frame <= frame) {
            // Copied, because a priority queue gives only constant access to its top, and popped
            // before it can be filed again.
            Entry e = byFrame_.top();
            byFrame_.pop();
            // Written as a negated comparison so that a NaN time, for which every comparison is
            // false, counts as not yet due.
            if (e.in.time && !(*e.in.time <= realtime)) byTime_.push(std::move(e));
            else due.push_back(std::move(e));
        }
        while (!byTime_.empty() && *byTime_.top().in.time <= realtime) {
            due.push_back(byTime_.top());
            byTime_.pop();
        }
        // The containers were emptied one after another, so arrival order has to be restored: an
        // item numbered 3 from now_ and one numbered 0 from byFrame_ are gathered as 3, 0 and
        // applied as 0, 3.
        std::sort(due.begin(), due.end(), [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
        std::vector<InjectedInput> out;
        out.reserve(due.size());
        for (auto& e : due) out.push_back(std::move(e.in));
        return out;
    }

private:
    struct Entry {
        std::uint64_t seq;
        InjectedInput in;
    };
    // Earliest first; NaN times sort last and are never due.
    struct LaterFrame {
        // std::priority_queue puts the greatest element on top, so comparing by "later" brings the
        // earliest frame there; equal frames go by arrival.
        bool operator()(const Entry& a, const Entry& b) const {
            return *a.in.frame != *b.in.frame ? *a.in.frame > *b.in.frame : a.seq > b.seq;
        }
    };
    struct LaterTime {
        bool operator()(const Entry& a, const Entry& b) const {
            const double ta = *a.in.time, tb = *b.in.time;
            const bool na = std::isnan(ta), nb = std::isnan(tb);
            // NaN needs its own rule because plain comparisons with it would break the ordering
            // the heap depends on. Once a NaN is on top only NaNs are left, and the loop in
            // TakeDue stops there.
            if (na != nb) return na;
            if (!na && ta != tb) return ta > tb;
            return a.seq > b.seq;
        }
    };
    std::uint64_t next_ = 0;
    std::vector<Entry> now_;
    std::priority_queue<Entry, std::vector<Entry>, LaterFrame> byFrame_;
    std::priority_queue<Entry, std::vector<Entry>, LaterTime> byTime_;
};

// The held flags last until a release, while the down and up flags and the scroll belong to one
// frame. `touches` is what callers see; `tracks` remembers how each finger on the screen began.
struct State {
    std::array<bool, Input::MouseButtonCount> held{};
    std::array<bool, Input::MouseButtonCount> down{};
    std::array<bool, Input::MouseButtonCount> up{};
    Vector3 mouse;
    Vector2 scroll;
    std::vector<Touch> touches;
    std::vector<TouchTrack> tracks;
    LastTap lastTap;
    bool escapeHeld = false;
    bool escapeDown = false;
    bool escapeUp = false;
    bool escapeRelease = false;  // a press releases at the next frame
    InputQueue queue;
};

State& state() {
    static State s;
    return s;
}

// An ended or cancelled touch stays listed until the next OnFrameStart but no longer counts as on
// the screen, so it cannot be moved or ended twice.
Touch* findTouch(State& s, int finger) {
    for (auto& t : s.touches)
        if (t.fingerId == finger && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled) return &t;
    return nullptr;
}

TouchTrack* findTrack(State& s, int finger) {
    for (auto& t : s.tracks)
        if (t.fingerId == finger) return &t;
    return nullptr;
}

void dropTrack(State& s, int finger) {
    std::erase_if(s.tracks, [finger](const TouchTrack& t) { return t.fingerId == finger; });
}

// Only a real change sets down or up, so a repeated press does nothing. A press and a release in
// the same frame leave both set and held false, so a quick click is still seen.
void setButton(State& s, int button, bool pressed) {
    if (button < 0 || button >= Input::MouseButtonCount) {
        EngineLog::Warning("Input: mouse button " + std::to_string(button) + " does not exist");
        return;
    }
    auto b = static_cast<std::size_t>(button);
    if (pressed && !s.held[b]) {
        s.held[b] = true;
        s.down[b] = true;
    } else if (!pressed && s.held[b]) {
        s.held[b] = false;
        s.up[b] = true;
    }
}


// The finger's touch, moved to where the input puts it; null (and a warning)
// when that finger is not on the screen.
Touch* moveTouch(State& s, const InjectedInput& in) {
    Touch* t = findTouch(s, in.fingerId);
    if (!t) {
        EngineLog::Warning("Input: finger " + std::to_string(in.fingerId) + " is not on the screen");
        return nullptr;
    }
    if (in.position) {
        // The movement adds up over the frame: from x 10 to 15 and then to 18 gives a delta of 8,
        // not 3.
        t->deltaPosition += *in.position - t->position;
        t->position = *in.position;
    }
    t->rawPosition = in.rawPosition.value_or(t->position);
    return t;
}

// `now` is the frame's time, so all input applied in one frame shares it and touch durations are
// measured from frame to frame.
void apply(State& s, const InjectedInput& in, double now) {
    using K = InjectedInput::Kind;
    switch (in.kind) {
        case K::MouseMove:
            if (in.position) s.mouse = Vector3(in.position->x, in.position->y, 0);
            break;
        case K::MouseDown:
        case K::MouseUp:
            if (in.position) s.mouse = Vector3(in.position->x, in.position->y, 0);
            setButton(s, in.button, in.kind == K::MouseDown);
            break;
        case K::Wheel:
            s.scroll += in.wheel;
            break;
        case K::TouchBegan: {
            if (findTouch(s, in.fingerId)) {
                EngineLog::Warning("Input: finger " + std::to_string(in.fingerId) + " is already on the screen");
                break;
            }
            // A finger that ended this very frame is still listed; its new touch waits a frame.
            if (std::any_of(s.touches.begin(), s.touches.end(), [&](const Touch& t) { return t.fingerId == in.fingerId; })) {
                EngineLog::Warning("Input: finger " + std::to_string(in.fingerId) + " ended this frame");
                break;
            }
            Touch t;
            t.fingerId = in.fingerId;
            t.position = in.position.value_or(Vector2{});
            t.rawPosition = in.rawPosition.value_or(t.position);
            t.phase = TouchPhase::Began;
            const LastTap& last = s.lastTap;
            // A touch that begins soon enough after the last tap and close enough to it takes that
            // tap's count plus one: a tap counted 1 makes this touch 2.
            t.tapCount = last.valid && now - last.endTime <= Input::MultiTapTime &&
                                 Vector2::Distance(last.position, t.position) <= Input::MultiTapRadius()
                             ? last.count + 1
                             : 1;
            s.touches.push_back(t);
            // Leaves the finger with a single track, since findTrack returns the first match.
            dropTrack(s, in.fingerId);
            s.tracks.push_back({in.fingerId, now, t.position, false});
            break;
        }
        case K::TouchMoved: {
            Touch* t = moveTouch(s, in);
            if (!t) break;
            // A touch that begins and moves in one frame stays Began, so callers do not miss its
            // start.
            if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
            // Once set this stays set, so a finger that strays and comes back to its starting
            // point is still no tap.
            if (TouchTrack* tr = findTrack(s, in.fingerId))
                if (Vector2::Distance(tr->beganPosition, t->position) > Input::MultiTapRadius()) tr->wandered = true;
            break;
        }
        case K::TouchEnded:
        case K::TouchCanceled: {
            Touch* t = moveTouch(s, in);
            if (!t) break;
            t->phase = in.kind == K::TouchEnded ? TouchPhase::Ended : TouchPhase::Canceled;
            const TouchTrack* tr = findTrack(s, in.fingerId);
            // Only a short touch that stayed in place is a tap another can follow.
            const bool tap = in.kind == K::TouchEnded && tr && !tr->wandered && now - tr->beganTime <= 0.5 &&
                             Vector2::Distance(tr->beganPosition, t->position) <= Input::MultiTapRadius();
            // A touch that stayed in place from 10.0 to 10.4 is a tap; one that lasted until 10.6
            // is over the half second and clears the record instead.
            if (tap) s.lastTap = {true, now, t->position, t->tapCount};
            else s.lastTap = {};
            // Comes last because `tr` points into the list this shortens.
            dropTrack(s, in.fingerId);
            break;
        }
        case K::KeyDown:
        case K::KeyPress:
            // Input that arrives while the key is already held gives no second down.
            if (!s.escapeHeld) {
                s.escapeHeld = true;
                s.escapeDown = true;
            }
            // The latest input decides: KeyPress asks for a release at the next frame, and a
            // KeyDown after it takes that back and keeps the key held.
            s.escapeRelease = in.kind == K::KeyPress;
            break;
        case K::KeyUp:
            if (s.escapeHeld) {
                s.escapeHeld = false;
                s.escapeUp = true;
            }
            s.escapeRelease = false;
            break;
    }
}

// The getters answer false for a button number out of range without a warning, unlike setButton.
bool validButton(int button) {
    return button >= 0 && button < Input::MouseButtonCount;
}

}  // namespace

bool Input::GetMouseButton(int button) {
    return validButton(button) && state().held[static_cast<std::size_t>(button)];
}
bool Input::GetMouseButtonDown(int button) {
    return validButton(button) && state().down[static_cast<std::size_t>(button)];
}
bool Input::GetMouseButtonUp(int button) {
    return validButton(button) && state().up[static_cast<std::size_t>(button)];
}
Vector3 Input::MousePosition() {
    return state().mouse;
}
Vector2 Input::MouseScrollDelta() {
    return state().scroll;
}

int Input::TouchCount() {
    return static_cast<int>(state().touches.size());
}
// A view into the live list, not a copy: the next OnFrameStart erases and adds touches, so it must
// not be kept beyond the frame. The same goes for the reference from GetTouch.
std::span<const Touch> Input::Touches() {
    return state().touches;
}
const Touch& Input::GetTouch(int index) {
    const auto& touches = state().touches;
    if (index < 0 || static_cast<std::size_t>(index) >= touches.size())
        throw std::out_of_range("Input::GetTouch: index " + std::to_string(index) + " out of range");
    return touches[static_cast<std::size_t>(index)];
}

// Escape is the one key tracked; the getters answer false for any other.
bool Input::GetKey(KeyCode key) {
    return key == KeyCode::Escape && state().escapeHeld;
}
bool Input::GetKeyDown(KeyCode key) {
    return key == KeyCode::Escape && state().escapeDown;
}
bool Input::GetKeyUp(KeyCode key) {
    return key == KeyCode::Escape && state().escapeUp;
}

float Input::ScreenDpi() {
    return Screen::Dpi();
}

// The getters show nothing of this input until an OnFrameStart finds it due.
void Input::InjectInput(const InjectedInput& input) {
    state().queue.Push(input);
}
std::size_t Input::QueuedInputCount() {
    return state().queue.Size();
}

void Input::OnApplicationStart() {
    state() = State{};
}

void Input::OnFrameStart(std::uint64_t frame, double realtime) {
    State& s = state();
    // Last frame's changes are cleared before new input is applied; done afterwards, this would
    // wipe out the new ones.
    s.down.fill(false);
    s.up.fill(false);
    s.scroll = {};
    s.escapeDown = false;
    s.escapeUp = false;
    // Finishes a KeyPress: applied in frame 7 it shows down and held there, then up and not held
    // in frame 8. This runs before the due input, so a new press in frame 8 finds the key free and
    // counts as a fresh down.
    if (s.escapeRelease) {
        s.escapeRelease = false;
        s.escapeHeld = false;
        s.escapeUp = true;
    }
    // Finished touches were visible for the frame they ended in and go now, which also frees their
    // finger numbers for new touches.
    std::erase_if(s.touches, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    for (auto& t : s.touches) {
        // The starting assumption for each remaining finger; a move applied below turns it into
        // Moved.
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
    // Due input applies in queue order; input held back for later keeps its place.
    for (const InjectedInput& in : s.queue.TakeDue(frame, realtime)) {
        // Told before apply runs, so it also sees input that apply then turns down with a warning.
        if (auto* tap = SessionTap::Current()) tap->InputApplied(in, frame);
        apply(s, in, realtime);
    }
}

}  // namespace Tech::Velmo::Host
