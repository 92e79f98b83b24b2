#pragma once
// The server side of an accepted connection: reports its end to the server.

#include <functional>

#include "velmo_lite/Export.h"
#include "velmo_lite/Net/GameSocketConn.h"

namespace Tech::Velmo::Net {

using ConnCloseHandler = std::function<void(GameSocketConn&)>;

class VELMO_LITE_API GameSocketServerSession : public GameSocketConn {
public:
    explicit GameSocketServerSession(ConnCloseHandler onClose) : handleClose(std::move(onClose)) {}

    void OnEnd() override;

private:
    ConnCloseHandler handleClose;
};

}  // namespace Tech::Velmo::Net
