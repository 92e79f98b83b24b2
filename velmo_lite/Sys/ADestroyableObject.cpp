/*
 * Pairs each object's listing on the bus with its removal, through either the first Destroy or the
 * destructor.
 */
#include "velmo_lite/Sys/ADestroyableObject.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/DestroyableObjectBus.h"
#include "velmo_lite/Sys/SafeCall.h"

namespace Tech::Velmo::Sys {

ADestroyableObject::ADestroyableObject() {
    DestroyableObjectBus::Add(this);
}

ADestroyableObject::~ADestroyableObject() {
    // onDestroy is not run here: the derived part is already gone.
    if (!_isDestroyed) DestroyableObjectBus::forget(this);
}

void ADestroyableObject::Destroy() {
    if (_isDestroyed) return;
    // Set before onDestroy runs, so a nested Destroy call returns at once instead of recursing.
    _isDestroyed = true;
    DestroyableObjectBus::Remove(this);
    try {
        onDestroy();
    } catch (...) {
        auto ex = std::current_exception();
        Logger::Log::Error(Logger::LogMessage("Destroy error, type=" + GetTypeFullName() +
                                              ", error=" + SafeCall::ErrorMessage(ex)),
                           ex);
    }
}

}  // namespace Tech::Velmo::Sys
