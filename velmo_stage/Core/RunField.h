#pragma once
// A public static field of a facade whose value belongs to the running
// engine's context, so it starts afresh with every run:
//
//   struct SourceOfRun { VELMO_STAGE_API static std::shared_ptr<IAssetSource>& Get(); };
//   static inline Core::RunField<SourceOfRun> Source{Core::runField};   // AssetBus::Source = ...; Source->X();
//
// `Access::Get()` is defined in the facade's source file (exported), so every
// library and game module reaches the same value.

#include <type_traits>
#include <utility>

namespace Tech::Velmo::Stage::Core {

// Made only with this tag: a field that `{}` cannot make is never picked for
// `Field = {}`, which then resets the value.
struct RunFieldTag {
    explicit RunFieldTag() = default;
};
inline constexpr RunFieldTag runField{};

template <class Access>
class RunField {
public:
    using Value = std::remove_reference_t<decltype(Access::Get())>;

    constexpr explicit RunField(RunFieldTag) {}

    static Value& Get() { return Access::Get(); }
    operator Value&() const { return Get(); }
    const RunField& operator=(const Value& value) const {
        Get() = value;
        return *this;
    }
    template <class U>
    const RunField& operator=(U&& value) const {
        Get() = std::forward<U>(value);
        return *this;
    }
    decltype(auto) operator->() const {
        if constexpr (std::is_pointer_v<Value>)
            return Get();
        else
            return Get().operator->();
    }
    explicit operator bool() const { return static_cast<bool>(Get()); }
    // For container values.
    auto begin() const { return Get().begin(); }
    auto end() const { return Get().end(); }
    auto size() const { return Get().size(); }
    template <class I>
    decltype(auto) operator[](I&& i) const {
        return Get()[std::forward<I>(i)];
    }
    template <class... A>
    decltype(auto) operator()(A&&... args) const {
        return Get()(std::forward<A>(args)...);
    }
};

}  // namespace Tech::Velmo::Stage::Core
