/*
 * Implements a handle that gives up its hold on an asset exactly once, now or after a delay. The
 * release step is supplied by the creator; without one, Dispose only marks the handle. Typed views
 * pass through checkCast, which refuses disposed handles although the asset pointer stays in
 * place.
 */
#include "velmo_stage/Assets/AssetRef.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_stage/Core/VelmoEngine.h"

namespace Tech::Velmo::Stage::Assets {

using Logger::Log;

AssetRef::AssetRef(std::string resName, std::shared_ptr<Host::Asset> asset, DisposeAction onDispose, std::string owner)
    : resName_(std::move(resName)), asset_(std::move(asset)), onDispose_(std::move(onDispose)), owner_(std::move(owner)) {}

void AssetRef::Dispose() {
    if (isDisposed_) return;
    // Set before the release step, so a nested Dispose returns at once; it stays set even if that
    // step throws.
    isDisposed_ = true;
    if (!onDispose_) return;
    // The release step may drop the last owner of this handle.
    auto self = weak_from_this().lock();
    try {
        onDispose_(*this);
    } catch (...) {
        auto ex = std::current_exception();
        Log::Error("Dispose " + GetTypeName() + " error : " + Sys::SafeCall::ErrorMessage(ex), ex);
    }
}

void AssetRef::DelayDispose(float time, std::function<void()> callback) {
    // The timer's closure holds the handle until it fires. This needs a handle owned by a
    // shared_ptr, otherwise shared_from_this throws.
    auto self = shared_from_this();
    Core::VelmoEngine::DelayInvoke(time, Sys::Delegate<void()>([self, callback = std::move(callback)] {
        // Does nothing if the handle was disposed in the meantime; the callback still runs.
        self->Dispose();
        if (!callback) return;
        try {
            callback();
        } catch (...) {
            auto ex = std::current_exception();
            Log::Error("Delay dispose asset callback error : " + Sys::SafeCall::ErrorMessage(ex), ex);
        }
    }));
}

bool AssetRef::checkCast(std::string_view className) const {
    if (isDisposed_ || !asset_ || asset_->IsDestroyed()) {
        Log::Error("Cannot cast asset {0} from null to {1}", resName_, className);
        return false;
    }
    if (!Host::AssetClasses::IsA(asset_->ClassName(), className)) {
        Log::Error("Cannot cast asset {0} from {1} to {2}", resName_, asset_->ClassName(), className);
        return false;
    }
    return true;
}

// For resource "hero" taken by "Menu", the type name is followed by "(hero <- Menu, disposed)"
// once disposed.
std::string AssetRef::ToString() const {
    return GetTypeName() + "(" + resName_ + (owner_.empty() ? "" : " <- " + owner_) + (isDisposed_ ? ", disposed)" : ")");
}

}  // namespace Tech::Velmo::Stage::Assets
