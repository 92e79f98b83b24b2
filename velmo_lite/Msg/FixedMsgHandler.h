#pragma once
// FixedMsgHandler: a strong registration; it keeps its listener (and a
// receiver bound by shared_ptr) until it is removed.

#include <optional>
#include <string>

#include "velmo_lite/Export.h"
#include "velmo_lite/Msg/IMsgHandler.h"

namespace Tech::Velmo::Msg {

class VELMO_LITE_API FixedMsgHandler final : public IMsgHandler {
public:
    FixedMsgHandler(MsgListener handler, std::optional<std::string> info)
        : _handler(std::move(handler)), _info(std::move(info)) {}

    // Calls the listener; an exception is logged. Always true.
    bool Execute(MsgData* msg) override {
        try {
            _handler(msg);
        } catch (...) {
            logError(msg);
        }
        return true;
    }
    bool IsSameHandler(const MsgListener& handler) const override { return handler && handler == _handler; }
    const std::optional<std::string>& Info() const override { return _info; }

    const MsgListener& Handler() const { return _handler; }

private:
    friend class MsgDispatcher;
    // Logs the exception being handled.
    void logError(MsgData* msg) const;

    MsgListener _handler;
    std::optional<std::string> _info;
};

}  // namespace Tech::Velmo::Msg
