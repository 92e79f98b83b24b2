#include "host/input/InputScript.h"

#include "host/core/StrictJson.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <set>

namespace Tech::Velmo::Host {

namespace {

using json = nlohmann::json;

constexpr double MaxCoordinate = 1e7;
constexpr std::uint64_t MaxFrame = 1ull << 40;
constexpr double MaxTime = 1e9;
constexpr int MaxFinger = 1023;

bool number(const json& obj, const char* key, double& out, std::string& error) {
    const auto it = obj.find(key);
    if (it == obj.end()) return false;
    if (!it->is_number() || !std::isfinite(it->get<double>())) {
        error = std::string("\"") + key + "\" must be a finite number";
        return false;
    }
    out = it->get<double>();
    return true;
}

std::optional<Vector2> point(const json& obj, const char* kx, const char* ky, bool required, std::string& error) {
    const bool hasX = obj.contains(kx), hasY = obj.contains(ky);
    if (!hasX && !hasY) {
        if (required) error = std::string("\"") + kx + "\" and \"" + ky + "\" are required";
        return std::nullopt;
    }
    if (hasX != hasY) {
        error = std::string("\"") + kx + "\" and \"" + ky + "\" go together";
        return std::nullopt;
    }
    double x = 0, y = 0;
    if (!number(obj, kx, x, error) || !number(obj, ky, y, error)) return std::nullopt;
    if (std::fabs(x) > MaxCoordinate || std::fabs(y) > MaxCoordinate) {
        error = "position out of range";
        return std::nullopt;
    }
    return Vector2(static_cast<float>(x), static_cast<float>(y));
}

bool integer(const json& obj, const char* key, std::int64_t lo, std::int64_t hi, std::int64_t& out, std::string& error) {
    const auto& v = obj.at(key);
    if (!v.is_number_integer()) {
        error = std::string("\"") + key + "\" must be an integer";
        return false;
    }
    const bool inRange = v.is_number_unsigned()
                             ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(hi) && static_cast<std::int64_t>(v.get<std::uint64_t>()) >= lo
                             : v.get<std::int64_t>() >= lo && v.get<std::int64_t>() <= hi;
    if (!inRange) {
        error = std::string("\"") + key + "\" out of range";
        return false;
    }
    out = v.get<std::int64_t>();
    return true;
}

}  // namespace

std::optional<InjectedInput> InputScript::ParseLine(std::string_view line, std::string& error) {
    error.clear();
    if (line.size() > MaxLineBytes) {
        error = "line longer than " + std::to_string(MaxLineBytes) + " bytes";
        return std::nullopt;
    }
    json obj = StrictJson::Parse(line, error, 4);
    if (!error.empty()) return std::nullopt;
    if (!obj.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    static const std::set<std::string, std::less<>> known = {"frame", "time", "mouse", "button", "x", "y", "touch", "finger",
                                                             "rawX", "rawY", "wheel", "key", "action"};
    for (const auto& [key, value] : obj.items())
        if (!known.count(key)) {
            error = "unknown member \"" + key + "\"";
            return std::nullopt;
        }

    InjectedInput in;
    const bool hasFrame = obj.contains("frame"), hasTime = obj.contains("time");
    if (hasFrame == hasTime) {
        error = "exactly one of \"frame\" and \"time\" is required";
        return std::nullopt;
    }
    if (hasFrame) {
        std::int64_t f = 0;
        if (!integer(obj, "frame", 1, static_cast<std::int64_t>(MaxFrame), f, error)) return std::nullopt;
        in.frame = static_cast<std::uint64_t>(f);
    } else {
        double t = 0;
        if (!number(obj, "time", t, error)) return std::nullopt;
        if (t < 0 || t > MaxTime) {
            error = "\"time\" out of range";
            return std::nullopt;
        }
        in.time = t;
    }

    const int kinds = int(obj.contains("mouse")) + int(obj.contains("touch")) + int(obj.contains("wheel")) + int(obj.contains("key"));
    if (kinds != 1) {
        error = "exactly one of \"mouse\", \"touch\", \"wheel\" and \"key\" is required";
        return std::nullopt;
    }
    auto onlyWith = [&](std::initializer_list<const char*> allowed) {
        for (const auto& [key, value] : obj.items()) {
            if (key == "frame" || key == "time") continue;
            bool ok = false;
            for (const char* a : allowed) ok = ok || key == a;
            if (!ok) {
                error = "\"" + key + "\" does not belong to this event";
                return false;
            }
        }
        return true;
    };
    auto text = [&](const char* key, std::string& out) {
        const auto& v = obj.at(key);
        if (!v.is_string()) {
            error = std::string("\"") + key + "\" must be a string";
            return false;
        }
        out = v.get<std::string>();
        return true;
    };
    using K = InjectedInput::Kind;
    std::string what;

    if (obj.contains("mouse")) {
        if (!onlyWith({"mouse", "button", "x", "y"}) || !text("mouse", what)) return std::nullopt;
        if (what == "down") in.kind = K::MouseDown;
        else if (what == "up") in.kind = K::MouseUp;
        else if (what == "move") in.kind = K::MouseMove;
        else {
            error = "\"mouse\" must be down, up or move";
            return std::nullopt;
        }
        if (obj.contains("button")) {
            if (in.kind == K::MouseMove) {
                error = "a mouse move has no button";
                return std::nullopt;
            }
            std::int64_t b = 0;
            if (!integer(obj, "button", 0, Input::MouseButtonCount - 1, b, error)) return std::nullopt;
            in.button = static_cast<int>(b);
        }
        in.position = point(obj, "x", "y", in.kind == K::MouseMove, error);
        if (!error.empty()) return std::nullopt;
        return in;
    }
    if (obj.contains("touch")) {
        if (!onlyWith({"touch", "finger", "x", "y", "rawX", "rawY"}) || !text("touch", what)) return std::nullopt;
        if (what == "began") in.kind = K::TouchBegan;
        else if (what == "moved") in.kind = K::TouchMoved;
        else if (what == "ended") in.kind = K::TouchEnded;
        else if (what == "cancelled" || what == "canceled") in.kind = K::TouchCanceled;
        else {
            error = "\"touch\" must be began, moved, ended or cancelled";
            return std::nullopt;
        }
        if (!obj.contains("finger")) {
            error = "\"finger\" is required";
            return std::nullopt;
        }
        std::int64_t f = 0;
        if (!integer(obj, "finger", 0, MaxFinger, f, error)) return std::nullopt;
        in.fingerId = static_cast<int>(f);
        in.position = point(obj, "x", "y", in.kind == K::TouchBegan || in.kind == K::TouchMoved, error);
        if (!error.empty()) return std::nullopt;
        in.rawPosition = point(obj, "rawX", "rawY", false, error);
        if (!error.empty()) return std::nullopt;
        return in;
    }
    if (obj.contains("wheel")) {
        if (!onlyWith({"wheel"})) return std::nullopt;
        double d = 0;
        if (!number(obj, "wheel", d, error)) return std::nullopt;
        if (std::fabs(d) > MaxCoordinate) {
            error = "\"wheel\" out of range";
            return std::nullopt;
        }
        in.kind = K::Wheel;
        in.wheel = Vector2(0, static_cast<float>(d));
        return in;
    }
    if (!onlyWith({"key", "action"}) || !text("key", what)) return std::nullopt;
    if (what != "escape" && what != "back") {
        error = "\"key\" must be escape or back";
        return std::nullopt;
    }
    in.key = KeyCode::Escape;
    in.kind = K::KeyPress;
    if (obj.contains("action")) {
        std::string action;
        if (!text("action", action)) return std::nullopt;
        if (action == "down") in.kind = K::KeyDown;
        else if (action == "up") in.kind = K::KeyUp;
        else if (action != "press") {
            error = "\"action\" must be press, down or up";
            return std::nullopt;
        }
    }
    return in;
}

InputScriptResult InputScript::Parse(std::string_view text) {
    InputScriptResult result;
    std::size_t lineNo = 0;
    std::string error;
    while (!text.empty()) {
        ++lineNo;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        auto in = ParseLine(line, error);
        if (!in) {
            result.events.clear();
            result.error = InputScriptError{lineNo, error};
            return result;
        }
        if (result.events.size() >= MaxEvents) {
            result.events.clear();
            result.error = InputScriptError{lineNo, "more than " + std::to_string(MaxEvents) + " events"};
            return result;
        }
        result.events.push_back(*in);
    }
    return result;
}

InputScriptResult InputScript::Load(const std::string& path) {
    InputScriptResult result;
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        result.error = InputScriptError{0, "cannot read " + path};
        return result;
    }
    std::string text;
    char buf[65536];
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(f.gcount()));
        if (text.size() > MaxFileBytes) {
            result.error = InputScriptError{0, path + " is larger than " + std::to_string(MaxFileBytes) + " bytes"};
            return result;
        }
    }
    if (f.bad()) {
        result.error = InputScriptError{0, "cannot read " + path};
        return result;
    }
    return Parse(text);
}

void InputScript::Inject(const std::vector<InjectedInput>& events) {
    for (const auto& e : events) Input::InjectInput(e);
}

}  // namespace Tech::Velmo::Host
