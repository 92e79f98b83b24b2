#pragma once
// Which game module's code an address lies in. A module that can be reloaded
// has its mapped image registered here under its ledger id, so a registry can
// tell that a callback or an object is the module's even when it is
// registered outside the module's scope (from one of its frames or
// callbacks), and so the module's leftovers can be found before its library
// is unmapped.
//
//   ModuleCode::Add(id, ranges);                         // once the module is loaded
//   ModuleLedger::Attribute(ModuleCode::Of(listener));   // its id, or 0
//   ModuleCode::Remove(id);                              // before it is unloaded
//
// The address of a callable is the code its destruction runs: the manager
// of a std::function (or of a delegate's callable), instantiated by the
// library that made it. An object's is its most derived class's virtual
// table; a shared object's also its control block's (whoever called
// make_shared). With nothing registered, Owner is one relaxed load.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "velmo_lite/Export.h"
#include "velmo_lite/Sys/CodeAddress.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_lite/Sys/ModuleLedger.h"

namespace Tech::Velmo::Sys {

struct VELMO_LITE_API CodeRange {
    std::uintptr_t Begin = 0;
    std::uintptr_t End = 0;  // one past the last byte
};

class VELMO_LITE_API ModuleCode {
public:
    // The module's image; replaces what was registered for `id`.
    static void Add(ModuleId id, std::vector<CodeRange> ranges);
    static void Remove(ModuleId id);
    // The module whose image holds `address`, or 0.
    static ModuleId Owner(const void* address) {
        if (count_.load(std::memory_order_relaxed) == 0 || !address) return 0;
        return find(address);
    }
    // Whether `address` lies in the image registered for `id`.
    static bool In(ModuleId id, const void* address) { return id != 0 && address && Owner(address) == id; }

    template <class Sig>
    static const void* Of(const Delegate<Sig>& d) {
        return d.CodeAddress();
    }
    template <class Sig>
    static const void* Of(const std::function<Sig>& f) {
        return detail::FunctionCode(f);
    }
    // A free function.
    template <class R, class... A>
    static const void* Of(R (*fn)(A...)) {
        const void* p = nullptr;
        static_assert(sizeof fn == sizeof p);
        std::memcpy(&p, &fn, sizeof p);
        return p;
    }
    // The virtual table of a polymorphic object's most derived class.
    template <class T>
        requires std::is_polymorphic_v<T>
    static const void* OfObject(const T* object) {
        if (!object) return nullptr;
        const void* most = dynamic_cast<const void*>(object);
        const void* vtable = nullptr;
        std::memcpy(&vtable, most, sizeof vtable);
        return vtable;
    }

    // The control block of a shared pointer (its virtual table).
    template <class T>
    static const void* OfControl(const std::shared_ptr<T>& p) {
        return detail::SharedControlCode(p);
    }
    // The module that made a shared object or whose class it is, or 0.
    template <class T>
        requires std::is_polymorphic_v<T>
    static ModuleId OwnerOfShared(const std::shared_ptr<T>& p) {
        if (count_.load(std::memory_order_relaxed) == 0 || !p) return 0;
        if (ModuleId id = find(OfObject(p.get()))) return id;
        return find(OfControl(p));
    }

private:
    static ModuleId find(const void* address);
    static std::atomic<std::size_t> count_;
};

}  // namespace Tech::Velmo::Sys
