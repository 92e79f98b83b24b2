#pragma once
// Run-time type names in the framework's dotted form: the demangled C++ name
// with "::" shown as ".", so Tech::Velmo::Msg::MsgData prints Tech.Velmo.Msg.MsgData.

#include <cstddef>
#include <string>
#include <string_view>
#include <typeinfo>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Sys {

class VELMO_LITE_API TypeNames {
public:
    // Full dotted name of a type ("Tech.Velmo.Sys.Object"); cached, thread-safe.
    static const std::string& FullName(const std::type_info& type);
    // Last segment of the full name ("Object"); template arguments are kept.
    static std::string SimpleName(const std::type_info& type);
    // The demangled C++ name as the compiler spells it ("Tech::Velmo::Sys::Object").
    static std::string Demangle(const char* mangled);
    // "a::b::C" -> "a.b.C"; leaves anything else alone.
    static std::string Dotted(std::string_view cxxName);
    // Last dotted segment of a full name, ignoring dots inside template brackets.
    static std::string_view LastSegment(std::string_view fullName);

    // Drops the cached names of the types whose mangled name `pick` chooses
    // (the caller passes type_info::name(), which points into the library
    // that defines the type): a game module's types, before its library is
    // unloaded, since the cache compares its keys by their names.
    template <class P>
    static std::size_t Forget(P pick) {
        return forget([](const char* name, void* p) { return (*static_cast<P*>(p))(name); }, &pick);
    }

    template <class T>
    static const std::string& FullNameOf() {
        return FullName(typeid(T));
    }

private:
    static std::size_t forget(bool (*pick)(const char* name, void* data), void* data);
};

}  // namespace Tech::Velmo::Sys
