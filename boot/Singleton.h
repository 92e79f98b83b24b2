#pragma once
// The one instance of a service class T (derived as `class T : public Singleton<T>`)
// in a run, created on first access and registered with SingletonManager,
// which runs its Init. Main thread only.

#include <memory>

#include "boot/Export.h"
#include "boot/LifeCycleObj.h"
#include "boot/LogExtension.h"
#include "boot/LogHelper.h"
#include "boot/SingletonManager.h"

template <class T>
class VELMO_BOOT_API Singleton : public LifeCycleObj {
public:
    // Null while SingletonManager is ending everything (with a warning).
    static std::shared_ptr<T> Instance() {
        auto& instance = SingletonManager::instanceOf(typeid(T));
        if (instance) return std::static_pointer_cast<T>(instance);
        if (SingletonManager::IsDestroy()) {
            LogHelper::LogWarn("SingletonManager",
                               "Try to create instance " + LogExtension::SimpleClassName(typeid(T)) + " while destroy");
            return nullptr;
        }
        auto obj = std::make_shared<T>();
        instance = obj;  // before Init, so OnInit may ask for the instance
        SingletonManager::Add(obj);
        return obj;
    }

    // Ends the object; when it is the current instance the next access makes a new one.
    void Destroy() override {
        if (IsDestroyed()) return;
        LifeCycleObj::Destroy();
        auto& instance = SingletonManager::instanceOf(typeid(T));
        if (instance.get() == static_cast<LifeCycleObj*>(static_cast<T*>(this))) instance.reset();
    }
};
