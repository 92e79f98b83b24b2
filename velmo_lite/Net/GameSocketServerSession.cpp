/*
 * Runs the base end hook, then passes itself to the close handler, if set.
 */
#include "velmo_lite/Net/GameSocketServerSession.h"

namespace Tech::Velmo::Net {

void GameSocketServerSession::OnEnd() {
    GameSocketConn::OnEnd();
    if (handleClose) handleClose(*this);
}

}  // namespace Tech::Velmo::Net
