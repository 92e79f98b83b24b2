/*
 * Implements a handle whose disposal goes back either to the instance that made it or, without
 * one, to its own release callback. The handle is marked disposed before that step runs, and the
 * typed views check the mark through checkCast before they cast the asset. Name and owner are
 * shared texts, with null standing for none.
 */
#include "velmo_stage/Assets/AssetRef.h"

#include "velmo_stage/Assets/AssetInstance.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_stage/Core/VelmoEngine.h"

namespace Tech::Velmo::Stage::Assets {

using ::Tech::Velmo::Logger::Log;

namespace {
// Empty text becomes null, so a handle without an owner needs no allocation and the accessors fall
// back to empty().
AssetRef::SharedText share(std::string text) {
    return text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text));
}
}  // namespace

AssetRef::AssetRef(std::string resName, std::shared_ptr<Host::Asset> asset, DisposeAction onDispose, std::string owner)
    : resName_(share(std::move(resName))),
      asset_(std::move(asset)),
      onDispose_(std::move(onDispose)),
      owner_(share(std::move(owner))) {}

AssetRef::AssetRef(std::string resName, std::shared_ptr<Host::Asset> asset, AssetInstance* instance, std::string owner)
    : resName_(share(std::move(resName))), asset_(std::move(asset)), instance_(instance), owner_(share(std::move(owner))) {}

AssetRef::AssetRef(SharedText resName, std::shared_ptr<Host::Asset> asset, AssetInstance* instance, SharedText owner)
    : resName_(std::move(resName)), asset_(std::move(asset)), instance_(instance), owner_(std::move(owner)) {}

const std::string& AssetRef::empty() {
    // The accessors return references, so the fallback must be an object that outlives the call.
    static const std::string none;
    return none;
}

void AssetRef::SetOwner(std::string owner) { owner_ = share(std::move(owner)); }

void AssetRef::Dispose() {
    if (isDisposed_) return;
    // Set before the release step, so a second Dispose made from inside that step returns at once.
    isDisposed_ = true;
    // Nothing here touches this handle after the release step: it may drop the last owner.
    try {
        if (instance_) instance_->DelRef(this);
        else if (onDispose_) onDispose_(*this);
    } catch (...) {
        auto ex = std::current_exception();
        Log::Error("Dispose AssetRef error : " + Sys::SafeCall::ErrorMessage(ex), ex);
    }
}

void AssetRef::DelayDispose(float time, std::function<void()> callback) {
    // The closure owns the handle until the timer fires. The handle must already be held by a
    // shared_ptr, otherwise shared_from_this throws.
    auto self = shared_from_this();
    Core::VelmoEngine::DelayInvoke(time, Sys::Delegate<void()>([self, callback = std::move(callback)] {
        // If someone disposed the handle earlier this does nothing, but the callback still runs.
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

// Tests the asset's class by name before AsType does the C++ cast, so a refusal is logged with
// both class names. Classes derived from the wanted one pass.
bool AssetRef::checkCast(std::string_view className) const {
    if (isDisposed_ || !asset_ || asset_->IsDestroyed()) {
        Log::Error("Cannot cast asset {0} from null to {1}", ResName(), className);
        return false;
    }
    if (!Host::AssetClasses::IsA(asset_->ClassName(), className)) {
        Log::Error("Cannot cast asset {0} from {1} to {2}", ResName(), asset_->ClassName(), className);
        return false;
    }
    return true;
}

std::string AssetRef::ToString() const {
    // A disposed handle on "a" owned by "b" prints as the type name followed by "(a <- b,
    // disposed)".
    return GetTypeName() + "(" + ResName() + (Owner().empty() ? "" : " <- " + Owner()) + (isDisposed_ ? ", disposed)" : ")");
}

}  // namespace Tech::Velmo::Stage::Assets
