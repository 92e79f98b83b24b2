#pragma once
// Reports the download progress of one request of WebUtils::Post each frame
// while it sits on the frame bus; leaves the bus when the request ends.

#include <functional>

#include "host/web/WebRequest.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Frames/IOnFrame.h"

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API WebRequestDaemon : public Frames::IOnFrame {
public:
    // `request` must outlive the daemon's time on the bus.
    WebRequestDaemon(const Host::WebRequest* request, Sys::Delegate<void(float)> onProgress)
        : request(request), onProgress(std::move(onProgress)) {}

    float OnFrame() override;
    // Called when the request goes away before the daemon leaves the bus.
    void Detach() { request = nullptr; }

private:
    const Host::WebRequest* request;
    Sys::Delegate<void(float)> onProgress;
    float lastProgress = -1;
};

}  // namespace Tech::Velmo::Stage::Utils
