#pragma once
// Input scripts: JSON lines that drive the input queue of a headless run.
// Each non-blank line is one object with when it happens, "frame" (a frame
// number, from 1) or "time" (seconds of real time since start-up), and one
// event:
//   {"frame": 10, "mouse": "down", "button": 0, "x": 200, "y": 140}
//   {"frame": 12, "mouse": "up"}                  move, down, up; x and y optional but for move
//   {"time": 0.5, "touch": "began", "finger": 0, "x": 200, "y": 140}
//   {"frame": 14, "touch": "ended", "finger": 0}  began, moved, ended, cancelled
//   {"frame": 20, "wheel": -1.5}
//   {"frame": 30, "key": "escape"}                escape or back; "action": press (default), down, up
// A line that is not such an object stops the parse with its line number.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"
#include "host/input/Input.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API InputScriptError {
    std::size_t line = 0;  // 1-based
    std::string message;
};

struct VELMO_HOST_API InputScriptResult {
    std::vector<InjectedInput> events;
    std::optional<InputScriptError> error;
};

class VELMO_HOST_API InputScript {
public:
    static constexpr std::size_t MaxLineBytes = 4096;
    static constexpr std::size_t MaxEvents = 1000000;
    static constexpr std::size_t MaxFileBytes = 64u << 20;

    static InputScriptResult Parse(std::string_view text);
    // Reads and parses a file; a file that cannot be read or is too large is an error on line 0.
    static InputScriptResult Load(const std::string& path);
    // One line; the error message when it is not an event.
    static std::optional<InjectedInput> ParseLine(std::string_view line, std::string& error);
    // Queues every event.
    static void Inject(const std::vector<InjectedInput>& events);
};

}  // namespace Tech::Velmo::Host
