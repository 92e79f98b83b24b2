#pragma once
// WeakMsgHandler: a weak registration. It holds the listener's function and a
// std::weak_ptr to its receiver, never the receiver itself; once the receiver
// is gone (or when there never was one) it reports itself dead.

#include <memory>
#include <optional>
#include <string>

#include "velmo_lite/Export.h"
#include "velmo_lite/Msg/IMsgHandler.h"

namespace Tech::Velmo::Msg {

class VELMO_LITE_API WeakMsgHandler final : public IMsgHandler {
public:
    WeakMsgHandler(const MsgListener& handler, std::optional<std::string> info);

    bool Execute(MsgData* msg) override;
    bool IsSameHandler(const MsgListener& handler) const override;
    const std::optional<std::string>& Info() const override { return _info; }

    // The identity hash of the listener it was made from (receiver and
    // function), as MsgListener::IdentityHash gives it.
    std::size_t ListenerHash() const { return _method.IdentityHash(); }

    // Whether the receiver is still alive.
    bool IsAlive() const { return _method.IsMember() && !_obj.expired(); }

private:
    void logError(MsgData* msg) const;

    // The function without its receiver: a member delegate that is called on
    // the locked receiver. Only its identity and thunk are used.
    MsgListener _method;
    std::weak_ptr<const void> _obj;
    const void* target_ = nullptr;
    std::optional<std::string> _info;
};

}  // namespace Tech::Velmo::Msg
