#pragma once
// Delegate<R(Args...)>: one callable with the identity the framework compares
// listeners by. Two delegates are equal when they call the same function on
// the same receiver; a plain callable (a lambda) equals only its own copies.
// Delegates carry text forms (receiver and method) for safe calls and dumps.
//
// Make member delegates with VELMO_FN(receiver, &Class::Method): the receiver
// may be a raw pointer, a std::shared_ptr (held strongly) or a std::weak_ptr
// (held weakly: calling a delegate whose receiver is gone does nothing).

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "velmo_lite/Export.h"
#include "velmo_lite/Sys/CodeAddress.h"
#include "velmo_lite/Sys/TextForm.h"
#include "velmo_lite/Sys/TypeNames.h"

namespace Tech::Velmo::Sys {

template <class Sig>
class Delegate;

namespace detail {
VELMO_LITE_API inline std::uint64_t NextCallableId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

template <class T>
std::string ReceiverText(const void* p) {
    return p ? ToText(*static_cast<const T*>(p)) : std::string();
}

// "&Hero::OnHit" -> "Hero::OnHit"
constexpr std::string_view MethodLiteral(std::string_view s) {
    while (!s.empty() && (s.front() == '&' || s.front() == ' ')) s.remove_prefix(1);
    return s;
}

template <class P>
struct ReceiverOf;
template <class T>
struct ReceiverOf<T*> {
    using type = T;
};
template <class T>
struct ReceiverOf<std::shared_ptr<T>> {
    using type = T;
};
template <class T>
struct ReceiverOf<std::weak_ptr<T>> {
    using type = T;
};
}  // namespace detail

template <class R, class... A>
class VELMO_LITE_API Delegate<R(A...)> {
public:
    using Signature = R(A...);

    Delegate() = default;
    Delegate(std::nullptr_t) {}

    // A free function: equal to every delegate of the same function.
    Delegate(R (*fn)(A...), std::string_view methodText = {}) {
        if (!fn) return;
        call_ = fn;
        std::memcpy(id_, &fn, sizeof fn);
        invoke_ = &callFree;
        free_ = true;
        method_ = methodText;
        callableType_ = &typeid(fn);
    }

    // Any other callable: a new identity, shared only by copies.
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Delegate> && !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                 !std::is_pointer_v<std::decay_t<F>> && std::is_invocable_r_v<R, std::decay_t<F>&, A...>)
    Delegate(F&& f, std::string_view methodText = {}) {
        call_ = std::forward<F>(f);
        id_[0] = detail::NextCallableId();
        method_ = methodText;
        callableType_ = &typeid(std::decay_t<F>);
    }

    template <class T, class M>
    static Delegate Bind(T* receiver, M method, std::string_view methodText = {}) {
        Delegate d;
        if (!receiver || !method) return d;
        d.call_ = [receiver, method](A... args) -> R { return std::invoke(method, receiver, std::forward<A>(args)...); };
        d.setMember(receiver, method, methodText);
        // A receiver owned by shared_ptr can still be watched weakly.
        if constexpr (requires { receiver->weak_from_this(); }) {
            if (auto owner = receiver->weak_from_this().lock())
                d.weak_ = std::weak_ptr<const void>(std::shared_ptr<const void>(owner, receiver));
        }
        return d;
    }

    template <class T, class M>
    static Delegate Bind(std::shared_ptr<T> receiver, M method, std::string_view methodText = {}) {
        Delegate d;
        if (!receiver || !method) return d;
        T* raw = receiver.get();
        d.weak_ = std::weak_ptr<const void>(std::shared_ptr<const void>(receiver));
        d.call_ = [receiver = std::move(receiver), method](A... args) -> R {
            return std::invoke(method, receiver.get(), std::forward<A>(args)...);
        };
        d.setMember(raw, method, methodText);
        return d;
    }

    template <class T, class M>
    static Delegate Bind(std::weak_ptr<T> receiver, M method, std::string_view methodText = {}) {
        Delegate d;
        auto locked = receiver.lock();
        if (!locked || !method) return d;
        d.call_ = [receiver, method](A... args) -> R {
            if (auto self = receiver.lock()) return std::invoke(method, self.get(), std::forward<A>(args)...);
            if constexpr (!std::is_void_v<R>) return R{};
        };
        d.setMember(locked.get(), method, methodText);
        d.invoke_ = &callStored;  // must lock the receiver first
        d.weak_ = std::weak_ptr<const void>(std::shared_ptr<const void>(locked));
        d.isWeak_ = true;
        return d;
    }

    // Bind with the member known at compile time (what VELMO_FN does): the
    // same delegate as Bind, equal to it, but calls reach the member without
    // going through a member pointer.
    template <auto Method, class P>
    static Delegate BindFixed(P&& receiver, std::string_view methodText = {}) {
        Delegate d = Bind(std::forward<P>(receiver), Method, methodText);
        if (!d.call_) return d;
        using T = typename detail::ReceiverOf<std::remove_cvref_t<P>>::type;
        d.onTarget_ = [](const std::uint64_t*, const void* r, A... args) -> R {
            return std::invoke(Method, static_cast<T*>(const_cast<void*>(r)), std::forward<A>(args)...);
        };
        d.direct_ = [](const void* r, A... args) -> R {
            return std::invoke(Method, static_cast<T*>(const_cast<void*>(r)), std::forward<A>(args)...);
        };
        if (!d.isWeak_) {
            d.invoke_ = [](const Delegate& self, A... args) -> R {
                return std::invoke(Method, static_cast<T*>(const_cast<void*>(self.target_)), std::forward<A>(args)...);
            };
        }
        return d;
    }

    R operator()(A... args) const { return invoke_(*this, std::forward<A>(args)...); }
    R Invoke(A... args) const { return invoke_(*this, std::forward<A>(args)...); }

    explicit operator bool() const { return static_cast<bool>(call_); }
    bool IsEmpty() const { return !call_; }

    // Weak delegates hold their receiver by std::weak_ptr.
    bool IsWeak() const { return isWeak_; }
    // False once a weak receiver is gone, or for an empty delegate.
    bool IsAlive() const { return call_ && (!isWeak_ || !weak_.expired()); }

    // The receiver's address (its identity), or nullptr for free functions and callables.
    const void* Target() const { return target_; }
    bool HasTarget() const { return target_ != nullptr; }

    // The receiver's text form; empty for free functions, callables and gone receivers.
    std::string TargetText() const {
        if (!targetText_ || !IsAlive()) return {};
        return targetText_(target_);
    }

    // "Hero::OnHit" for VELMO_FN delegates; a callable's type name otherwise.
    std::string MethodText() const {
        if (!method_.empty()) return std::string(method_);
        return callableType_ ? TypeNames::FullName(*callableType_) : std::string();
    }

    // A weak reference to the receiver when it is owned by shared_ptr (bound
    // weakly, by shared_ptr, or raw with enable_shared_from_this); empty otherwise.
    const std::weak_ptr<const void>& WeakTarget() const { return weak_; }

    // Whether this is a member delegate (a function bound to a receiver).
    bool IsMember() const { return onTarget_ != nullptr; }

    // An address inside the code that calling or destroying this delegate
    // runs, so a reloadable game module's delegates can be told apart
    // (Sys::ModuleCode): the manager of its callable, which the library that
    // made the delegate instantiated. nullptr when empty.
    const void* CodeAddress() const { return detail::FunctionCode(call_); }

    // Calls the member function on `receiver`, which must be an object of the
    // class the delegate was bound to (typically WeakTarget().lock().get()).
    R InvokeOn(const void* receiver, A... args) const { return onTarget_(id_, receiver, std::forward<A>(args)...); }

    // A call that needs nothing but itself: a function and the receiver's
    // address, 16 bytes to keep next to a list slot, both arguments in
    // registers. Only for VELMO_FN delegates whose receiver needs no locking
    // (bound raw or by shared_ptr, whose owner must keep the receiver alive)
    // and for free functions; empty (fn == nullptr) otherwise.
    struct DirectCall {
        using Fn = R (*)(const void*, A...);
        Fn fn = nullptr;
        const void* target = nullptr;
        explicit operator bool() const { return fn != nullptr; }
        R operator()(A... args) const { return fn(target, std::forward<A>(args)...); }
    };
    DirectCall Direct() const {
        DirectCall c;
        if (!call_ || isWeak_) return c;
        if (direct_) {
            c.fn = direct_;
            c.target = target_;
        } else if (free_) {
            // The free function travels as the target.
            c.fn = &callFreeDirect;
            std::memcpy(&c.target, id_, sizeof c.target);
        }
        return c;
    }

    // The same listener holding its receiver weakly: equal to this delegate,
    // never keeping the receiver alive, doing nothing once it is gone. A
    // delegate without a receiver that can be watched (free function,
    // callable, raw receiver not owned by shared_ptr) gives one that is never
    // alive and never calls anything.
    Delegate ToWeak() const {
        Delegate d;
        if (!call_) return d;
        d.target_ = target_;
        std::memcpy(d.id_, id_, sizeof id_);
        d.method_ = method_;
        d.callableType_ = callableType_;
        d.targetText_ = targetText_;
        d.onTarget_ = onTarget_;
        d.isWeak_ = true;
        if (onTarget_) d.weak_ = weak_;
        if (onTarget_ && !weak_.expired()) {
            struct Call {
                std::weak_ptr<const void> recv;
                R (*fn)(const std::uint64_t*, const void*, A...);
                std::uint64_t id[2];
                R operator()(A... args) const {
                    if (auto self = recv.lock()) return fn(id, self.get(), std::forward<A>(args)...);
                    if constexpr (!std::is_void_v<R>) return R{};
                }
            };
            Call c{weak_, onTarget_, {id_[0], id_[1]}};
            d.call_ = std::move(c);
        } else {
            d.call_ = [](A...) -> R {
                if constexpr (!std::is_void_v<R>) return R{};
            };
        }
        return d;
    }

    // Same function, whatever the receiver: free functions by address, member
    // functions by member pointer, callables by identity.
    bool SameFunction(const Delegate& other) const {
        if (!call_ || !other.call_) return false;
        return std::memcmp(id_, other.id_, sizeof id_) == 0 && (target_ != nullptr) == (other.target_ != nullptr);
    }

    // A hash of the receiver and the function, equal for equal delegates (and
    // for a weak copy made by ToWeak), so listeners can be indexed.
    std::size_t IdentityHash() const {
        if (!call_) return 0;
        auto h = reinterpret_cast<std::uintptr_t>(target_) * 0x9E3779B97F4A7C15ULL;
        h ^= id_[0] + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2);
        h ^= id_[1] + 0x8CB92BA72F3D8DD7ULL + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }

    friend bool operator==(const Delegate& a, const Delegate& b) {
        if (!a.call_ || !b.call_) return !a.call_ && !b.call_;
        return a.target_ == b.target_ && std::memcmp(a.id_, b.id_, sizeof a.id_) == 0;
    }

private:
    template <class T, class M>
    void setMember(T* receiver, M method, std::string_view methodText) {
        static_assert(sizeof(M) <= sizeof(id_), "member pointer too large");
        target_ = static_cast<const void*>(receiver);
        std::memcpy(id_, &method, sizeof method);
        method_ = detail::MethodLiteral(methodText);
        targetText_ = &detail::ReceiverText<std::remove_cv_t<T>>;
        callableType_ = &typeid(M);
        onTarget_ = [](const std::uint64_t* id, const void* r, A... args) -> R {
            M m;
            std::memcpy(&m, id, sizeof m);
            return std::invoke(m, static_cast<T*>(const_cast<void*>(r)), std::forward<A>(args)...);
        };
        invoke_ = [](const Delegate& d, A... args) -> R {
            M m;
            std::memcpy(&m, d.id_, sizeof m);
            return std::invoke(m, static_cast<T*>(const_cast<void*>(d.target_)), std::forward<A>(args)...);
        };
    }

    static R callStored(const Delegate& d, A... args) { return d.call_(std::forward<A>(args)...); }
    static R callFreeDirect(const void* target, A... args) {
        static_assert(sizeof(R (*)(A...)) == sizeof(const void*), "function pointers must fit a data pointer");
        R (*fn)(A...);
        std::memcpy(&fn, &target, sizeof fn);
        return fn(std::forward<A>(args)...);
    }
    static R callFree(const Delegate& d, A... args) {
        R (*fn)(A...);
        std::memcpy(&fn, d.id_, sizeof fn);
        return fn(std::forward<A>(args)...);
    }

    // What a call reads comes first, in one cache line.
    // How operator() calls: straight to the member or free function when it can.
    R (*invoke_)(const Delegate&, A...) = &callStored;
    const void* target_ = nullptr;
    std::uint64_t id_[2] = {0, 0};
    std::function<R(A...)> call_;
    std::string_view method_;
    const std::type_info* callableType_ = nullptr;
    std::string (*targetText_)(const void*) = nullptr;
    std::weak_ptr<const void> weak_;
    R (*onTarget_)(const std::uint64_t*, const void*, A...) = nullptr;
    // Set by BindFixed only: the member is known at compile time.
    R (*direct_)(const void*, A...) = nullptr;
    bool isWeak_ = false;
    // A plain free function. A flag, not a comparison with &callFree: every
    // library has its own copy of that function and binds to it locally.
    bool free_ = false;
};

namespace detail {
template <class M>
struct MemberSig;
#define VELMO_DETAIL_MEMBER_SIG(QUAL)                        \
    template <class R, class C, class... A>                  \
    struct MemberSig<R (C::*)(A...) QUAL> {                  \
        using type = R(A...);                                \
    };
VELMO_DETAIL_MEMBER_SIG()
VELMO_DETAIL_MEMBER_SIG(const)
VELMO_DETAIL_MEMBER_SIG(noexcept)
VELMO_DETAIL_MEMBER_SIG(const noexcept)
#undef VELMO_DETAIL_MEMBER_SIG
}  // namespace detail

// A member delegate whose signature comes from the member pointer.
template <class Recv, class M>
auto MakeDelegate(Recv&& receiver, M method, std::string_view methodText = {}) {
    using D = Delegate<typename detail::MemberSig<M>::type>;
    return D::Bind(std::forward<Recv>(receiver), method, methodText);
}

// A member delegate with the member fixed at compile time.
template <auto Method, class Recv>
auto MakeDelegateOf(Recv&& receiver, std::string_view methodText = {}) {
    using D = Delegate<typename detail::MemberSig<decltype(Method)>::type>;
    return D::template BindFixed<Method>(std::forward<Recv>(receiver), methodText);
}

}  // namespace Tech::Velmo::Sys

// VELMO_FN(receiver, &Class::Method): a member delegate that knows its method's name.
#define VELMO_FN(receiver, method) ::Tech::Velmo::Sys::MakeDelegateOf<(method)>((receiver), #method)
