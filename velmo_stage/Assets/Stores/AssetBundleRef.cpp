/*
 * Runs the release callback given at construction and keeps its exceptions from reaching the
 * caller.
 */
#include "velmo_stage/Assets/Stores/AssetBundleRef.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_stage/Assets/Stores/AssetBundleWrapper.h"

namespace Tech::Velmo::Stage::Assets::Stores {

void AssetBundleRef::Dispose() {
    if (!onDispose_) return;
    try {
        onDispose_(*this);
    } catch (...) {
        // The handle refers to its bundle weakly; if that is gone, the name is logged as empty.
        auto target = Target();
        Logger::Log::Error("Dispose AssetBundleRef " + (target ? target->Name : std::string()) +
                           " error : " + Sys::SafeCall::ErrorMessage(std::current_exception()));
    }
}

}  // namespace Tech::Velmo::Stage::Assets::Stores
