#pragma once
// The Android object bridge: platform classes, objects and proxies addressed
// by name, as a phone's bridge offers them.
//
//   auto plugin = AndroidBridge::CallStatic("tech.velmo.zorv.ZorvPlugin", "getInstance");
//   plugin->Call("Recharge", {AndroidValue("ref"), AndroidValue("gem_1"), AndroidValue("s1"), AndroidValue("gp")});
//   bool ok = plugin->CallBool("ShareLink", {AndroidValue("https://example.com/")});
//
// Arguments are strings, boxed 32-bit integers, boxed booleans, proxies and
// null. A call is matched by name and by the kinds of its arguments against
// the methods the class declares; an unknown class, method or argument list
// throws AndroidBridgeError naming what was asked for and what exists.
//
// A proxy (AndroidProxy) implements a named platform interface: the platform
// calls it by method name, from any of its threads, and the call goes to the
// handler declared under the same name and argument count.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class AndroidProxy;

class VELMO_HOST_API AndroidBridgeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kind of a parameter, an argument or a result.
enum class AndroidType { Void, String, Int, Bool, Proxy };

// "String", "int", "boolean", "proxy", "void".
VELMO_HOST_API std::string_view ToString(AndroidType type);

// One boxed value crossing the bridge. Null is accepted wherever a string or a proxy is.
class VELMO_HOST_API AndroidValue {
public:
    AndroidValue() = default;  // null
    AndroidValue(std::nullptr_t) {}
    AndroidValue(std::string s) : v_(std::move(s)) {}
    AndroidValue(std::string_view s) : v_(std::string(s)) {}
    AndroidValue(const char* s) : v_(std::string(s)) {}
    AndroidValue(std::int32_t i) : v_(i) {}
    AndroidValue(bool b) : v_(b) {}
    AndroidValue(std::shared_ptr<AndroidProxy> p);

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsString() const { return std::holds_alternative<std::string>(v_); }
    bool IsInt() const { return std::holds_alternative<std::int32_t>(v_); }
    bool IsBool() const { return std::holds_alternative<bool>(v_); }
    bool IsProxy() const { return std::holds_alternative<std::shared_ptr<AndroidProxy>>(v_); }

    // The value; throws AndroidBridgeError for another kind. A null string reads as "".
    const std::string& AsString() const;
    std::int32_t AsInt() const;
    bool AsBool() const;
    // Null for a null value.
    std::shared_ptr<AndroidProxy> AsProxy() const;

    // Whether the value may be passed for a parameter of this kind.
    bool Fits(AndroidType param) const;
    // How a call log shows it: "text" quoted, 7, true, null, <proxy interface>.
    std::string ToString() const;

    friend bool operator==(const AndroidValue& a, const AndroidValue& b) { return a.v_ == b.v_; }

private:
    std::variant<std::monostate, std::string, std::int32_t, bool, std::shared_ptr<AndroidProxy>> v_;
};

using AndroidArgs = std::vector<AndroidValue>;

// A platform object with methods by name. Classes declare their methods in
// their constructor; the table is read-only afterwards.
class VELMO_HOST_API AndroidObject {
public:
    using Method = std::function<AndroidValue(const AndroidArgs&)>;

    explicit AndroidObject(std::string className) : className_(std::move(className)) {}
    virtual ~AndroidObject() = default;
    AndroidObject(const AndroidObject&) = delete;
    AndroidObject& operator=(const AndroidObject&) = delete;

    const std::string& ClassName() const { return className_; }

    // Calls `method` with `args`, discarding any result.
    void Call(std::string_view method, const AndroidArgs& args = {});
    // Calls a method that gives a boolean.
    bool CallBool(std::string_view method, const AndroidArgs& args = {});

protected:
    void DeclareMethod(std::string name, std::vector<AndroidType> params, AndroidType returns, Method body);

private:
    struct Decl {
        std::string name;
        std::vector<AndroidType> params;
        AndroidType returns;
        Method body;
    };
    const Decl& resolve(std::string_view method, const AndroidArgs& args) const;

    std::string className_;
    std::vector<Decl> methods_;
};

// A proxy for a named platform interface. Subclasses declare their handlers
// in the constructor (the table is read-only afterwards), so Invoke is safe
// from any thread; whether a handler is, is the subclass's business.
class VELMO_HOST_API AndroidProxy : public std::enable_shared_from_this<AndroidProxy> {
public:
    using Handler = std::function<void(const AndroidArgs&)>;

    explicit AndroidProxy(std::string interfaceName) : interfaceName_(std::move(interfaceName)) {}
    virtual ~AndroidProxy() = default;
    AndroidProxy(const AndroidProxy&) = delete;
    AndroidProxy& operator=(const AndroidProxy&) = delete;

    const std::string& InterfaceName() const { return interfaceName_; }

    // The platform's call: runs the handler of the same name and argument
    // count. Throws AndroidBridgeError when there is none.
    void Invoke(std::string_view method, const AndroidArgs& args);

protected:
    void DeclareMethod(std::string name, std::size_t argCount, Handler handler);

private:
    struct Decl {
        std::string name;
        std::size_t argCount;
        Handler handler;
    };
    std::string interfaceName_;
    std::vector<Decl> methods_;
};

// Classes by fully qualified name, with their static methods.
class VELMO_HOST_API AndroidBridge {
public:
    using StaticMethod = std::function<std::shared_ptr<AndroidObject>(const AndroidArgs&)>;

    // Adds (or replaces) a static method of `className`. Any thread.
    static void RegisterStatic(std::string className, std::string method, std::vector<AndroidType> params,
                               StaticMethod body);

    // Calls a static method that gives an object.
    static std::shared_ptr<AndroidObject> CallStatic(std::string_view className, std::string_view method,
                                                     const AndroidArgs& args = {});
};

// "Login()", "Recharge(\"r\", 7, true)".
VELMO_HOST_API std::string FormatAndroidCall(std::string_view method, const AndroidArgs& args);

}  // namespace Tech::Velmo::Host
