#pragma once
// Registers singletons in creation order and ends them in reverse order.
// The singletons are the run's: each engine run starts without any.
// Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "boot/Export.h"
#include "boot/LifeCycleObj.h"

class VELMO_BOOT_API SingletonManager {
public:
    // True while Destroy runs.
    static bool IsDestroy();

    // Initialises and registers a life-cycle object; anything else (or null) is ignored.
    template <class U>
    static void Add(const std::shared_ptr<U>& obj) {
        if constexpr (std::is_base_of_v<LifeCycleObj, U>) {
            addObj(obj);
        } else if constexpr (std::is_polymorphic_v<U>) {
            addObj(std::dynamic_pointer_cast<LifeCycleObj>(obj));
        }
    }

    // Destroys every registered object, last registered first, and empties the list.
    static void Destroy();

    // The registered objects, in registration order (tests, tools).
    static std::vector<std::shared_ptr<LifeCycleObj>> Singletons();

    // Destroys the registered objects `pick` chooses, last registered first,
    // and forgets them (a game module's own singletons, before its library
    // is unloaded); returns how many.
    static std::size_t DestroyIf(const std::function<bool(const std::shared_ptr<LifeCycleObj>&)>& pick);

private:
    template <class T>
    friend class Singleton;
    static void addObj(const std::shared_ptr<LifeCycleObj>& obj);
    // The run's instance slot of a Singleton<T>, by T.
    static std::shared_ptr<LifeCycleObj>& instanceOf(std::type_index type);
};
