#pragma once
// The type registry: types named at run time, with a factory, their bases and
// their described members. Components created by type name, plug-ins found in
// a game module, save-object kinds and CSV record types all come from here.
//
// Register a type in one source file of the module that defines it:
//   VELMO_REGISTER_TYPE(MyGame::HeroPlugin, Tech::Velmo::Stage::Core::IGamePlugin)
// The first argument is the type, the rest are its direct bases (classes or
// interfaces) through which the registry may hand out instances. Members
// declared with BOOST_DESCRIBE_STRUCT / BOOST_DESCRIBE_CLASS are listed too.

#include <any>
#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Sys/TypeNames.h"

#ifndef VELMO_MODULE_NAME
#define VELMO_MODULE_NAME ""
#endif

namespace Tech::Velmo::Sys {

// One public data member, read and written as a std::any of its exact type.
struct VELMO_LITE_API MemberInfo {
    std::string Name;
    std::type_index ValueType = typeid(void);
    std::function<std::any(const void*)> Get;
    // False when the value is not of the member's exact type.
    std::function<bool(void*, const std::any&)> Set;
};

class VELMO_LITE_API Type {
public:
    const std::string& FullName() const { return fullName_; }
    const std::string& Name() const { return name_; }
    // The module that registered the type ("VelmoStage", "Assembly-Logic", ...).
    const std::string& ModuleName() const { return module_; }
    std::type_index Index() const { return index_; }

    // Whether a new instance can be made without arguments.
    bool CanCreate() const { return static_cast<bool>(create_); }
    // A new instance of exactly this type, untyped (for code that only knows the
    // Type, such as record loaders), or nullptr without a factory.
    std::shared_ptr<void> Create() const { return create_ ? create_() : nullptr; }
    // A new instance viewed as B, or nullptr when there is no factory or the
    // type does not derive from B. Exceptions of the constructor propagate.
    template <class B>
    std::shared_ptr<B> CreateAs() const {
        if (!create_) return nullptr;
        if (!Is(typeid(B))) return nullptr;
        std::shared_ptr<void> obj = create_();
        return std::shared_ptr<B>(obj, static_cast<B*>(CastTo(obj.get(), typeid(B))));
    }

    // This type or one of its registered bases, directly or through other bases.
    bool Is(const std::type_info& base) const;
    template <class B>
    bool Is() const {
        return Is(typeid(B));
    }
    // Registered types among the direct bases, in declaration order.
    std::vector<const Type*> Bases() const;

    const std::vector<MemberInfo>& Members() const { return members_; }
    const MemberInfo* FindMember(std::string_view name) const;

    // Converts a pointer to this type into a pointer to `base` (directly or
    // through registered bases), or nullptr when unrelated.
    void* CastTo(void* object, const std::type_info& base) const;
    using Cast = void* (*)(void*);

    struct BaseLink {
        std::type_index Index;
        Cast Up;
    };

    Type(std::string fullName, std::string module, std::type_index index, std::function<std::shared_ptr<void>()> create,
         std::vector<BaseLink> bases, std::vector<MemberInfo> members);

private:
    std::string fullName_;
    std::string name_;
    std::string module_;
    std::type_index index_;
    std::function<std::shared_ptr<void>()> create_;
    std::vector<BaseLink> bases_;
    std::vector<MemberInfo> members_;
};

class VELMO_LITE_API TypeRegistry {
public:
    // Adds a type; a second registration of the same C++ type replaces the first.
    // Made while a game module's code runs, the registration is recorded against that module.
    static const Type& Register(std::unique_ptr<Type> type);
    // Removes the type if it is still the registered one for its C++ type.
    static bool Unregister(const Type* type);
    // Takes the type out (null when it is not the registered one); Register puts it back.
    static std::unique_ptr<Type> Take(const Type* type);
    // By full dotted name ("Tech.Velmo.Stage.Core.VelmoEngineCom"), by simple
    // name when no full name matches, or nullptr.
    static const Type* Find(std::string_view name);
    static const Type* Find(const std::type_info& type);
    static const Type* FindIndex(std::type_index type);
    template <class T>
    static const Type* Of() {
        return Find(typeid(T));
    }
    // The types a module registered, in registration (declaration) order.
    static std::vector<const Type*> TypesOfModule(std::string_view module);
    // Every registered type, in registration order.
    static std::vector<const Type*> All();
    // Every registered type deriving from B, in registration order.
    static std::vector<const Type*> TypesDerivedFrom(const std::type_info& base);
};

namespace detail {
template <class T>
std::vector<MemberInfo> DescribeMembers() {
    std::vector<MemberInfo> out;
    if constexpr (boost::describe::has_describe_members<T>::value) {
        using Ms = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;
        boost::mp11::mp_for_each<Ms>([&](auto d) {
            using D = decltype(d);
            using V = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;
            MemberInfo m;
            m.Name = D::name;
            m.ValueType = typeid(V);
            m.Get = [](const void* obj) -> std::any { return static_cast<const T*>(obj)->*D::pointer; };
            m.Set = [](void* obj, const std::any& value) -> bool {
                if (const V* v = std::any_cast<V>(&value)) {
                    if constexpr (std::is_copy_assignable_v<V>) {
                        static_cast<T*>(obj)->*D::pointer = *v;
                        return true;
                    }
                }
                return false;
            };
            out.push_back(std::move(m));
        });
    }
    return out;
}

template <class T, class... Bases>
const Type& RegisterType(const char* module) {
    static_assert((std::is_base_of_v<Bases, T> && ...), "every listed base must be a base of the type");
    std::function<std::shared_ptr<void>()> create;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        create = [] { return std::static_pointer_cast<void>(std::make_shared<T>()); };
    }
    std::vector<Type::BaseLink> bases{
        Type::BaseLink{typeid(Bases), [](void* p) -> void* { return static_cast<Bases*>(static_cast<T*>(p)); }}...};
    return TypeRegistry::Register(std::make_unique<Type>(TypeNames::FullNameOf<T>(), module, typeid(T),
                                                         std::move(create), std::move(bases), DescribeMembers<T>()));
}
}  // namespace detail

}  // namespace Tech::Velmo::Sys

#define VELMO_DETAIL_CAT2(a, b) a##b
#define VELMO_DETAIL_CAT(a, b) VELMO_DETAIL_CAT2(a, b)
// Registers a type (and its direct bases) when the module that contains this line loads.
// The name is counted, not taken from the line, so that two sources compiled
// as one translation unit can register on the same line.
#define VELMO_REGISTER_TYPE(...)                                                                 \
    namespace {                                                                                  \
    [[maybe_unused]] const ::Tech::Velmo::Sys::Type& VELMO_DETAIL_CAT(velmoRegisteredType_, __COUNTER__) = \
        ::Tech::Velmo::Sys::detail::RegisterType<__VA_ARGS__>(VELMO_MODULE_NAME);                \
    }
