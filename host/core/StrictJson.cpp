/*
 * Parses JSON text strictly, turning each refusal into a discarded value plus a reason. A NUL
 * check comes first, then nlohmann's parser runs with a callback that tracks depth and member
 * names. The first reason found is the one reported.
 */
#include "host/core/StrictJson.h"

#include <set>
#include <vector>

namespace Tech::Velmo::Host {

nlohmann::json StrictJson::Parse(std::string_view text, std::string& error, int maxDepth) {
    using json = nlohmann::json;
    error.clear();
    if (text.find('\0') != std::string_view::npos) {
        error = "contains a NUL byte";
        return json(json::value_t::discarded);
    }
    // The member names of every object still open, innermost last.
    std::vector<std::set<std::string, std::less<>>> open;
    json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
        // Returning false drops a value but does not stop the parser, so later events must not
        // replace the reason.
        if (!error.empty()) return false;
        if (depth > maxDepth) {
            error = "nested too deeply (more than " + std::to_string(maxDepth) + " levels)";
            return false;
        }
        switch (event) {
            case json::parse_event_t::object_start:
                open.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!open.empty()) open.pop_back();
                break;
            case json::parse_event_t::key:
                if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second)
                    error = "duplicate member \"" + parsed.get<std::string>() + "\"";
                break;
            default:
                break;
        }
        return error.empty();
    };
    json doc;
    try {
        doc = json::parse(text.begin(), text.end(), check);
    } catch (const json::exception& e) {
        // A syntax error after a refusal keeps the earlier reason.
        if (error.empty()) error = std::string("not JSON (") + e.what() + ")";
    }
    if (!error.empty()) return json(json::value_t::discarded);
    return doc;
}

}  // namespace Tech::Velmo::Host
