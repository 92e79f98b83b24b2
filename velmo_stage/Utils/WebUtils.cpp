/*
 * Sends web requests along two paths. The callback methods wrap the caller's callback in an
 * adapter, put the request into a WebRequestWrapper and hand that to the engine as a routine,
 * while TextRequest steps the same kind of wrapper on the calling thread until it ends. The
 * coroutine path, Post over postOnce, uses no wrapper: it owns the host request itself, suspends
 * until completion and does its own retries. On both paths a failure reaches the caller as an
 * absent or null value, not as an exception. BuildUrl and CombineUrl are plain string helpers, and
 * only BuildUrl is used by the requests here.
 */
#include "velmo_stage/Utils/WebUtils.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_lite/Utils/TimeUtils.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Frames/FrameBus.h"
#include "velmo_stage/Utils/WebRequestDaemon.h"

namespace Tech::Velmo::Stage::Utils {

namespace asio = boost::asio;
using Host::WebRequest;
using ::Tech::Velmo::Logger::Log;
using Net::WebRequestWrapper;

namespace {

// Gives the caller's reference away and returns no handle, so the wrapper's callback is the only
// way a result gets back.
void runRoutine(std::shared_ptr<WebRequestWrapper> wrapper) { Core::VelmoEngine::StartRoutine(std::move(wrapper)); }

// An empty callback stays empty instead of becoming a lambda that would invoke nothing. A null
// request becomes an absent value, which keeps a failure distinct from a successful response with
// empty text.
WebRequestWrapper::Callback textAdapter(WebUtils::TextCallback callback) {
    if (!callback) return {};
    return WebRequestWrapper::Callback([callback](WebRequest* req) {
        callback(req ? std::optional<std::string>(req->Text()) : std::nullopt);
    });
}

WebRequestWrapper::Callback bytesAdapter(WebUtils::BytesCallback callback) {
    if (!callback) return {};
    return WebRequestWrapper::Callback([callback](WebRequest* req) {
        callback(req ? std::optional<Bytes>(req->Data()) : std::nullopt);
    });
}

// Resumes the awaiting coroutine (on its own executor) once the request has ended.
asio::awaitable<void> sendAndWait(WebRequest& req) {
    // async_initiate turns the host's completion callback into something co_await can wait for.
    // The lambda starts the operation, and `req` is held by reference, so it must outlive the
    // wait.
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&req](auto handler) {
            // The coroutine's handler can only be moved, so it lives behind a shared_ptr, which
            // lets the completion lambda be copied.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            // Set before Send so that a completion cannot arrive with nobody listening. Posting,
            // rather than calling the handler here, keeps the coroutine from resuming, and perhaps
            // destroying the request, inside the request's own callback.
            req.OnCompleted = [shared](WebRequest&) { asio::post(std::move(*shared)); };
            req.Send();
        },
        asio::use_awaitable);
}

// Takes the daemon off the frame bus however the wait ends (also when the task is dropped).
struct DaemonOnBus {
    std::shared_ptr<WebRequestDaemon> daemon;
    ~DaemonOnBus() {
        // The daemon holds a raw request pointer and is shared with the bus, so the pointer is
        // cleared first; whoever still holds the daemon then has no pointer to a request about to
        // be destroyed.
        daemon->Detach();
        Frames::FrameBus::Remove(daemon);
    }
};

}  // namespace

// Changes its arguments in place: a POST gets a form field, creating the form if there is none,
// and a GET gets a query parameter. Any other type leaves both untouched.
void WebUtils::AddCacheBuster(std::string& url, std::optional<WebForm>& form, WebRequestType requestType) {
    const std::string ts = std::to_string(Velmo::Utils::TimeUtils::GetMSTimeStamp());
    if (requestType == WebRequestType::Post) {
        if (!form) form.emplace();
        form->emplace_back("_ts_", ts);
    } else if (requestType == WebRequestType::Get) {
        // With stamp 5, "a" becomes "a?_ts_=5", "a?" becomes "a?_ts_=5" and "a?x=1" becomes
        // "a?x=1&_ts_=5".
        const auto q = url.find('?');
        if (q == std::string::npos) url += '?';
        else if (q != url.size() - 1) url += '&';
        url += "_ts_=" + ts;
    }
}

void WebUtils::GetText(std::string url, std::optional<WebForm> form, TextCallback callback,
                       WebRequestType requestType, Handler handler, std::optional<std::string> desc) {
    // Must come before the moves below, which empty `url` and `form`.
    AddCacheBuster(url, form, requestType);
    runRoutine(std::make_shared<WebRequestWrapper>(std::move(url), std::move(form), textAdapter(std::move(callback)),
                                                   std::move(handler), std::move(desc)));
}

void WebUtils::GetText(std::string url, TextCallback callback, WebRequestType requestType, Handler handler,
                       std::optional<std::string> desc) {
    GetText(std::move(url), std::nullopt, std::move(callback), requestType, std::move(handler), std::move(desc));
}

void WebUtils::GetBytes(std::string url, std::optional<WebForm> form, BytesCallback callback,
                        WebRequestType requestType, Handler handler, std::optional<std::string> desc) {
    AddCacheBuster(url, form, requestType);
    runRoutine(std::make_shared<WebRequestWrapper>(std::move(url), std::move(form), bytesAdapter(std::move(callback)),
                                                   std::move(handler), std::move(desc)));
}

void WebUtils::GetBytes(std::string url, BytesCallback callback, WebRequestType requestType, Handler handler) {
    GetBytes(std::move(url), std::nullopt, std::move(callback), requestType, std::move(handler));
}

void WebUtils::GetTexture(std::string url, std::optional<WebForm> form, TextureCallback callback,
                          WebRequestType requestType, Handler handler, std::optional<std::string> desc) {
    AddCacheBuster(url, form, requestType);
    WebRequestWrapper::Callback done;
    if (callback)
        done = WebRequestWrapper::Callback([callback](WebRequest* req) {
            std::shared_ptr<Host::Texture2D> texture;
            // A form makes the request a POST, which has no image handler: decode here.
            if (req && !(texture = req->Texture())) {
                // Decode may throw on bytes that are no image. Catching here logs the address and
                // still lets the callback run, with a null texture.
                try {
                    texture = Host::Texture2D::Decode(req->Url(), req->Data());
                } catch (const std::exception& e) {
                    Log::Error("Cannot decode image: " + req->Url() + " " + e.what());
                }
            }
            callback(std::move(texture));
        });
    auto wrapper = std::make_shared<WebRequestWrapper>(std::move(url), std::move(form), std::move(done),
                                                       std::move(handler), std::move(desc));
    // Set before the hand-over, because runRoutine takes the wrapper and may start it.
    wrapper->SetImageDownload(true);
    runRoutine(std::move(wrapper));
}

void WebUtils::GetTexture(std::string url, TextureCallback callback, WebRequestType requestType, Handler handler) {
    GetTexture(std::move(url), std::nullopt, std::move(callback), requestType, std::move(handler));
}

void WebUtils::Request(std::string url, std::optional<WebForm> form, std::optional<std::string> desc) {
    runRoutine(std::make_shared<WebRequestWrapper>(std::move(url), std::move(form), WebRequestWrapper::Callback{},
                                                   WebRequestWrapper::Handler{}, std::move(desc)));
}

void WebUtils::DriveSync(WebRequestWrapper& wrapper) {
    while (wrapper.Step()) {
        WebRequest::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<std::string> WebUtils::TextRequest(std::string url, std::optional<WebForm> form) {
    std::optional<std::string> text;
    // Capturing the local `text` by reference works because DriveSync returns only once the
    // wrapper has finished, and the wrapper is destroyed before `text`. On failure `text` stays
    // absent.
    WebRequestWrapper wrapper(std::move(url), std::move(form), WebRequestWrapper::Callback([&text](WebRequest* req) {
                                  if (req) text = req->Text();
                              }));
    DriveSync(wrapper);
    return text;
}

// Takes its arguments by value so they live in the coroutine frame; postOnce only borrows them by
// reference, across every attempt.
asio::awaitable<std::optional<Bytes>> WebUtils::Post(std::string url, std::optional<UrlParams> urlParms,
                                                      std::optional<std::string> postData, Handler onProgress) {
    const auto executor = co_await asio::this_coro::executor;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto body = co_await postOnce(url, urlParms, postData, WebRequestType::Post, onProgress);
        // Tests presence, not size: a successful response with an empty body ends the loop too.
        if (body) {
            Sys::SafeCall::ExectueAction<float>(onProgress, 1.0f, "WebUtils.Post");
            co_return body;
        }
        asio::steady_timer pause(executor, std::chrono::milliseconds(PostRetryDelay));
        co_await pause.async_wait(asio::use_awaitable);
    }
    // Progress 1 is reported after failure as well, so it means "ended", not "succeeded".
    Sys::SafeCall::ExectueAction<float>(onProgress, 1.0f, "WebUtils.Post");
    co_return std::nullopt;
}

asio::awaitable<std::optional<Bytes>> WebUtils::postOnce(const std::string& url,
                                                          const std::optional<UrlParams>& urlParms,
                                                          const std::optional<std::string>& postData,
                                                          WebRequestType requestType, const Handler& onProgress) {
    const std::string address = urlParms ? BuildUrl(url, urlParms) : url;
    std::unique_ptr<WebRequest> req;
    if (requestType == WebRequestType::Post) {
        if (!postData || postData->empty()) {
            Log::Debug("[POST] " + address);
            req = WebRequest::PostForm(address, {});
        } else {
            Log::Debug("[POST] " + address + "\n" + *postData);
            req = WebRequest::PostFormData(address, *postData);
        }
    } else if (requestType == WebRequestType::Get) {
        Log::Debug("[GET] " + address);
        req = WebRequest::Get(address);
    } else {
        Log::Error("Bad web request type : " + std::to_string(static_cast<int>(requestType)));
        co_return std::nullopt;
    }
    {
        // The inner scope takes the daemon off the bus before the result is read. `req` is
        // declared earlier, so it also outlives the daemon's stay if the coroutine is destroyed
        // mid-wait.
        DaemonOnBus onBus{std::make_shared<WebRequestDaemon>(req.get(), onProgress)};
        Frames::FrameBus::Add(onBus.daemon);
        co_await sendAndWait(*req);
    }
    if (req->Result() == Host::WebRequestResult::Success) co_return req->Data();
    Log::Error("Web request fail. url={0}, result={1}, error={2}", url, Host::ToString(req->Result()), req->Error());
    co_return std::nullopt;
}

// Keys and values are form-encoded, the base is not. "a" with k=v gives "a?k=v", and "a?x=1" gives
// "a?x=1&k=v". An absent url counts as empty.
std::string WebUtils::BuildUrl(std::optional<std::string_view> url, const std::optional<UrlParams>& urlParms) {
    std::string base(url.value_or(std::string_view()));
    if (!urlParms || urlParms->empty()) return base;
    std::string query;
    for (const auto& [key, value] : *urlParms) {
        if (!query.empty()) query += '&';
        query += WebRequest::FormEncode(key);
        query += '=';
        query += WebRequest::FormEncode(value);
    }
    if (query.empty()) return base;
    return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

std::string WebUtils::CombineUrl(const std::vector<std::optional<std::string>>& path) {
    auto trim = [](std::string_view v) {
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
        return v;
    };
    std::string joined;
    for (const auto& piece : path) {
        if (!piece) continue;
        std::string p(trim(*piece));
        // Done before the scheme search, so a scheme written with backslashes is recognised too.
        for (char& c : p)
            if (c == '\\') c = '/';
        if (!joined.empty()) joined += '/';
        joined += p;
    }
    std::string scheme;
    std::string rest = joined;
    // The scheme is split off so that its own "//" escapes the collapsing.
    if (const auto sep = joined.find("://"); sep != std::string::npos) {
        scheme = joined.substr(0, sep + 3);
        rest = joined.substr(sep + 3);
    }
    // Collapsing every run of slashes is what repeated "//" -> "/" replacement ends with.
    std::string out = scheme;
    for (const char c : rest) {
        if (c == '/' && out.size() > scheme.size() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace Tech::Velmo::Stage::Utils
