/*
 * Runs HTTP requests over libcurl's multi interface and answers file: and jar: addresses from disk
 * through the same request object. Send either reads a local file at once or hands a curl easy
 * handle to the shared multi handle; in both cases OnCompleted runs only from Pump, which must be
 * called repeatedly for transfers to advance. Requests pass from the running list to toReport and
 * then into the batch Pump walks. Those lists hold raw pointers, so the destructor takes a dying
 * request out of them. No lock guards the shared state, so calls have to stay on one thread.
 */
#include "host/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "host/EngineLog.h"

namespace Tech::Velmo::Host {

std::string_view ToString(WebRequestResult result) {
    switch (result) {
        case WebRequestResult::InProgress: return "InProgress";
        case WebRequestResult::Success: return "Success";
        case WebRequestResult::ConnectionError: return "ConnectionError";
        case WebRequestResult::ProtocolError: return "ProtocolError";
        case WebRequestResult::DataProcessingError: return "DataProcessingError";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Unknown";
}

// While a transfer runs, curl holds this object's address as callback data and points into errbuf
// and body, so it must stay in place until releaseCurl has run.
struct WebRequest::Impl {
    WebRequest* owner = nullptr;
    std::string url;
    std::string method;
    std::vector<std::string> headers;
    Bytes body;
    bool hasBody = false;
    // Zero means no limit: Send then sets no timeout option.
    long timeoutMs = 0;

    bool sent = false;
    bool done = false;
    bool reported = false;  // OnCompleted has been scheduled or run
    WebRequestResult result = WebRequestResult::InProgress;
    std::string error;
    long responseCode = 0;
    Bytes data;
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    std::uint64_t dlNow = 0, dlTotal = 0, ulNow = 0, ulTotal = 0;

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};

    // Records the outcome only. The caller must also push the request onto toReport, or Pump never
    // runs its OnCompleted.
    void finish(WebRequestResult r, std::string err) {
        result = r;
        error = std::move(err);
        done = true;
    }
    void releaseCurl();
};

namespace {

// Process-wide state shared by all requests. The pointers are borrowed: a WebRequest owns its
// Impl, and its destructor clears them here.
struct Globals {
    CURLM* multi = nullptr;
    std::vector<WebRequest::Impl*> running;      // curl transfers in flight
    std::vector<WebRequest::Impl*> toReport;     // done, OnCompleted pending
    std::vector<std::vector<WebRequest::Impl*>*> reporting;  // batches Pump() is walking (nested pumps)
    std::optional<std::filesystem::path> androidFolder;
    std::string caBundle;

    // curl_global_init has to precede other curl calls. Send fetches globals() before
    // curl_easy_init, which keeps that order.
    Globals() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
    }
    ~Globals() {
        // Requests still alive at exit keep their easy handles; they are freed with the process.
        if (multi) curl_multi_cleanup(multi);
    }
};

Globals& globals() {
    static Globals g;
    return g;
}

void erase(std::vector<WebRequest::Impl*>& v, WebRequest::Impl* p) { v.erase(std::remove(v.begin(), v.end(), p), v.end()); }

// The casts to unsigned char matter: std::tolower is undefined for negative char values, which
// bytes above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// Malformed escapes stay as they are: "a%20b" becomes "a b", while "100%" and "%zz" come out
// unchanged.
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            // Two hex digits make one byte: for "%2F", 2 * 16 + 15 = 47, which is '/'.
            out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Encodes for an HTML form body, where a space becomes '+': "a b&c" gives "a+b%26c". Not meant for
// URL paths, where '+' is a literal plus.
std::string urlEncode(std::string_view s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // High four bits first, then the low four: '&' is 0x26, so digits[2] and digits[6]
            // give "%26".
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

// curl may deliver the body in many pieces, so they are appended. Returning any count other than
// size * nmemb would make curl stop with CURLE_WRITE_ERROR.
size_t onWrite(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* impl = static_cast<WebRequest::Impl*>(user);
    impl->data.insert(impl->data.end(), reinterpret_cast<std::uint8_t*>(ptr), reinterpret_cast<std::uint8_t*>(ptr) + size * nmemb);
    return size * nmemb;
}

// Called by curl once per header line, the status line included. Lines without a colon, such as
// the blank line that ends the headers, store nothing.
size_t onHeader(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* impl = static_cast<WebRequest::Impl*>(user);
    std::string_view line(ptr, size * nmemb);
    if (line.starts_with("HTTP/")) {
        impl->responseHeaders.clear();  // a new response (after a redirect or 100-continue)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto trim = [](std::string_view v) {
            while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
            while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
            return v;
        };
        impl->responseHeaders.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    return size * nmemb;
}

// The totals are zero while curl does not know the length. A nonzero return value would abort the
// transfer.
int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* impl = static_cast<WebRequest::Impl*>(user);
    impl->dlTotal = static_cast<std::uint64_t>(dltotal);
    impl->dlNow = static_cast<std::uint64_t>(dlnow);
    impl->ulTotal = static_cast<std::uint64_t>(ultotal);
    impl->ulNow = static_cast<std::uint64_t>(ulnow);
    return 0;
}

// Separates failures in handling the data from failures to reach or talk to the server. Timeouts
// and too many redirects fall under the default.
WebRequestResult classify(CURLcode code) {
    switch (code) {
        case CURLE_WRITE_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_READ_ERROR:
        case CURLE_OUT_OF_MEMORY: return WebRequestResult::DataProcessingError;
        default: return WebRequestResult::ConnectionError;
    }
}

// The part of a path after the install folder, refusing any ".." that would leave it.
std::filesystem::path safeRelative(std::string_view rel) {
    // Normalising first folds inner "..": "a/../b" becomes "b" and passes, while "a/../../b"
    // becomes "../b" and throws. An absolute path loses its root, because joining an absolute path
    // to a folder would replace the folder.
    std::filesystem::path p = std::filesystem::path(std::string(rel)).lexically_normal();
    if (p.is_absolute()) p = p.relative_path();
    for (const auto& part : p)
        if (part == "..") throw std::runtime_error("Path leaves the install folder: " + std::string(rel));
    return p;
}

}  // namespace

// May be called repeatedly, since released pointers are set to null. It leaves the result fields
// alone, so it can run before or after finish.
void WebRequest::Impl::releaseCurl() {
    if (easy) {
        // The easy handle has to leave the multi handle before it is cleaned up.
        if (globals().multi) curl_multi_remove_handle(globals().multi, easy);
        curl_easy_cleanup(easy);
        easy = nullptr;
    }
    // Freed after the easy handle, which refers to this list without owning it.
    if (headerList) {
        curl_slist_free_all(headerList);
        headerList = nullptr;
    }
    erase(globals().running, this);
}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) { return std::make_unique<WebRequest>(std::move(url), "GET"); }

std::unique_ptr<WebRequest> WebRequest::PostForm(std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [k, v] : fields) {
        // The test for the first field is reliable because each field adds at least '='. The
        // fields {a, "1 2"} and {b, "x&y"} give "a=1+2&b=x%26y".
        if (!body.empty()) body.push_back('&');
        body += urlEncode(k);
        body.push_back('=');
        body += urlEncode(v);
    }
    return PostText(std::move(url), body, FormContentType);
}

std::unique_ptr<WebRequest> WebRequest::PostText(std::string url, std::string_view text, std::string_view contentType) {
    auto req = std::make_unique<WebRequest>(std::move(url), "POST");
    req->SetBody(Bytes(text.begin(), text.end()), contentType);
    return req;
}

WebRequest::WebRequest(std::string url, std::string method) : impl_(std::make_unique<Impl>()) {
    // A plain back pointer that Pump uses to reach OnCompleted and pass the request to it.
    impl_->owner = this;
    impl_->url = std::move(url);
    impl_->method = std::move(method);
}

WebRequest::~WebRequest() {
    impl_->releaseCurl();
    // A finished request may be destroyed before its callback ran; without this Pump would follow
    // a dangling pointer.
    erase(globals().toReport, impl_.get());
    // Entries are nulled rather than erased, so the index of a Pump loop now walking the batch
    // stays valid.
    for (auto* batch : globals().reporting) std::replace(batch->begin(), batch->end(), impl_.get(), static_cast<Impl*>(nullptr));
}

const std::string& WebRequest::Url() const { return impl_->url; }
const std::string& WebRequest::Method() const { return impl_->method; }

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    if (impl_->sent) return;
    impl_->headers.push_back(std::string(name) + ": " + std::string(value));
}

// Refused after Send, because curl reads straight from this buffer and replacing it would leave
// curl with a stale pointer.
void WebRequest::SetBody(Bytes body, std::string_view contentType) {
    if (impl_->sent) return;
    impl_->body = std::move(body);
    impl_->hasBody = true;
    if (!contentType.empty()) SetRequestHeader("Content-Type", contentType);
}

void WebRequest::SetTimeout(long milliseconds) {
    if (!impl_->sent) impl_->timeoutMs = milliseconds < 0 ? 0 : milliseconds;
}

// Returns the disk path for an address, or nullopt when it has a network scheme. Throws for a jar:
// address with no Android folder set or with an entry that leads out of that folder; Send turns
// the exception into a ConnectionError.
std::optional<std::filesystem::path> WebRequest::LocalPathOf(std::string_view url) {
    if (startsWithNoCase(url, "jar:")) {
        auto& folder = globals().androidFolder;
        if (!folder) throw std::runtime_error("jar: addresses are readable only on an Android run: " + std::string(url));
        auto bang = url.find("!/");
        // "jar:file:///install/x" (no archive member): the prefix was put on a plain path.
        if (bang == std::string_view::npos) return LocalPathOf(url.substr(4));
        std::string_view entry = url.substr(bang + 2);
        // The package's "assets/" folder is the install folder.
        if (entry.starts_with("assets/")) entry.remove_prefix(7);
        else if (entry == "assets") entry = "";
        return *folder / safeRelative(percentDecode(entry));
    }
    if (startsWithNoCase(url, "file:")) {
        std::string_view rest = url.substr(5);
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            // An authority other than empty or localhost names another machine.
            auto slash = rest.find('/');
            std::string_view host = rest.substr(0, slash);
            if (!host.empty() && !iequals(host, "localhost")) {
                // "file://relative/path" is taken as a path, as the engine does.
                return std::filesystem::path(percentDecode(rest));
            }
            rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
        }
        return std::filesystem::path(percentDecode(rest));
    }
    auto scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        bool alpha = scheme > 0 && std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(scheme), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                     });
        if (alpha) return std::nullopt;
    }
    // A plain path is not percent-decoded, so a '%' in a file name stays literal.
    return std::filesystem::path(std::string(url));
}

// Works once per request; later calls return at once. Failures do not throw to the caller but
// finish the request and queue it, so OnCompleted runs from the next Pump and not inside Send.
void WebRequest::Send() {
    Impl& d = *impl_;
    if (d.sent) return;
    d.sent = true;

    std::optional<std::filesystem::path> local;
    try {
        local = LocalPathOf(d.url);
    } catch (const std::exception& e) {
        d.finish(WebRequestResult::ConnectionError, e.what());
        globals().toReport.push_back(&d);
        return;
    }
    if (local) {
        std::error_code ec;
        // The error_code overload reports a failed lookup as false instead of throwing. Folders
        // are turned down here too.
        if (!std::filesystem::is_regular_file(*local, ec)) {
            d.finish(WebRequestResult::ConnectionError, "Cannot open file: " + local->string());
        } else {
            std::ifstream in(*local, std::ios::binary);
            d.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (in.bad()) {
                d.data.clear();
                d.finish(WebRequestResult::DataProcessingError, "Cannot read file: " + local->string());
            } else {
                // Local files report 200, so callers can check the status as they do for HTTP.
                d.responseCode = 200;
                d.dlNow = d.dlTotal = d.data.size();
                d.finish(WebRequestResult::Success, "");
            }
        }
        globals().toReport.push_back(&d);
        return;
    }

    Globals& g = globals();
    d.easy = curl_easy_init();
    if (!d.easy) {
        d.finish(WebRequestResult::ConnectionError, "Cannot create a transfer");
        g.toReport.push_back(&d);
        return;
    }
    CURL* e = d.easy;
    curl_easy_setopt(e, CURLOPT_URL, d.url.c_str());
    // Lets Pump get from a finished easy handle back to its request.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &d);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d.errbuf);
    // Keeps curl from using signals for timeouts, which would disturb a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Limits both the first address and redirect targets to HTTP and HTTPS; any other scheme fails
    // the transfer as a ConnectionError.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 asks that the certificate name match the host.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!g.caBundle.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, g.caBundle.c_str());
    // Loopback never goes through a proxy.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &d);
    // curl calls the progress callback only when NOPROGRESS is off.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (d.timeoutMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, d.timeoutMs);
    if (d.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (d.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        // Other verbs replace only the method name. PUT with a body still uses the POST machinery
        // below, while DELETE without one is sent as a request with no body.
        if (d.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, d.method.c_str());
        if (d.hasBody || d.method == "POST") {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(d.body.size()));
            // curl does not copy this data, so body must outlive the transfer. An empty body still
            // needs a non-null pointer, as a null one makes curl ask its read callback for data.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, d.body.empty() ? "" : reinterpret_cast<const char*>(d.body.data()));
            d.ulTotal = d.body.size();
        }
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    d.headerList = curl_slist_append(d.headerList, "Expect:");
    for (const auto& h : d.headers) d.headerList = curl_slist_append(d.headerList, h.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, d.headerList);

    // Also covers a multi handle that could not be created, as curl then returns an error code.
    if (CURLMcode mc = curl_multi_add_handle(g.multi, e); mc != CURLM_OK) {
        d.releaseCurl();
        d.finish(WebRequestResult::ConnectionError, curl_multi_strerror(mc));
        g.toReport.push_back(&d);
        return;
    }
    g.running.push_back(&d);
}

// Has no effect before Send or after completion. The callback still runs, from a later Pump, and
// any bytes already received stay in Data.
void WebRequest::Abort() {
    Impl& d = *impl_;
    if (!d.sent || d.done) return;
    d.releaseCurl();
    d.finish(WebRequestResult::ConnectionError, "Request aborted");
    globals().toReport.push_back(&d);
}

bool WebRequest::IsSent() const { return impl_->sent; }
bool WebRequest::IsDone() const { return impl_->done; }
WebRequestResult WebRequest::Result() const { return impl_->result; }
const std::string& WebRequest::Error() const { return impl_->error; }
long WebRequest::ResponseCode() const { return impl_->responseCode; }

// Reads 1 once done, even after a failure, and 0 while the length is unknown.
float WebRequest::DownloadProgress() const {
    if (impl_->done) return 1.0f;
    if (impl_->dlTotal == 0) return 0.0f;
    return std::min(1.0f, static_cast<float>(static_cast<double>(impl_->dlNow) / static_cast<double>(impl_->dlTotal)));
}

float WebRequest::UploadProgress() const {
    if (impl_->done) return 1.0f;
    // With nothing to upload, sending counts as the whole upload.
    if (impl_->ulTotal == 0) return impl_->sent ? 1.0f : 0.0f;
    return std::min(1.0f, static_cast<float>(static_cast<double>(impl_->ulNow) / static_cast<double>(impl_->ulTotal)));
}

std::uint64_t WebRequest::DownloadedBytes() const { return impl_->done ? impl_->data.size() : impl_->dlNow; }
std::uint64_t WebRequest::UploadedBytes() const { return impl_->ulNow; }
const Bytes& WebRequest::Data() const { return impl_->data; }

// Leaves out a leading UTF-8 byte order mark (EF BB BF); Data still has it.
std::string WebRequest::Text() const {
    const Bytes& b = impl_->data;
    std::size_t skip = (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(skip), b.end());
}

// Searches from the back, so the last of several headers with the same name wins.
std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
    const auto& hs = impl_->responseHeaders;
    for (auto it = hs.rbegin(); it != hs.rend(); ++it)
        if (iequals(it->first, name)) return it->second;
    return std::nullopt;
}

// Advances transfers without waiting for them, then runs the callbacks of finished requests. May
// be called again from inside a callback: the inner call takes its own batch.
void WebRequest::Pump() {
    Globals& g = globals();
    if (!g.running.empty()) {
        int still = 0;
        curl_multi_perform(g.multi, &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(g.multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Impl* d = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&d));
            if (!d) continue;
            // Copied now because releaseCurl removes the handle, after which msg is no longer
            // valid.
            CURLcode code = msg->data.result;
            curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &d->responseCode);
            if (code == CURLE_OK) {
                // curl counts an HTTP error status as a completed transfer, so it is sorted out
                // here: 404 becomes ProtocolError with "HTTP/1.1 404", and the body stays
                // readable.
                if (d->responseCode >= 400) d->finish(WebRequestResult::ProtocolError, "HTTP/1.1 " + std::to_string(d->responseCode));
                else d->finish(WebRequestResult::Success, "");
            } else {
                // errbuf holds the more detailed text, but curl may leave it empty.
                std::string text = d->errbuf[0] ? std::string(d->errbuf) : std::string(curl_easy_strerror(code));
                d->finish(classify(code), text);
            }
            d->releaseCurl();
            g.toReport.push_back(d);
        }
    }
    if (g.toReport.empty()) return;
    // A callback may send, abort or destroy requests: walk a snapshot and skip the gone ones.
    std::vector<Impl*> batch;
    batch.swap(g.toReport);
    g.reporting.push_back(&batch);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Impl* d = batch[i];
        if (!d || d->reported) continue;
        d->reported = true;
        if (d->owner->OnCompleted) {
            // A copy, because the callback may destroy the request and with it the std::function
            // being run. After the call d must not be used.
            auto cb = d->owner->OnCompleted;
            try {
                cb(*d->owner);
            } catch (const std::exception& ex) {
                EngineLog::Error(std::string("Web request callback error: ") + ex.what());
            } catch (...) {
                EngineLog::Error("Web request callback error: unknown exception");
            }
        }
    }
    // Nested calls end in reverse order, so the last entry is this call's batch. It must go before
    // the local vector does.
    g.reporting.pop_back();
}

// Requests in a batch Pump is walking are in neither list, so a callback does not find its own
// request counted.
std::size_t WebRequest::ActiveCount() { return globals().running.size() + globals().toReport.size(); }

void WebRequest::SetAndroidInstallFolder(std::optional<std::filesystem::path> folder) { globals().androidFolder = std::move(folder); }

// Affects later Sends only, since the path is given to the handle when a request is sent.
void WebRequest::SetCaBundle(std::string path) { globals().caBundle = std::move(path); }

}  // namespace Tech::Velmo::Host
