/*
 * Resolves the current run's dispatcher on request and, for a listener attributed to a module,
 * gives that run's module records the means to remove it and check its presence.
 */
#include "velmo_lite/Msg/MsgBus.h"

#include "velmo_lite/Sys/ModuleCode.h"

namespace Tech::Velmo::Msg {

MsgDispatcher& MsgBus::dispatcher() {
    return Sys::RunContext::Current().Messages();
}

void MsgBus::AddListener(std::string_view name, const MsgListener& listener, bool isWeak,
                         std::optional<std::string> info) {
    // Read once, so the registration and its module record use the same run.
    auto& ctx = Sys::RunContext::Current();
    ctx.Messages().AddListener(name, listener, isWeak, std::move(info));
    // A module's listener, added while its code is active or made of its code.
    if (const Sys::ModuleId module = Sys::ModuleLedger::Attribute(Sys::ModuleCode::Of(listener))) {
        auto* d = &ctx.Messages();
        // Both closures own copies of the name and listener, because the parameters are only
        // borrowed for this call.
        ctx.Modules().Record(
            module, &ctx, "listener " + std::string(name), [d, n = std::string(name), listener] { d->RemoveListener(n, listener); },
            [d, n = std::string(name), listener] { return d->HasListener(n, listener); });
    }
}

}  // namespace Tech::Velmo::Msg
