#pragma once
// MsgValue: one dynamically typed value of a MsgData. It keeps the exact C++
// type it was stored with (no conversions) and knows that type's names for
// error lines. Class-typed values are std::shared_ptr, so a value can be read
// as the class it was stored as or as any of that class's bases.
//
// A MsgValue is immutable and cheap to copy (the held value is shared).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "velmo_lite/Export.h"
#include "velmo_lite/Sys/Object.h"
#include "velmo_lite/Sys/TextForm.h"
#include "velmo_lite/Sys/TypeNames.h"

namespace Tech::Velmo::Msg {

namespace detail {

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    using Element = T;
};

// Names as error lines print them: dotted C++ names, with readable spellings
// for the standard string.
template <class T>
struct VELMO_LITE_API ValueNames {
    static const std::string& Full() { return Sys::TypeNames::FullNameOf<T>(); }
    static std::string Short() { return Sys::TypeNames::SimpleName(typeid(T)); }
};
template <>
struct ValueNames<std::string> {
    static const std::string& Full() {
        static const std::string name = "std.string";
        return name;
    }
    static std::string Short() { return "string"; }
};

// What a stored value is normalised to: string literals become std::string,
// shared_ptr keeps its class.
template <class V>
using StoredType = std::conditional_t<std::is_convertible_v<V, std::string_view> &&
                                          !std::is_same_v<V, std::string> && !IsSharedPtr<V>::value,
                                      std::string, V>;

}  // namespace detail

class VELMO_LITE_API MsgValue {
public:
    // The null value.
    MsgValue() = default;
    MsgValue(std::nullptr_t) {}

    // Stores a copy of `value` with its exact type. A null shared_ptr is the
    // null value. Raw pointers are refused: class values travel as shared_ptr.
    template <class V>
    requires(!std::is_same_v<std::decay_t<V>, MsgValue> &&
             !std::is_same_v<std::decay_t<V>, std::nullptr_t>) static MsgValue Of(V&& value) {
        using D = std::decay_t<V>;
        static_assert(!std::is_pointer_v<D> || std::is_convertible_v<D, std::string_view>,
                      "store class values as std::shared_ptr, not raw pointers");
        using S = detail::StoredType<D>;
        MsgValue out;
        if constexpr (detail::IsSharedPtr<S>::value) {
            if (!value) return out;
            out.holder_ = std::make_shared<const ObjectHolder<typename detail::IsSharedPtr<S>::Element>>(
                std::forward<V>(value));
        } else if constexpr (std::is_same_v<S, std::string> && !std::is_same_v<D, std::string>) {
            if constexpr (std::is_pointer_v<std::remove_reference_t<V>>) {
                if (!value) return out;  // a null C string is a null value
            }
            out.holder_ =
                std::make_shared<const PlainHolder<std::string>>(std::string(std::string_view(value)));
        } else {
            out.holder_ = std::make_shared<const PlainHolder<S>>(std::forward<V>(value));
        }
        return out;
    }

    bool IsNull() const { return !holder_; }
    explicit operator bool() const { return static_cast<bool>(holder_); }

    // The stored type (for shared_ptr values: the class the pointer was stored as).
    const std::type_info& Type() const { return holder_ ? holder_->Type() : typeid(void); }
    // Dotted full name and short name of the stored type; empty for null.
    std::string TypeFullName() const { return holder_ ? holder_->FullName() : std::string(); }
    std::string TypeName() const { return holder_ ? holder_->ShortName() : std::string(); }
    // The value's text form; empty for null.
    std::string ToString() const { return holder_ ? holder_->Text() : std::string(); }
    // Hash code of the boxed value: by value for hashable plain values
    // (numbers, strings), Object::GetHashCode for framework objects, the
    // object's identity for other classes; 0 for null.
    std::int32_t GetHashCode() const { return holder_ ? holder_->Hash() : 0; }

    // Whether the value can be read as T: exactly T for plain values; for
    // T = shared_ptr<C>, a stored class that is C or derives from it.
    template <class T>
    bool Is() const {
        if constexpr (detail::IsSharedPtr<T>::value) {
            return GetShared<typename detail::IsSharedPtr<T>::Element>() != nullptr;
        } else {
            return Get<T>() != nullptr;
        }
    }

    // The plain value when it is exactly a T, else nullptr (null value, other type).
    template <class T>
    const T* Get() const {
        if (!holder_) return nullptr;
        static_assert(!detail::IsSharedPtr<T>::value, "use GetShared<C>() for class values");
        if (holder_->Type() != typeid(T)) return nullptr;
        return static_cast<const T*>(holder_->Address());
    }

    // The stored object as C (C itself or a base of the stored class), or empty.
    template <class C>
    std::shared_ptr<C> GetShared() const {
        if (!holder_ || !holder_->IsObject()) return nullptr;
        using U = std::remove_cv_t<C>;
        const auto& obj = static_cast<const ObjectHolderBase*>(holder_.get())->Shared();
        if (holder_->Type() == typeid(U))
            return std::static_pointer_cast<C>(std::shared_ptr<U>(obj, static_cast<U*>(obj.get())));
        void* cast = nullptr;
        if constexpr (std::is_polymorphic_v<U>) {
            if (Sys::Object* root = holder_->AsObject()) cast = dynamic_cast<U*>(root);
        }
        if (!cast) cast = holder_->template CatchAs<U>();
        if (!cast) return nullptr;
        return std::shared_ptr<C>(obj, static_cast<U*>(cast));
    }

private:
    struct Holder {
        virtual ~Holder() = default;
        virtual const std::type_info& Type() const = 0;
        virtual std::string FullName() const = 0;
        virtual std::string ShortName() const = 0;
        virtual std::string Text() const = 0;
        virtual const void* Address() const = 0;
        virtual std::int32_t Hash() const = 0;
        virtual bool IsObject() const { return false; }
        virtual Sys::Object* AsObject() const { return nullptr; }
        // Throws the stored object's pointer; used to reach bases that
        // dynamic_cast cannot (classes outside the Object root).
        virtual void ThrowPointer() const {}

        template <class U>
        void* CatchAs() const {
            if (!IsObject()) return nullptr;
            try {
                ThrowPointer();
            } catch (U* p) {
                return p;
            } catch (...) {
            }
            return nullptr;
        }
    };

    template <class S>
    struct PlainHolder final : Holder {
        template <class A>
        explicit PlainHolder(A&& a) : value(std::forward<A>(a)) {}
        const std::type_info& Type() const override { return typeid(S); }
        std::string FullName() const override { return detail::ValueNames<S>::Full(); }
        std::string ShortName() const override { return detail::ValueNames<S>::Short(); }
        std::string Text() const override { return Sys::ToText(value); }
        const void* Address() const override { return &value; }
        std::int32_t Hash() const override {
            if constexpr (requires { std::hash<S>{}(value); }) {
                const auto h = static_cast<std::uint64_t>(std::hash<S>{}(value));
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(h ^ (h >> 32)));
            } else {
                return Sys::Object::IdentityHash(this);
            }
        }
        S value;
    };

    struct ObjectHolderBase : Holder {
        bool IsObject() const override { return true; }
        virtual const std::shared_ptr<void>& Shared() const = 0;
    };

    template <class C>
    struct ObjectHolder final : ObjectHolderBase {
        explicit ObjectHolder(std::shared_ptr<C> p)
            : typed(p.get()), shared(std::const_pointer_cast<std::remove_cv_t<C>>(std::move(p))) {}
        const std::type_info& Type() const override { return typeid(std::remove_cv_t<C>); }
        std::string FullName() const override { return detail::ValueNames<std::remove_cv_t<C>>::Full(); }
        std::string ShortName() const override {
            // The object's own class names a derived value better than the pointer's class.
            if constexpr (std::is_polymorphic_v<C>) return Sys::TypeNames::SimpleName(typeid(*typed));
            return detail::ValueNames<std::remove_cv_t<C>>::Short();
        }
        std::string Text() const override { return Sys::ToText(*typed); }
        const void* Address() const override { return shared.get(); }
        std::int32_t Hash() const override {
            if constexpr (std::is_base_of_v<Sys::Object, C>) {
                return typed->GetHashCode();
            } else if constexpr (std::is_polymorphic_v<C>) {
                return Sys::Object::IdentityHash(dynamic_cast<const void*>(typed));
            } else {
                return Sys::Object::IdentityHash(typed);
            }
        }
        Sys::Object* AsObject() const override {
            if constexpr (std::is_base_of_v<Sys::Object, C>) {
                return const_cast<Sys::Object*>(static_cast<const Sys::Object*>(typed));
            } else {
                return nullptr;
            }
        }
        void ThrowPointer() const override { throw const_cast<std::remove_cv_t<C>*>(typed); }
        const std::shared_ptr<void>& Shared() const override { return shared; }

        C* typed;
        std::shared_ptr<void> shared;
    };

    std::shared_ptr<const Holder> holder_;
};

}  // namespace Tech::Velmo::Msg
