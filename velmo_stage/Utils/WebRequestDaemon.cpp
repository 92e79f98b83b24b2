/*
 * Passes on a request's download progress when it has grown since the last frame, and returns -1
 * once there is nothing more to report.
 */
#include "velmo_stage/Utils/WebRequestDaemon.h"

#include "velmo_lite/Sys/SafeCall.h"

namespace Tech::Velmo::Stage::Utils {

float WebRequestDaemon::OnFrame() {
    if (!request || request->Result() != Host::WebRequestResult::InProgress) return -1;
    const float progress = request->DownloadProgress();
    // The negated comparison skips repeated and falling values, and NaN too. Since `lastProgress`
    // starts at -1, a first reading of 0 is still reported.
    if (!(progress > lastProgress)) return 0;
    lastProgress = progress;
    if (progress >= 1.0f) {
        Sys::SafeCall::ExectueAction<float>(onProgress, 1.0f, "WebRequestDaemon");
        return -1;
    }
    Sys::SafeCall::ExectueAction<float>(onProgress, progress, "WebRequestDaemon");
    return 0;
}

}  // namespace Tech::Velmo::Stage::Utils
