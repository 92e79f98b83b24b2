#pragma once
// The seam between WebRequest and the library that moves bytes over the
// network. Local reads never reach it; the first remote request loads the
// transport library (velmo_host_curl, libcurl behind it) with dlopen, so a
// process that only reads local files never maps libcurl or its TLS stack.
// Both sides are built from this tree with the same compiler; the types here
// are plain data plus one small interface. Main thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

enum class WebRequestResult;

// One transfer: what to send, and what arrived so far. WebRequest owns it;
// the transport writes the response side while it runs.
struct VELMO_HOST_API WebTransfer {
    // Request.
    std::string url;
    std::string method;
    std::vector<std::string> headers;  // "Name: value"
    std::vector<std::uint8_t> body;
    bool hasBody = false;
    long timeoutMs = 0;
    long connectTimeoutMs = 0;  // 0: the library's own (minutes)
    long stallTimeoutMs = 0;    // no byte moved for this long; 0: never
    std::uint64_t maxResponseBytes = 0;  // 0: no limit
    std::string extraCaFile;              // trusted besides the system's store

    // Response, progress and outcome.
    long responseCode = 0;
    std::vector<std::uint8_t> data;
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    std::uint64_t dlNow = 0, dlTotal = 0, ulNow = 0, ulTotal = 0;
    bool done = false;
    WebRequestResult result{};
    std::string error;

    void* handle = nullptr;  // the transport's own state
};

class VELMO_HOST_API IWebTransport {
public:
    virtual ~IWebTransport() = default;
    // Starts a transfer; on failure sets done, result and error itself.
    virtual void Start(WebTransfer& transfer) = 0;
    // Drops a transfer that is running or finished; frees its handle.
    virtual void Stop(WebTransfer& transfer) = 0;
    // Moves bytes; appends the transfers that finished (done set) to `finished`.
    virtual void Perform(std::vector<WebTransfer*>& finished) = 0;
    // How many transfers are running.
    virtual std::size_t Running() const = 0;
};

}  // namespace Tech::Velmo::Host

// The one symbol the transport library exports. Returns a process-lifetime transport.
extern "C" VELMO_HOST_API Tech::Velmo::Host::IWebTransport* velmo_host_web_transport();
