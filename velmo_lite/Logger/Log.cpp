#include "velmo_lite/Logger/Log.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "support/ExceptionText.h"
#include "velmo_lite/Logger/LogAssemblyNameGetter.h"
#include "velmo_lite/Logger/LoggerUtils.h"
#include "velmo_lite/Logger/SimpleLogger.h"

namespace Tech::Velmo::Logger {

namespace {
struct LogState {
    std::vector<std::shared_ptr<ILogAppender>> appenders{std::make_shared<SimpleLogger>()};
    LogConfig cfg;
    std::shared_ptr<ILogTagsGetter> tagsGetter = std::make_shared<LogAssemblyNameGetter>();
    // The default getter has no side effects, so while no tag is configured
    // the tags cannot change the outcome and are not looked up at all.
    bool defaultGetter = true;
};

LogState& state() {
    static LogState s;
    return s;
}

// The message on one line, the stack right below it: the appenders may be
// what is broken, so this goes straight to standard output.
void reportAppenderFailure(const char* message) {
    std::string stack;
    LoggerUtils::AppendStackTrace(stack, LoggerUtils::logIndent);
    if (stack.starts_with(LoggerUtils::LineSeparator)) stack.erase(0, LoggerUtils::LineSeparator.size());
    std::fprintf(stdout, "%s\n%s\n", message, stack.c_str());
    std::fflush(stdout);
}
}  // namespace

std::string LogCaller::MemberName() const {
    if (!Function) return {};
    std::string_view sig(Function);
    int depth = 0;
    std::size_t end = sig.size();
    // Clang spells unnamed namespaces "(anonymous namespace)": not the parameter list.
    constexpr std::string_view anonymous = "(anonymous namespace)";
    for (std::size_t i = 0; i < sig.size(); ++i) {
        char c = sig[i];
        if (c == '(' && sig.substr(i).starts_with(anonymous)) {
            i += anonymous.size() - 1;
            continue;
        }
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (c == '(' && depth == 0) {
            end = i;
            break;
        }
    }
    std::string_view head = sig.substr(0, end);
    // The member is what follows the last "::" or space outside template brackets.
    depth = 0;
    for (std::size_t i = head.size(); i-- > 0;) {
        char c = head[i];
        if (c == '>') ++depth;
        else if (c == '<') --depth;
        else if (depth == 0 && (c == ' ' || c == ':')) return std::string(head.substr(i + 1));
    }
    return std::string(head);
}

bool Log::Passes(VelmoLogType type, const LogCaller& caller) {
    auto& s = state();
    if (s.cfg.Levels.empty() && s.defaultGetter) return (static_cast<int>(type) & s.cfg.DefaultLevel) != 0;
    const std::string name = caller.MemberName();
    auto tags = s.tagsGetter->GetTags(name, caller.File ? caller.File : "", caller.Line);
    return s.cfg.Check(tags ? &*tags : nullptr, type);
}

void Log::Record(VelmoLogType type, const LogMessage& msg, const std::exception_ptr& ex, const LogCaller& caller) {
    if (!Passes(type, caller)) return;
    deliver(type, msg.Text(), ex, caller);
}

namespace {
std::atomic<std::uint64_t> g_exceptionRecords{0};
}  // namespace

std::uint64_t Log::ExceptionRecords() {
    return g_exceptionRecords.load(std::memory_order_relaxed);
}

void Log::deliver(VelmoLogType type, std::string_view text, const std::exception_ptr& ex, const LogCaller& caller) {
    if (ex && type == VelmoLogType::Error) g_exceptionRecords.fetch_add(1, std::memory_order_relaxed);
    auto& s = state();
    const std::string location = LoggerUtils::ToLocation(caller.MemberName(), caller.File ? caller.File : "", caller.Line);
    // The length is read again before each call: an appender may add another.
    for (std::size_t i = 0; i < s.appenders.size(); ++i) {
        std::shared_ptr<ILogAppender> appender = s.appenders[i];
        if (!appender) continue;
        try {
            appender->Record(type, text, location, ex);
        } catch (...) {
            reportAppenderFailure(Support::ExceptionText(std::current_exception()).c_str());
        }
    }
}

void Log::SetAppender(std::shared_ptr<ILogAppender> appender) {
    auto& s = state();
    s.appenders.clear();
    s.appenders.push_back(std::move(appender));
}

void Log::AddAppender(std::shared_ptr<ILogAppender> appender) { state().appenders.push_back(std::move(appender)); }

void Log::AddConfig(std::string_view tag, int mask) { state().cfg.Add(tag, mask); }

void Log::SetTagsGetter(std::shared_ptr<ILogTagsGetter> getter) {
    if (!getter) return;
    auto& s = state();
    s.defaultGetter = dynamic_cast<LogAssemblyNameGetter*>(getter.get()) != nullptr &&
                      typeid(*getter) == typeid(LogAssemblyNameGetter);
    s.tagsGetter = std::move(getter);
}

const LogConfig& Log::Config() { return state().cfg; }

}  // namespace Tech::Velmo::Logger
