#pragma once
// One web request as a routine: advanced once per frame by the engine's
// routine runner, it retries remote addresses a few times, fails an attempt
// that makes no progress for RequestTimeout, and reports progress and the
// finished request through callbacks. Local addresses get one attempt.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/Routine.h"
#include "host/web/WebRequest.h"
#include "velmo_lite/Sys/Delegate.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Net {

// The engine's web form: named fields, sent form-encoded in this order.
using WebForm = std::vector<std::pair<std::string, std::string>>;

class VELMO_STAGE_API WebRequestWrapper : public Host::IRoutine {
public:
    enum class StateType : std::int32_t { Free = 0, Download = 1, Error = 2, Reconnect = 3, Done = 4, End = 5 };

    // Shared by all wrappers, read at each step.
    static inline int RetryTimes = 3;          // attempts in all
    static inline int RetryInterval = 2000;    // ms between a failure and the next attempt
    static inline int RequestTimeout = 30000;  // ms without progress before an attempt fails

    using Callback = Sys::Delegate<void(Host::WebRequest*)>;
    using Handler = Sys::Delegate<void(float)>;

    WebRequestWrapper(std::string url, std::optional<WebForm> form, Callback callback, Handler handler = {},
                      std::optional<std::string> desc = std::nullopt);
    ~WebRequestWrapper() override;

    // One step of the state machine; false once finished.
    bool Step();
    bool MoveNext() override { return Step(); }
    // Always "next frame".
    Host::YieldInstruction Current() const override { return {}; }
    // The request of the current attempt (null between attempts).
    Host::WebRequest* Request() const { return request_.get(); }
    StateType State() const { return state; }
    int ConnectCount() const { return connectCount; }
    // Restarting a finished wrapper is not supported.
    void Reset() {}

    // Sends GETs as image downloads (the request decodes the image).
    void SetImageDownload(bool value) { imageDownload_ = value; }

private:
    void startRequest();
    void release();
    bool isRemote() const;

    std::string url;
    std::optional<WebForm> form;
    Callback callback;
    Handler handler;
    std::optional<std::string> desc;
    std::unique_ptr<Host::WebRequest> request_;

    StateType state = StateType::Free;
    std::int64_t reconnectTime = 0;
    int connectCount = 0;
    std::int64_t lastTime = 0;
    float lastRate = 0;
    std::uint64_t uploadRate = 0;
    bool imageDownload_ = false;
};

}  // namespace Tech::Velmo::Stage::Net
