#pragma once
// Identifier forms, letter and base-64 number texts, integer lists, hex text
// and dumps, and access to an object's properties by name.
//
// Properties are the public data members declared with Boost.Describe
// (BOOST_DESCRIBE_STRUCT / BOOST_DESCRIBE_CLASS). Polymorphic objects are
// looked up by their dynamic type in the type registry, so a base pointer
// reaches the members of a registered derived class; otherwise the static
// type's description is used.

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Sys/Type.h"

namespace Tech::Velmo::Utils {

class VELMO_LITE_API LangUtils {
public:
    static constexpr std::string_view SFString = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";
    static constexpr std::string_view HEXString = "0123456789ABCDEF";

    static std::string ChangeWithVariableOrder(std::string_view value);
    static bool checkWithVariableOrder(std::string_view value);
    static std::string toVarFormat(std::string_view str);
    // "\uXXXX" escapes replaced by their characters.
    static std::string unicodeToChs(std::string_view str);
    // Base 64 with the SFString digits, left-padded with '0' to `len`.
    // A negative value has no digits: std::invalid_argument.
    static std::string To64Num(std::int64_t v, int len = 0);
    static std::string NumToLetter(std::int32_t value);
    static std::int32_t LetterToNum(std::string_view value);
    static std::string IntsToString(std::span<const std::int32_t> val);
    // Pieces split at ','; a piece that is not a decimal integer throws std::invalid_argument.
    static std::optional<std::vector<std::int32_t>> StringToInts(const std::optional<std::string>& str);
    static std::vector<std::int32_t> StringToInts(std::string_view str);

    static std::string ToHexStr(std::span<const std::uint8_t> data);
    static std::string ToHexStr(std::int32_t value);
    static std::string ToHexStr(std::uint32_t value);
    static std::string DumpData(std::span<const std::uint8_t> data, std::string_view endLine = "\n",
                                std::string_view indent = "");
    static std::string ToCamelCase(std::string_view name, bool firstUpcase = true);
    static std::string ToCStyleCase(std::string_view name);

    // Sets the property `name`; the value must hold the member's exact type
    // (std::invalid_argument otherwise). Null logs "Object is null".
    template <class T>
    static void SetProp(T* obj, std::string_view name, const std::any& value) {
        if (!obj) return setProp(nullptr, nullptr, name, value);
        const View v = viewOf(obj);
        setProp(v.object, &v.type, name, value);
    }
    template <class T>
    static std::any GetProp(const T* obj, std::string_view name) {
        if (!obj) return getProp(nullptr, nullptr, name);
        const View v = viewOf(const_cast<T*>(obj));
        return getProp(v.object, &v.type, name);
    }
    template <class S, class D>
    static void CopyProps(const S* srcObj, D* dstObj, std::span<const std::string> ignored = {}) {
        if (!srcObj || !dstObj) return;
        const View s = viewOf(const_cast<S*>(srcObj));
        const View d = viewOf(dstObj);
        copyProps(s.object, s.type, d.object, d.type, ignored);
    }
    template <class S, class D>
    static void CopyProps(const S* srcObj, D* dstObj, std::initializer_list<std::string> ignored) {
        CopyProps(srcObj, dstObj, std::span<const std::string>(ignored.begin(), ignored.size()));
    }

    // The members and name used for an object of static type T (tests, tools).
    struct TypeView {
        std::string FullName;
        const std::vector<Sys::MemberInfo>* Members = nullptr;
    };

private:
    struct View {
        void* object;
        TypeView type;
    };

    template <class T>
    static const std::vector<Sys::MemberInfo>& staticMembers() {
        static const std::vector<Sys::MemberInfo> members = Sys::detail::DescribeMembers<T>();
        return members;
    }

    template <class T>
    static View viewOf(T* obj) {
        if constexpr (std::is_polymorphic_v<T>) {
            const std::type_info& dynamic = typeid(*obj);
            if (const Sys::Type* t = Sys::TypeRegistry::Find(dynamic)) {
                return {dynamic_cast<void*>(obj), {t->FullName(), &t->Members()}};
            }
            if (dynamic != typeid(T)) {
                // An unregistered derived class: only the static type's members are known.
                return {static_cast<void*>(obj), {Sys::TypeNames::FullName(dynamic), &staticMembers<T>()}};
            }
        }
        if (const Sys::Type* t = Sys::TypeRegistry::Find(typeid(T))) {
            return {static_cast<void*>(obj), {t->FullName(), &t->Members()}};
        }
        return {static_cast<void*>(obj), {Sys::TypeNames::FullNameOf<T>(), &staticMembers<T>()}};
    }

    static void setProp(void* obj, const TypeView* type, std::string_view name, const std::any& value);
    static std::any getProp(const void* obj, const TypeView* type, std::string_view name);
    static void copyProps(const void* src, const TypeView& srcType, void* dst, const TypeView& dstType,
                          std::span<const std::string> ignored);
};

}  // namespace Tech::Velmo::Utils
