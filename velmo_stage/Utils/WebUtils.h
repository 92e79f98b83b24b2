#pragma once
// Web requests for game code: text, bytes and images over GET or POST with a
// time-stamp cache-buster, fire-and-forget and synchronous requests (routines
// of WebRequestWrapper), and a task-based POST with its own retries.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/render/Texture2D.h"
#include "host/web/WebRequest.h"
#include "velmo_lite/Sys/Delegate.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Net/WebRequestWrapper.h"

namespace Tech::Velmo::Stage::Utils {

using Net::WebForm;
using Bytes = std::vector<std::uint8_t>;
// Query parameters in the order they are appended.
using UrlParams = std::vector<std::pair<std::string, std::string>>;

class VELMO_STAGE_API WebUtils {
public:
    enum class WebRequestType : std::int32_t { Get = 0, Post = 1 };

    using TextCallback = Sys::Delegate<void(std::optional<std::string>)>;
    using BytesCallback = Sys::Delegate<void(std::optional<Bytes>)>;
    // The decoded image; null on failure (also when the bytes are no image).
    using TextureCallback = Sys::Delegate<void(std::shared_ptr<Host::Texture2D>)>;
    using Handler = Sys::Delegate<void(float)>;

    // Pause between failed attempts of Post, in ms (3000; tests make it small).
    static inline int PostRetryDelay = 3000;

    static void GetText(std::string url, std::optional<WebForm> form, TextCallback callback,
                        WebRequestType requestType = WebRequestType::Post, Handler handler = {},
                        std::optional<std::string> desc = std::nullopt);
    static void GetText(std::string url, TextCallback callback, WebRequestType requestType = WebRequestType::Post,
                        Handler handler = {}, std::optional<std::string> desc = std::nullopt);
    static void GetBytes(std::string url, std::optional<WebForm> form, BytesCallback callback,
                         WebRequestType requestType = WebRequestType::Post, Handler handler = {},
                         std::optional<std::string> desc = std::nullopt);
    static void GetBytes(std::string url, BytesCallback callback, WebRequestType requestType = WebRequestType::Post,
                         Handler handler = {});
    static void GetTexture(std::string url, std::optional<WebForm> form, TextureCallback callback,
                           WebRequestType requestType = WebRequestType::Post, Handler handler = {},
                           std::optional<std::string> desc = std::nullopt);
    static void GetTexture(std::string url, TextureCallback callback, WebRequestType requestType = WebRequestType::Post,
                           Handler handler = {});

    // No callback, no handler, no cache-buster.
    static void Request(std::string url, std::optional<WebForm> form = std::nullopt,
                        std::optional<std::string> desc = std::nullopt);
    // Blocks the calling thread until the request has finished (all attempts).
    static std::optional<std::string> TextRequest(std::string url, std::optional<WebForm> form = std::nullopt);

    // Up to three attempts; the body of the first that succeeds, else absent.
    // A POST with `postData` sends it as a form body; without, an empty POST.
    static boost::asio::awaitable<std::optional<Bytes>> Post(std::string url,
                                                             std::optional<UrlParams> urlParms = std::nullopt,
                                                             std::optional<std::string> postData = std::nullopt,
                                                             Handler onProgress = {});

    static std::string BuildUrl(std::optional<std::string_view> url, const std::optional<UrlParams>& urlParms);
    static std::string CombineUrl(const std::vector<std::optional<std::string>>& path);

    // The address or form with the "_ts_" time stamp (what GetText and the rest send).
    static void AddCacheBuster(std::string& url, std::optional<WebForm>& form, WebRequestType requestType);
    // Steps `wrapper` until it finishes, sleeping 10 ms between steps and
    // pumping the host's requests (no frames run while the caller blocks).
    static void DriveSync(Net::WebRequestWrapper& wrapper);

private:
    static boost::asio::awaitable<std::optional<Bytes>> postOnce(const std::string& url,
                                                                 const std::optional<UrlParams>& urlParms,
                                                                 const std::optional<std::string>& postData,
                                                                 WebRequestType requestType, const Handler& onProgress);
};

}  // namespace Tech::Velmo::Stage::Utils
