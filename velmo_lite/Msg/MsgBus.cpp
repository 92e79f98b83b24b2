#include "velmo_lite/Msg/MsgBus.h"

namespace Tech::Velmo::Msg {

MsgDispatcher& MsgBus::dispatcher() {
    return Sys::RunContext::Current().Messages();
}

void MsgBus::AddListener(std::string_view name, const MsgListener& listener, bool isWeak,
                         std::optional<std::string> info) {
    auto& ctx = Sys::RunContext::Current();
    ctx.Messages().AddListener(name, listener, isWeak, std::move(info));
    if (ctx.Modules().Active() != 0) {
        ctx.Modules().Record(&ctx, "listener " + std::string(name),
                             [d = &ctx.Messages(), n = std::string(name), listener] { d->RemoveListener(n, listener); });
    }
}

}  // namespace Tech::Velmo::Msg
