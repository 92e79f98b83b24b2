#pragma once
// Where the code lies that destroying or calling a standard wrapper runs: a
// std::function's manager (instantiated by whoever made the function, with
// the callable's type), a shared_ptr's control block (its virtual table,
// instantiated by whoever called make_shared or gave the pointer its
// deleter). A game module that is unloaded while the framework still holds
// one of these made by its code would crash the framework when it lets go,
// so the reloader looks for them (Sys::ModuleCode).
//
// Both read the standard library's layout (libstdc++: a function's manager
// follows its 16 bytes of storage; a shared_ptr is the pointer, then the
// control block). Elsewhere they fall back to what the public interface
// tells: a function's target type, no control block.

#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>

namespace Tech::Velmo::Sys::detail {

template <class Sig>
const void* FunctionCode(const std::function<Sig>& f) {
    if (!f) return nullptr;
#if defined(__GLIBCXX__)
    static_assert(sizeof(std::function<Sig>) == 4 * sizeof(void*));
    const void* words[4];
    std::memcpy(words, static_cast<const void*>(&f), sizeof words);
    return words[2];
#else
    return &f.target_type();
#endif
}

template <class T>
const void* SharedControlCode(const std::shared_ptr<T>& p) {
#if defined(__GLIBCXX__)
    static_assert(sizeof(std::shared_ptr<T>) == 2 * sizeof(void*));
    const void* words[2];
    std::memcpy(words, static_cast<const void*>(&p), sizeof words);
    if (!words[1]) return nullptr;
    const void* vtable = nullptr;
    std::memcpy(&vtable, words[1], sizeof vtable);
    return vtable;
#else
    (void)p;
    return nullptr;
#endif
}

}  // namespace Tech::Velmo::Sys::detail
