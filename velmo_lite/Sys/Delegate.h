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

#include "velmo_lite/Sys/TextForm.h"
#include "velmo_lite/Sys/TypeNames.h"

namespace Tech::Velmo::Sys {

template <class Sig>
class Delegate;

namespace detail {
inline std::uint64_t NextCallableId() {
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
}  // namespace detail

template <class R, class... A>
class Delegate<R(A...)> {
public:
    using Signature = R(A...);

    Delegate() = default;
    Delegate(std::nullptr_t) {}

    // A free function: equal to every delegate of the same function.
    Delegate(R (*fn)(A...), std::string_view methodText = {}) {
        if (!fn) return;
        call_ = fn;
        std::memcpy(id_, &fn, sizeof fn);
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
        return d;
    }

    template <class T, class M>
    static Delegate Bind(std::shared_ptr<T> receiver, M method, std::string_view methodText = {}) {
        Delegate d;
        if (!receiver || !method) return d;
        T* raw = receiver.get();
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
        d.weak_ = std::weak_ptr<const void>(std::shared_ptr<const void>(locked));
        d.isWeak_ = true;
        return d;
    }

    R operator()(A... args) const { return call_(std::forward<A>(args)...); }
    R Invoke(A... args) const { return call_(std::forward<A>(args)...); }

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
    }

    std::function<R(A...)> call_;
    const void* target_ = nullptr;
    std::uint64_t id_[2] = {0, 0};
    std::string_view method_;
    const std::type_info* callableType_ = nullptr;
    std::string (*targetText_)(const void*) = nullptr;
    std::weak_ptr<const void> weak_;
    bool isWeak_ = false;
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

}  // namespace Tech::Velmo::Sys

// VELMO_FN(receiver, &Class::Method): a member delegate that knows its method's name.
#define VELMO_FN(receiver, method) ::Tech::Velmo::Sys::MakeDelegate((receiver), (method), #method)
