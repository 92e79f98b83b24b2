/*
 * Appends calls to one process-wide list and gives readers copies of it, so a result stays fixed
 * while other threads go on recording. The list and the echo flag share one mutex, and entries
 * stay until they are cleared.
 */
#include "host/platform/PlatformCallLog.h"

#include <mutex>

#include "host/core/EngineLog.h"

namespace Tech::Velmo::Host {

namespace {
struct State {
    std::mutex mutex;
    std::vector<PlatformCall> calls;
    bool echo = true;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

std::string PlatformCall::ToString() const {
    std::string text = Service + "." + Method + "(";
    for (std::size_t i = 0; i < Args.size(); ++i) {
        if (i) text += ", ";
        text += Args[i];
    }
    return text + ")";
}

void PlatformCallLog::Record(std::string service, std::string method, std::vector<std::string> args) {
    PlatformCall call{std::move(service), std::move(method), std::move(args)};
    // Read under the lock but used after it, so formatting and engine logging do not hold up other
    // threads.
    bool echo;
    {
        std::lock_guard lock(state().mutex);
        echo = state().echo;
        // Copied, not moved: the echo below still reads the call.
        state().calls.push_back(call);
    }
    if (echo) EngineLog::Info("[platform] " + call.ToString());
}

std::vector<PlatformCall> PlatformCallLog::Calls() {
    std::lock_guard lock(state().mutex);
    return state().calls;
}

// An empty method matches every call of the service; matches keep the order they were recorded in.
std::vector<PlatformCall> PlatformCallLog::CallsOf(std::string_view service, std::string_view method) {
    std::lock_guard lock(state().mutex);
    std::vector<PlatformCall> out;
    for (const auto& c : state().calls)
        if (c.Service == service && (method.empty() || c.Method == method)) out.push_back(c);
    return out;
}

void PlatformCallLog::Clear() {
    std::lock_guard lock(state().mutex);
    state().calls.clear();
}

void PlatformCallLog::SetEcho(bool echo) {
    std::lock_guard lock(state().mutex);
    state().echo = echo;
}

}  // namespace Tech::Velmo::Host
