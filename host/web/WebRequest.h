#pragma once
// The engine's web request facility: HTTP(S) through libcurl's multi interface,
// driven by Pump() once per frame on the main thread, and reads of local files
// ("file://", "jar:file://" on an Android run, bare paths) through the same API.
// Local reads are served here; libcurl is loaded on the first remote request.
//
// A request is created, optionally configured, then sent once. Poll IsDone() /
// Result() each frame or set OnCompleted before Send(). Destroying a request
// that is still running aborts it. Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class Texture2D;
class IWebTransport;
using Bytes = std::vector<std::uint8_t>;

enum class WebRequestResult {
    InProgress,
    Success,
    ConnectionError,
    ProtocolError,
    DataProcessingError,
};

// "InProgress", "Success", "ConnectionError", "ProtocolError", "DataProcessingError".
VELMO_HOST_API std::string_view ToString(WebRequestResult result);

class VELMO_HOST_API WebRequest {
public:
    static constexpr std::string_view FormContentType = "application/x-www-form-urlencoded";

    // `text` by the application/x-www-form-urlencoded rules: ASCII letters,
    // digits and "*-._" stay, a space becomes '+', every other byte is %XX.
    // The one form encoder: form bodies, and the framework's query strings.
    static std::string FormEncode(std::string_view text);

    static std::unique_ptr<WebRequest> Get(std::string url);
    // Fields are sent urlencoded, in the order given.
    static std::unique_ptr<WebRequest> PostForm(std::string url, const std::vector<std::pair<std::string, std::string>>& fields);
    // One text sent as a form body: it goes out form-encoded as a whole, so a
    // server that decodes the form body gets exactly `data` back ('+', '/',
    // '=' and spaces included).
    static std::unique_ptr<WebRequest> PostFormData(std::string url, std::string_view data);
    // The text is the body as it stands.
    static std::unique_ptr<WebRequest> PostText(std::string url, std::string_view text,
                                                std::string_view contentType = FormContentType);

    // A GET whose response is an image (PNG or JPEG), decoded into Texture()
    // when it arrives; an image that does not decode is a data-processing error.
    static std::unique_ptr<WebRequest> GetTexture(std::string url);

    WebRequest(std::string url, std::string method);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& Url() const;
    const std::string& Method() const;

    // Configuration; ignored once sent.
    void SetRequestHeader(std::string_view name, std::string_view value);
    void SetBody(Bytes body, std::string_view contentType);
    // Whole-request timeout in milliseconds; 0 (the default) means none.
    void SetTimeout(long milliseconds);
    // Responses larger than this fail with a data-processing error (0: no
    // limit). Starts at DefaultMaxResponseBytes().
    void SetMaxResponseBytes(std::uint64_t bytes);
    // Called once by Pump() when the request ends (whatever the result).
    std::function<void(WebRequest&)> OnCompleted;

    // Starts the request. Local reads complete here; OnCompleted then runs at
    // the next Pump(). A second Send() does nothing.
    void Send();
    // Ends a running request with a connection error "Request aborted".
    void Abort();

    bool IsDone() const;
    WebRequestResult Result() const;
    // Empty on success; otherwise a readable reason.
    const std::string& Error() const;
    // HTTP status code; 200 for a successful local read, 0 when none arrived.
    long ResponseCode() const;
    // 0..1; 1 once done. Unknown totals report 0 until done.
    float DownloadProgress() const;
    float UploadProgress() const;
    std::uint64_t DownloadedBytes() const;
    std::uint64_t UploadedBytes() const;

    const Bytes& Data() const;
    // The body moved out of a finished request (Data() is empty afterwards),
    // for a caller that keeps the bytes: a large file is not copied. Empty
    // while the request runs.
    Bytes TakeData();
    // The decoded image of a GetTexture request once it succeeded, else null.
    std::shared_ptr<Texture2D> Texture() const;
    // The body decoded as UTF-8 (a byte-order mark is skipped).
    std::string Text() const;
    // Response header by case-insensitive name (the last one when repeated).
    std::optional<std::string> GetResponseHeader(std::string_view name) const;

    // Advances every running request and runs the completion callbacks. Call
    // once per frame on the main thread; cheap when nothing is running.
    static void Pump();
    // Requests sent and not yet reported by Pump().
    static std::size_t ActiveCount();

    // On an Android run the install folder is addressed as
    // "jar:file://<package>!/assets/..."; such reads are served from `folder`.
    // std::nullopt (the default) refuses jar addresses.
    static void SetAndroidInstallFolder(std::optional<std::filesystem::path> folder);
    // One CA file trusted besides the system's certificate store (tests, private
    // servers); empty: the system's store only. Starts at the environment
    // variable VELMO_EXTRA_CA_FILE, else the build setting of the same name.
    static void SetExtraCaFile(std::string path);
    static const std::string& ExtraCaFile();

    // Connect and no-progress timeouts of new remote requests, in
    // milliseconds; 0 (the default) leaves them to the transport library.
    // A request that runs into one fails with a connection error.
    static void SetDefaultConnectTimeout(long milliseconds);
    static void SetDefaultStallTimeout(long milliseconds);

    // The response size limit of new requests; 64 MiB unless changed.
    static void SetDefaultMaxResponseBytes(std::uint64_t bytes);
    static std::uint64_t DefaultMaxResponseBytes();

    // A session recorder or replay puts its transport in front of the network
    // (null: the network again). Set it while no remote request runs.
    static void SetTransportOverride(IWebTransport* transport);
    // The network transport, loaded on first use; null when it cannot load.
    static IWebTransport* NetworkTransport();

    // Whether the network transport (and libcurl with it) has been loaded.
    static bool TransportLoaded();

    // The local file an address names, or nullopt for a remote address.
    // Throws std::runtime_error for a local address that cannot be served.
    static std::optional<std::filesystem::path> LocalPathOf(std::string_view url);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Tech::Velmo::Host
