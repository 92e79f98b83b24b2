#pragma once
// Shared libraries opened on first use. Programs that never hash, never open
// the preference database and never open a bundle (most tool commands, the
// start of the client) do not pay for mapping and relocating libcrypto,
// libsqlite3 or libzip at start.
//
// Header only: host/ and velmo_lite may not depend on each other, and each
// uses it from its own sources. A file that calls a library lists the
// functions it uses in a table, with types taken from the library's header:
//
//     struct Crypto {
//         Support::LazyLibrary library{VELMO_LIBCRYPTO_SONAME};
//         VELMO_LAZY_FUNCTION(EVP_Digest);
//     };
//     Support::LoadOnce<Crypto>().EVP_Digest(...);
//
// The soname comes from the build (the SONAME of the library the build found).

#include <dlfcn.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace Tech::Velmo::Support {

// A library or one of its functions could not be loaded; the text names both.
class LazyLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A library opened for the rest of the process (never closed: the functions
// taken from it stay valid for every static that outlives its user).
class LazyLibrary {
public:
    explicit LazyLibrary(const char* soname) : soname_(soname) {
        handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = ::dlerror();
            throw LazyLibraryError(std::string("Cannot load ") + soname + ": " + (why ? why : "not found"));
        }
    }

    const char* SoName() const { return soname_; }

    // The function named `symbol`, as the pointer type `Fn`.
    template <class Fn>
    Fn Function(const char* symbol) const {
        ::dlerror();
        void* address = ::dlsym(handle_, symbol);
        if (!address) throw LazyLibraryError(std::string(soname_) + " has no function " + symbol);
        return reinterpret_cast<Fn>(address);
    }

private:
    const char* soname_;
    void* handle_ = nullptr;
};

// The one table of type `Api`, built on the first call from any thread. A
// failure is kept too: every later call throws the same error without trying
// the loader again. Never destroyed: statics released during exit (a bundle
// held by a game module, the preference store) still call through it.
template <class Api>
const Api& LoadOnce() {
    struct Loaded {
        std::optional<Api> api;
        std::string error;
    };
    static const Loaded* const loaded = [] {
        auto* result = new Loaded;
        try {
            result->api.emplace();
        } catch (const std::exception& e) {
            result->error = e.what();
        }
        return result;
    }();
    if (!loaded->api) throw LazyLibraryError(loaded->error);
    return *loaded->api;
}

}  // namespace Tech::Velmo::Support

// A member of a library table: the function `name`, typed by its declaration
// in the library's header. The table's `library` member must come first.
// Names the header maps to others (pcre2_compile is pcre2_compile_8) are
// looked up, and called, by the name they map to.
#define VELMO_LAZY_FUNCTION(name) \
    const decltype(&::name) name = library.Function<decltype(&::name)>(VELMO_LAZY_NAME(name))
#define VELMO_LAZY_NAME(name) VELMO_LAZY_NAME_TEXT(name)
#define VELMO_LAZY_NAME_TEXT(name) #name
