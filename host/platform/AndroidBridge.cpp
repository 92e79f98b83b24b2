/*
 * Carries calls to platform methods that are looked up at run time by name and arguments. Static
 * methods sit in a process-wide registry behind a mutex and give objects; each object or proxy
 * then has its own table, filled by DeclareMethod. Static and object calls take the first
 * declaration whose parameter kinds fit, while a proxy compares only the name and the argument
 * count. A failed lookup throws AndroidBridgeError, and the declared overloads of that name go
 * into the message for static and object calls.
 */
#include "host/platform/AndroidBridge.h"

#include <fmt/format.h>

#include <map>
#include <mutex>

namespace Tech::Velmo::Host {

namespace {

// The declared form for error messages: "Recharge" taking a string and an integer gives
// "Recharge(String, int)".
std::string signature(std::string_view name, const std::vector<AndroidType>& params) {
    std::string text(name);
    text += '(';
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i) text += ", ";
        text += ToString(params[i]);
    }
    return text + ')';
}

// The argument kinds as a call site shows them ("null" for a null value).
std::string argumentKinds(std::string_view name, const AndroidArgs& args) {
    std::string text(name);
    text += '(';
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) text += ", ";
        const auto& a = args[i];
        text += a.IsNull() ? "null" : a.IsString() ? "String" : a.IsInt() ? "int" : a.IsBool() ? "boolean" : "proxy";
    }
    return text + ')';
}

// No conversions or default arguments: the counts must be equal and each value must fit its own
// parameter. Two empty lists fit.
bool fits(const std::vector<AndroidType>& params, const AndroidArgs& args) {
    if (params.size() != args.size()) return false;
    for (std::size_t i = 0; i < params.size(); ++i)
        if (!args[i].Fits(params[i])) return false;
    return true;
}

struct StaticDecl {
    std::string method;
    std::vector<AndroidType> params;
    AndroidBridge::StaticMethod body;
};

struct AndroidRegistry {
    std::mutex mutex;
    // std::less<> lets CallStatic search with a string_view without building a std::string.
    std::map<std::string, std::vector<StaticDecl>, std::less<>> classes;
};
AndroidRegistry& androidRegistry() {
    static AndroidRegistry r;
    return r;
}

}  // namespace

std::string_view ToString(AndroidType type) {
    switch (type) {
        case AndroidType::Void: return "void";
        case AndroidType::String: return "String";
        case AndroidType::Int: return "int";
        case AndroidType::Bool: return "boolean";
        case AndroidType::Proxy: return "proxy";
    }
    return "?";
}

// A null pointer leaves the value null rather than a proxy, so IsProxy is false for it and
// ToString can ask a stored proxy for its name.
AndroidValue::AndroidValue(std::shared_ptr<AndroidProxy> p) {
    if (p) v_ = std::move(p);
}

const std::string& AndroidValue::AsString() const {
    // Static, because the function returns a reference that must stay valid after it ends.
    static const std::string empty;
    if (IsNull()) return empty;
    if (const auto* s = std::get_if<std::string>(&v_)) return *s;
    throw AndroidBridgeError("Bridge value " + ToString() + " is not a String");
}

// Null throws here, as it does in AsBool; only strings and proxies have a reading for null.
std::int32_t AndroidValue::AsInt() const {
    if (const auto* i = std::get_if<std::int32_t>(&v_)) return *i;
    throw AndroidBridgeError("Bridge value " + ToString() + " is not an int");
}

bool AndroidValue::AsBool() const {
    if (const auto* b = std::get_if<bool>(&v_)) return *b;
    throw AndroidBridgeError("Bridge value " + ToString() + " is not a boolean");
}

std::shared_ptr<AndroidProxy> AndroidValue::AsProxy() const {
    if (IsNull()) return nullptr;
    if (const auto* p = std::get_if<std::shared_ptr<AndroidProxy>>(&v_)) return *p;
    throw AndroidBridgeError("Bridge value " + ToString() + " is not a proxy");
}

bool AndroidValue::Fits(AndroidType param) const {
    switch (param) {
        case AndroidType::String: return IsString() || IsNull();
        case AndroidType::Int: return IsInt();
        case AndroidType::Bool: return IsBool();
        case AndroidType::Proxy: return IsProxy() || IsNull();
        // Void describes a result only, so a method declared with a Void parameter can't be
        // matched by a call.
        case AndroidType::Void: return false;
    }
    return false;
}

std::string AndroidValue::ToString() const {
    if (IsNull()) return "null";
    if (const auto* s = std::get_if<std::string>(&v_)) {
        std::string text = "\"";
        for (char c : *s) {
            // Quotes and backslashes are escaped so that the end of the text stays clear: a"b is
            // shown as "a\"b". Other characters, line breaks included, pass unchanged.
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        return text + '"';
    }
    if (const auto* i = std::get_if<std::int32_t>(&v_)) return std::to_string(*i);
    if (const auto* b = std::get_if<bool>(&v_)) return *b ? "true" : "false";
    return "<proxy " + std::get<std::shared_ptr<AndroidProxy>>(v_)->InterfaceName() + ">";
}

std::string FormatAndroidCall(std::string_view method, const AndroidArgs& args) {
    std::string text(method);
    text += '(';
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) text += ", ";
        text += args[i].ToString();
    }
    return text + ')';
}

// Duplicates aren't looked for: a second declaration with the same name and kinds is never
// reached, because resolve stops at the first fit.
void AndroidObject::DeclareMethod(std::string name, std::vector<AndroidType> params, AndroidType returns, Method body) {
    methods_.push_back({std::move(name), std::move(params), returns, std::move(body)});
}

// Overloads are tried in declaration order. Null fits both a string and a proxy, so with f(String)
// declared before f(proxy), a call f(null) takes the string one. The result refers into methods_,
// so the table must not grow while a call is running.
const AndroidObject::Decl& AndroidObject::resolve(std::string_view method, const AndroidArgs& args) const {
    std::string candidates;
    for (const auto& m : methods_) {
        if (m.name != method) continue;
        if (fits(m.params, args)) return m;
        if (!candidates.empty()) candidates += ", ";
        candidates += signature(m.name, m.params);
    }
    // No candidates means the name itself is unknown; otherwise the message shows the kinds passed
    // beside the overloads that exist.
    if (candidates.empty())
        throw AndroidBridgeError(fmt::format("No method {0} on class {1}", method, className_));
    throw AndroidBridgeError(fmt::format("No method {0} on class {1}; it has {2}", argumentKinds(method, args),
                                         className_, candidates));
}

void AndroidObject::Call(std::string_view method, const AndroidArgs& args) {
    const auto& m = resolve(method, args);
    m.body(args);
}

bool AndroidObject::CallBool(std::string_view method, const AndroidArgs& args) {
    const auto& m = resolve(method, args);
    // The declared result is checked before the body runs, so a wrong call has no side effects.
    // AsBool still throws if the body returns something other than it declared.
    if (m.returns != AndroidType::Bool)
        throw AndroidBridgeError(fmt::format("Method {0} of class {1} gives {2}, not boolean",
                                             signature(m.name, m.params), className_, ToString(m.returns)));
    return m.body(args).AsBool();
}

void AndroidProxy::DeclareMethod(std::string name, std::size_t argCount, Handler handler) {
    methods_.push_back({std::move(name), argCount, std::move(handler)});
}

void AndroidProxy::Invoke(std::string_view method, const AndroidArgs& args) {
    // Argument kinds aren't compared, so a handler finds a wrong kind only when it reads the
    // value. The first match ends the search, and its handler's exceptions reach the caller.
    for (const auto& m : methods_)
        if (m.name == method && m.argCount == args.size()) return m.handler(args);
    throw AndroidBridgeError(fmt::format("Proxy for {0} has no method {1} with {2} argument(s)", interfaceName_, method,
                                         args.size()));
}

void AndroidBridge::RegisterStatic(std::string className, std::string method, std::vector<AndroidType> params,
                                   StaticMethod body) {
    auto& r = androidRegistry();
    std::lock_guard lock(r.mutex);
    // Creates the class on its first registration; there is no separate step to declare one.
    auto& decls = r.classes[std::move(className)];
    for (auto& d : decls)
        if (d.method == method && d.params == params) {
            // Same name and same kinds: only the body changes, and the declaration keeps its place
            // in the order in which CallStatic tries overloads. Different kinds add an overload.
            d.body = std::move(body);
            return;
        }
    decls.push_back({std::move(method), std::move(params), std::move(body)});
}

std::shared_ptr<AndroidObject> AndroidBridge::CallStatic(std::string_view className, std::string_view method,
                                                         const AndroidArgs& args) {
    // Copied under the lock and run after its release. The body may therefore register or call
    // static methods itself without deadlocking on the mutex, and replacing the method meanwhile
    // doesn't disturb the running copy.
    StaticMethod body;
    {
        auto& r = androidRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.classes.find(className);
        if (it == r.classes.end()) throw AndroidBridgeError(fmt::format("No class {0}", className));
        std::string candidates;
        for (const auto& d : it->second) {
            if (d.method != method) continue;
            if (fits(d.params, args)) {
                body = d.body;
                break;
            }
            if (!candidates.empty()) candidates += ", ";
            candidates += signature(d.method, d.params);
        }
        // `body` is still empty when no declaration fitted.
        if (!body) {
            if (candidates.empty())
                throw AndroidBridgeError(fmt::format("No static method {0} on class {1}", method, className));
            throw AndroidBridgeError(fmt::format("No static method {0} on class {1}; it has {2}",
                                                 argumentKinds(method, args), className, candidates));
        }
    }
    return body(args);
}

}  // namespace Tech::Velmo::Host
