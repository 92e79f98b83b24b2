#pragma once
// What the headless publisher plug-in answers, read from JSON:
//
//   {
//     "Login":    {"answers": [{"result": "success", "payload": "token-1", "third": "vip", "delay": 0.1}]},
//     "Recharge": [{"answers": [{"result": "failed", "payload": "declined"}]},
//                  {"answers": [{"answer": "RechargeResponse", "payload": "order-7"}]}],
//     "ShareLink": {"returns": false},
//     "AdjustPurchaseEvent": {"error": "tracker offline"}
//   }
//
// Keys are plug-in method names. A value is one step (used for every call)
// or an array of steps (the n-th call takes the n-th, the last one repeats).
// A step has "answers" (sent in order, each after its own delay from the
// call), "returns" (what a method that gives a boolean gives) and "error"
// (the call fails with this text). An answer has "answer" (the callback
// method; defaults to the method's own answer), "result" ("success"),
// "payload" (""), "third" ("", only three-value answers carry it) and
// "delay" (seconds, 0). Unknown keys, methods and answer names are errors.

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API ZorvScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct VELMO_HOST_API ZorvScriptAnswer {
    std::string Answer;
    std::string Result = "success";
    std::string Payload;
    std::string Third;
    double Delay = 0;

    friend bool operator==(const ZorvScriptAnswer&, const ZorvScriptAnswer&) = default;
};

struct VELMO_HOST_API ZorvScriptStep {
    std::vector<ZorvScriptAnswer> Answers;
    bool Returns = true;
    std::optional<std::string> Error;

    friend bool operator==(const ZorvScriptStep&, const ZorvScriptStep&) = default;
};

class VELMO_HOST_API ZorvPluginScript {
public:
    // Limits on what a script may ask for.
    static constexpr std::size_t MaxScriptBytes = 1 << 20;
    static constexpr std::size_t MaxTextBytes = 64 * 1024;
    static constexpr std::size_t MaxStepsPerMethod = 1024;
    static constexpr std::size_t MaxAnswersPerStep = 64;
    static constexpr double MaxDelaySeconds = 3600;
    static constexpr int MaxDepth = 6;

    // Throws ZorvScriptError naming the offending place ("Login[1].answers[0].delay: ...").
    static ZorvPluginScript Parse(std::string_view json);
    static ZorvPluginScript LoadFile(const std::string& path);

    // The step for the call with this 0-based index; null when the script does not name the method.
    const ZorvScriptStep* StepFor(std::string_view method, std::size_t callIndex) const;
    // Every field written out; Parse(ToJson()) gives an equal script.
    std::string ToJson() const;

    std::map<std::string, std::vector<ZorvScriptStep>, std::less<>> Methods;

    friend bool operator==(const ZorvPluginScript&, const ZorvPluginScript&) = default;
};

}  // namespace Tech::Velmo::Host
