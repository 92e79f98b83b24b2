/*
 * Carries a request from Send to its OnCompleted callback. Send resolves the URL: a local file is
 * read at once, anything else goes to a transport that is loaded on first need. performTransfers
 * moves the bytes and queues finished requests in toReport; callbacks run only in Pump, so it has
 * to be called regularly, and even a request that fails inside Send waits for it. The lists in
 * Globals hold raw pointers that the destructor clears, and no lock guards them, so all calls
 * belong on one thread.
 */
#include "host/web/WebRequest.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cctype>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "host/core/EngineLog.h"
#include "host/render/Texture2D.h"
#include "host/web/WebTransport.h"
#include "support/ExceptionText.h"
#include "support/Hex.h"

#ifndef VELMO_EXTRA_CA_FILE
#define VELMO_EXTRA_CA_FILE ""
#endif

namespace Tech::Velmo::Host {

std::string_view ToString(WebRequestResult result) {
    switch (result) {
        case WebRequestResult::InProgress: return "InProgress";
        case WebRequestResult::Success: return "Success";
        case WebRequestResult::ConnectionError: return "ConnectionError";
        case WebRequestResult::ProtocolError: return "ProtocolError";
        case WebRequestResult::DataProcessingError: return "DataProcessingError";
    }
    return "Unknown";
}

// State of one request. The transport is given `t` by address and the global lists point to the
// Impl itself, so it must stay in place from Send until the destructor.
struct WebRequest::Impl {
    WebRequest* owner = nullptr;
    WebTransfer t;
    bool imageDownload = false;
    std::shared_ptr<Texture2D> texture;
    bool sent = false;
    bool reported = false;  // OnCompleted has been scheduled or run
    bool remote = false;    // handed to the transport

    void finish(WebRequestResult r, std::string err) {
        t.result = r;
        t.error = std::move(err);
        t.done = true;
    }
    void release();
    // The image handler's work, once the bytes are in.
    void decodeImage() {
        // Only a successful transfer is decoded, and a failure to decode turns that success into a
        // DataProcessingError.
        if (!imageDownload || t.result != WebRequestResult::Success) return;
        try {
            texture = Texture2D::Decode(t.url, t.data);
        } catch (const std::exception& e) {
            finish(WebRequestResult::DataProcessingError, std::string("Cannot decode image: ") + e.what());
        }
    }
};

namespace {

// A whole local file in large reads into `out` (its size is known beforehand,
// so the buffer is sized once). False when it cannot be read or grows past
// `cap` (0: no cap) while it is read.
bool readLocalFile(const std::filesystem::path& path, std::size_t expected, std::size_t cap,
                   std::vector<std::uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.resize(expected);
    std::size_t used = 0;
    std::uint8_t more[65536];
    bool ok = true;
    // If 100 bytes were expected and the file has grown to 130, the first reads fill the buffer
    // and later ones append 30 through `more`. A file that has shrunk is trimmed to `used` after
    // the loop. Either way a read of 0 marks the end.
    while (ok) {
        // Into the sized buffer first, then whatever the file gained since.
        const bool inBuffer = used < out.size();
        const ssize_t n = inBuffer ? ::read(fd, out.data() + used, out.size() - used) : ::read(fd, more, sizeof more);
        if (n < 0) {
            // An interrupted read is tried again; another error ends the loop.
            ok = errno == EINTR;
            continue;
        }
        if (n == 0) break;
        if (!inBuffer) out.insert(out.end(), more, more + n);
        used += static_cast<std::size_t>(n);
        // Checked after each read, so a growing file is given up at the first read that passes the
        // cap.
        if (cap && used > cap) ok = false;
    }
    ::close(fd);
    out.resize(ok ? used : 0);
    return ok;
}

struct Globals {
    IWebTransport* transport = nullptr;
    std::string transportError;  // why loading failed, once it has
    IWebTransport* override = nullptr;  // a session recorder or replay stands in front of the network
    std::vector<WebRequest::Impl*> running;      // remote transfers in flight
    std::vector<WebRequest::Impl*> toReport;     // done, OnCompleted pending
    std::vector<std::vector<WebRequest::Impl*>*> reporting;  // batches Pump() is walking (nested pumps)
    std::optional<std::filesystem::path> androidFolder;
    std::string extraCaFile;
    // 64 MiB; for local files, 0 lifts the limit.
    std::uint64_t maxResponseBytes = 64ull << 20;
    long connectTimeoutMs = 0;
    long stallTimeoutMs = 0;

    Globals() {
        // A non-empty environment variable wins over the value set at build time. It is read once,
        // at the first use of globals(); SetExtraCaFile can replace it later.
        if (const char* env = std::getenv("VELMO_EXTRA_CA_FILE"); env && *env) extraCaFile = env;
        else extraCaFile = VELMO_EXTRA_CA_FILE;
    }
};

Globals& globals() {
    static Globals g;
    return g;
}

// The transport library sits beside this one; found through our own address
// so that neither the run path nor the working folder matters.
IWebTransport* loadNetwork() {
    Globals& g = globals();
    // A failed load is remembered by its error text and not tried again, so later calls return
    // null without logging once more.
    if (g.transport || !g.transportError.empty()) return g.transport;
    std::string path = VELMO_HOST_CURL_FILE;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&loadNetwork), &info) && info.dli_fname) {
        std::filesystem::path self(info.dli_fname);
        // When no folder is found, the bare file name is left to dlopen's own search.
        if (self.has_parent_path()) path = (self.parent_path() / VELMO_HOST_CURL_FILE).string();
    }
    // The handle is not kept or closed: the library has to stay loaded while g.transport points
    // into it.
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = ::dlerror();
        g.transportError = std::string("Cannot load the network transport: ") + (why ? why : path);
        EngineLog::Error(g.transportError);
        return nullptr;
    }
    auto* make = reinterpret_cast<IWebTransport* (*)()>(::dlsym(lib, "velmo_host_web_transport"));
    if (!make || !(g.transport = make())) {
        g.transportError = "Cannot load the network transport: " + path + " has no transport";
        EngineLog::Error(g.transportError);
    }
    return g.transport;
}

IWebTransport* loadTransport() {
    Globals& g = globals();
    return g.override ? g.override : loadNetwork();
}

// The transport running transfers use: no load happens here.
IWebTransport* activeTransport() {
    Globals& g = globals();
    return g.override ? g.override : g.transport;
}

void erase(std::vector<WebRequest::Impl*>& v, WebRequest::Impl* p) { v.erase(std::remove(v.begin(), v.end(), p), v.end()); }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // "%41" gives "A" (4 * 16 + 1 = 65). The digits are read before the "%" itself is checked,
        // and a "%" without two hex digits is copied as it is.
        const int high = i + 2 < s.size() ? Support::HexValue(s[i + 1]) : -1;
        const int low = high >= 0 ? Support::HexValue(s[i + 2]) : -1;
        if (s[i] == '%' && low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The part of a path after the install folder, refusing any ".." that would leave it.
std::filesystem::path safeRelative(std::string_view rel) {
    // "a/../b" becomes "b", while "../b" keeps its leading ".." and is refused below. An absolute
    // path loses its root, because joining it to the install folder would otherwise replace that
    // folder.
    std::filesystem::path p = std::filesystem::path(std::string(rel)).lexically_normal();
    if (p.is_absolute()) p = p.relative_path();
    for (const auto& part : p)
        if (part == "..") throw std::runtime_error("Path leaves the install folder: " + std::string(rel));
    return p;
}

}  // namespace

// Moves bytes; finished transfers wait in toReport for the next Pump's callbacks.
static void performTransfers() {
    Globals& g = globals();
    IWebTransport* transport = activeTransport();
    if (g.running.empty() || !transport) return;
    std::vector<WebTransfer*> finished;
    transport->Perform(finished);
    for (WebTransfer* t : finished) {
        // The transport hands back WebTransfer pointers, which are matched to requests by address;
        // one that is no longer in the list is passed over.
        auto it = std::find_if(g.running.begin(), g.running.end(), [t](WebRequest::Impl* d) { return &d->t == t; });
        if (it == g.running.end()) continue;
        WebRequest::Impl* d = *it;
        // This erases the entry from g.running, so `it` is invalid from here on. Decoding can
        // still change the result and therefore comes before the request is queued for its
        // callback.
        d->release();
        d->decodeImage();
        g.toReport.push_back(d);
    }
}

void WebRequest::Impl::release() {
    // Without `remote` there is nothing to undo, so the destructor can call this again after Abort
    // or a finished transfer.
    if (remote) {
        if (IWebTransport* transport = activeTransport()) transport->Stop(t);
        erase(globals().running, this);
        remote = false;
    }
}

// Form encoding writes a space as "+", so a literal "+" has to be escaped: "a b&c" gives "a+b%26c"
// and "+" gives "%2B".
std::string WebRequest::FormEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // ASCII only, whatever the process locale says is a letter.
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alnum || c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            Support::AppendPercentEscape(out, c);
        }
    }
    return out;
}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) { return std::make_unique<WebRequest>(std::move(url), "GET"); }

std::unique_ptr<WebRequest> WebRequest::GetTexture(std::string url) {
    auto req = Get(std::move(url));
    req->impl_->imageDownload = true;
    return req;
}

std::unique_ptr<WebRequest> WebRequest::PostForm(std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [k, v] : fields) {
        if (!body.empty()) body.push_back('&');
        // Key and value are encoded separately, so an "&" or "=" inside them is not taken for a
        // separator.
        body += FormEncode(k);
        body.push_back('=');
        body += FormEncode(v);
    }
    return PostText(std::move(url), body, FormContentType);
}

// Encodes all of `data` as one value, its "=" and "&" included; PostForm is the call for key and
// value pairs.
std::unique_ptr<WebRequest> WebRequest::PostFormData(std::string url, std::string_view data) {
    return PostText(std::move(url), FormEncode(data), FormContentType);
}

std::unique_ptr<WebRequest> WebRequest::PostText(std::string url, std::string_view text, std::string_view contentType) {
    auto req = std::make_unique<WebRequest>(std::move(url), "POST");
    req->SetBody(Bytes(text.begin(), text.end()), contentType);
    return req;
}

WebRequest::WebRequest(std::string url, std::string method) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->t.url = std::move(url);
    impl_->t.method = std::move(method);
    // The defaults are copied here, so changing them later affects only requests made afterwards.
    impl_->t.maxResponseBytes = globals().maxResponseBytes;
    impl_->t.connectTimeoutMs = globals().connectTimeoutMs;
    impl_->t.stallTimeoutMs = globals().stallTimeoutMs;
}

WebRequest::~WebRequest() {
    // Takes the request out of everything that still points to it. In batches that Pump is
    // walking, the entry becomes null and is not erased, since Pump goes by index: if a callback
    // destroys the third of five, the fourth and fifth stay where they are.
    impl_->release();
    erase(globals().toReport, impl_.get());
    for (auto* batch : globals().reporting) std::replace(batch->begin(), batch->end(), impl_.get(), static_cast<Impl*>(nullptr));
}

const std::string& WebRequest::Url() const { return impl_->t.url; }
const std::string& WebRequest::Method() const { return impl_->t.method; }

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    // Once sent, the transfer may be in the transport's hands, so the setters ignore later changes
    // without an error.
    if (impl_->sent) return;
    impl_->t.headers.push_back(std::string(name) + ": " + std::string(value));
}

void WebRequest::SetBody(Bytes body, std::string_view contentType) {
    if (impl_->sent) return;
    impl_->t.body = std::move(body);
    // Tells an empty body from no body.
    impl_->t.hasBody = true;
    if (!contentType.empty()) SetRequestHeader("Content-Type", contentType);
}

void WebRequest::SetTimeout(long milliseconds) {
    if (!impl_->sent) impl_->t.timeoutMs = milliseconds < 0 ? 0 : milliseconds;
}

void WebRequest::SetMaxResponseBytes(std::uint64_t bytes) {
    if (!impl_->sent) impl_->t.maxResponseBytes = bytes;
}

// No value means the address is remote and needs the transport; otherwise the result is the file
// to read. For a jar: address with the entry "assets/a%20b.txt" after "!/", the folder prefix is
// dropped and "a b.txt" is looked for in the Android folder. file: paths are percent-decoded as
// well, while a plain path is used as written.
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
        // Decoding comes first, so that safeRelative also sees a ".." that was written with
        // escapes.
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
    return std::filesystem::path(std::string(url));
}

void WebRequest::Send() {
    Impl& d = *impl_;
    WebTransfer& t = d.t;
    if (d.sent) return;
    // Set before any work, so a request can be sent once only, even if this attempt fails.
    d.sent = true;
    Globals& g = globals();

    std::optional<std::filesystem::path> local;
    // LocalPathOf throws for a jar: address without an Android folder and for an entry that leaves
    // it. The caller of Send sees neither; both become a ConnectionError reported through the
    // callback.
    try {
        local = LocalPathOf(t.url);
    } catch (const std::exception& e) {
        d.finish(WebRequestResult::ConnectionError, e.what());
        g.toReport.push_back(&d);
        return;
    }
    if (local) {
        std::error_code ec;
        // A path that is not a regular file gets size 0 here and is turned down by the next test.
        // The error_code overloads keep a missing file from throwing.
        const auto size = std::filesystem::is_regular_file(*local, ec) ? std::filesystem::file_size(*local, ec) : 0;
        if (ec || !std::filesystem::is_regular_file(*local, ec)) {
            d.finish(WebRequestResult::ConnectionError, "Cannot open file: " + local->string());
        } else if (t.maxResponseBytes && size > t.maxResponseBytes) {
            d.finish(WebRequestResult::DataProcessingError,
                     "File larger than the limit of " + std::to_string(t.maxResponseBytes) + " bytes: " + local->string());
        } else {
            if (!readLocalFile(*local, static_cast<std::size_t>(size), t.maxResponseBytes, t.data)) {
                t.data.clear();
                d.finish(WebRequestResult::DataProcessingError, "Cannot read file: " + local->string());
            } else {
                // A local read ends with the values of a finished download: code 200 and both
                // counters at the full size.
                t.responseCode = 200;
                t.dlNow = t.dlTotal = t.data.size();
                d.finish(WebRequestResult::Success, "");
                d.decodeImage();
            }
        }
        g.toReport.push_back(&d);
        return;
    }

    t.extraCaFile = g.extraCaFile;
    IWebTransport* transport = loadTransport();
    if (!transport) {
        d.finish(WebRequestResult::ConnectionError, globals().transportError);
        g.toReport.push_back(&d);
        return;
    }
    transport->Start(t);
    // A transfer that is already done when Start returns never joins the running list, so release
    // will not call Stop for it.
    if (t.done) {
        g.toReport.push_back(&d);
        return;
    }
    // Both steps must come before performTransfers, which finds the request through the running
    // list and may finish it right away.
    d.remote = true;
    g.running.push_back(&d);
    // Put the request on the wire now rather than at the next frame's pump.
    performTransfers();
}

void WebRequest::Abort() {
    Impl& d = *impl_;
    // Acts only between Send and the end of the transfer. The request leaves the transport before
    // its result is set, and its callback still comes, at a later Pump.
    if (!d.sent || d.t.done) return;
    d.release();
    d.finish(WebRequestResult::ConnectionError, "Request aborted");
    globals().toReport.push_back(&d);
}

bool WebRequest::IsDone() const { return impl_->t.done; }
WebRequestResult WebRequest::Result() const { return impl_->t.done ? impl_->t.result : WebRequestResult::InProgress; }
const std::string& WebRequest::Error() const { return impl_->t.error; }
long WebRequest::ResponseCode() const { return impl_->t.responseCode; }

float WebRequest::DownloadProgress() const {
    const WebTransfer& t = impl_->t;
    // A finished request reports 1 even if it failed. While the total is unknown (0), progress
    // stays at 0 until then.
    if (t.done) return 1.0f;
    if (t.dlTotal == 0) return 0.0f;
    return std::min(1.0f, static_cast<float>(static_cast<double>(t.dlNow) / static_cast<double>(t.dlTotal)));
}

float WebRequest::UploadProgress() const {
    const WebTransfer& t = impl_->t;
    if (t.done) return 1.0f;
    // With nothing to upload, the upload counts as complete once the request is sent.
    if (t.ulTotal == 0) return impl_->sent ? 1.0f : 0.0f;
    return std::min(1.0f, static_cast<float>(static_cast<double>(t.ulNow) / static_cast<double>(t.ulTotal)));
}

// When done, the count comes from the stored bytes, so it drops to 0 after TakeData.
std::uint64_t WebRequest::DownloadedBytes() const { return impl_->t.done ? impl_->t.data.size() : impl_->t.dlNow; }
std::uint64_t WebRequest::UploadedBytes() const { return impl_->t.ulNow; }
const Bytes& WebRequest::Data() const { return impl_->t.data; }
// Moves the bytes out, leaving Data and Text empty. Before the transfer is done it returns nothing
// and leaves the buffer alone.
Bytes WebRequest::TakeData() { return impl_->t.done ? std::exchange(impl_->t.data, {}) : Bytes(); }
std::shared_ptr<Texture2D> WebRequest::Texture() const { return impl_->texture; }

std::string WebRequest::Text() const {
    const Bytes& b = impl_->t.data;
    // Leaves out a leading UTF-8 byte-order mark; Data still contains it.
    std::size_t skip = (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(skip), b.end());
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
    const auto& hs = impl_->t.responseHeaders;
    // Searched from the back, so a header that occurs more than once gives its last value.
    for (auto it = hs.rbegin(); it != hs.rend(); ++it)
        if (iequals(it->first, name)) return it->second;
    return std::nullopt;
}

void WebRequest::Pump() {
    Globals& g = globals();
    performTransfers();
    if (g.toReport.empty()) return;
    // A callback may send, abort or destroy requests: walk a snapshot and skip the gone ones.
    std::vector<Impl*> batch;
    // The swap leaves toReport empty, so a request that ends during a callback waits for the next
    // Pump, which may be a nested one.
    batch.swap(g.toReport);
    // Lets the destructor reach this local vector; it has to be taken off the list again before
    // the function returns.
    g.reporting.push_back(&batch);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Impl* d = batch[i];
        if (!d || d->reported) continue;
        d->reported = true;
        if (d->owner->OnCompleted) {
            // Called through a copy, because the callback may destroy the request and OnCompleted
            // with it. For the same reason `d` is not touched after the call.
            auto cb = d->owner->OnCompleted;
            try {
                cb(*d->owner);
            } catch (...) {
                EngineLog::Error("Web request callback error: " + Support::ExceptionText(std::current_exception()));
            }
        }
    }
    g.reporting.pop_back();
}

// A finished request is counted until Pump takes it for its callback.
std::size_t WebRequest::ActiveCount() { return globals().running.size() + globals().toReport.size(); }

void WebRequest::SetAndroidInstallFolder(std::optional<std::filesystem::path> folder) { globals().androidFolder = std::move(folder); }

void WebRequest::SetExtraCaFile(std::string path) { globals().extraCaFile = std::move(path); }
const std::string& WebRequest::ExtraCaFile() { return globals().extraCaFile; }

void WebRequest::SetDefaultConnectTimeout(long milliseconds) {
    globals().connectTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
}
void WebRequest::SetDefaultStallTimeout(long milliseconds) {
    globals().stallTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
}

void WebRequest::SetDefaultMaxResponseBytes(std::uint64_t bytes) { globals().maxResponseBytes = bytes; }
std::uint64_t WebRequest::DefaultMaxResponseBytes() { return globals().maxResponseBytes; }

// Running transfers are moved and stopped through whichever transport is active at that moment, so
// change this only while none is in flight. The pointer is stored as given, and the caller keeps
// the object alive.
void WebRequest::SetTransportOverride(IWebTransport* transport) { globals().override = transport; }

// Bypasses the override and loads the library if that has not been tried yet.
IWebTransport* WebRequest::NetworkTransport() { return loadNetwork(); }

bool WebRequest::TransportLoaded() { return globals().transport != nullptr; }

}  // namespace Tech::Velmo::Host
