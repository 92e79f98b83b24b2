// The libcurl side of web requests, built as its own small library
// (velmo_host_curl) that velmo_host loads on the first remote request.
// Nothing here calls into velmo_host: it only fills WebTransfer records.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <strings.h>

#include "host/web/WebRequest.h"
#include "host/web/WebTransport.h"

namespace Tech::Velmo::Host {
namespace {

// Runs HTTP transfers on one libcurl multi handle and records their outcome in WebTransfer
// records. Start takes an Easy from the pool or makes one, points libcurl's callbacks at the
// record and adds the handle to the multi. Perform drives the running handles; during that call
// the callbacks store body, headers and progress, then finished messages become a result. Stop
// must follow, even for a finished transfer, because only it detaches the handle and returns it to
// the pool. The record must keep its address until then, since libcurl holds raw pointers to it.
struct Easy {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    bool overLimit = false;
    // No-progress watch: bytes moved so far and when that last changed.
    std::uint64_t moved = 0;
    // The default value marks a clock that has not started; onProgress sets it on its first call.
    std::chrono::steady_clock::time_point lastMoved{};
    bool stalled = false;
};

// Sets only the outcome fields; the handle and running_ stay the caller's job.
void finish(WebTransfer& t, WebRequestResult r, std::string error) {
    t.result = r;
    t.error = std::move(error);
    t.done = true;
}

size_t onWrite(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* t = static_cast<WebTransfer*>(user);
    const size_t n = size * nmemb;
    // The limit itself still fits: with a limit of 100 and 90 bytes held, 10 more are stored,
    // while 20 more would make 110 and end the transfer.
    if (t->maxResponseBytes && t->data.size() + n > t->maxResponseBytes) {
        // Perform would otherwise see only a plain write error and could not name the limit as the
        // cause.
        static_cast<Easy*>(t->handle)->overLimit = true;
        return 0;  // curl ends the transfer with a write error
    }
    t->data.insert(t->data.end(), reinterpret_cast<std::uint8_t*>(ptr), reinterpret_cast<std::uint8_t*>(ptr) + n);
    return n;
}

size_t onHeader(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* t = static_cast<WebTransfer*>(user);
    std::string_view line(ptr, size * nmemb);
    if (line.starts_with("HTTP/")) {
        t->responseHeaders.clear();  // a new response (after a redirect or 100-continue)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto trim = [](std::string_view v) {
            while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
            while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
            return v;
        };
        // Response headers are outside input too: keep their number bounded.
        if (t->responseHeaders.size() < 256)
            t->responseHeaders.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    // Lines that were not stored still count as consumed, because any other return value makes
    // libcurl fail the transfer.
    return size * nmemb;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* t = static_cast<WebTransfer*>(user);
    t->dlTotal = static_cast<std::uint64_t>(dltotal);
    t->dlNow = static_cast<std::uint64_t>(dlnow);
    t->ulTotal = static_cast<std::uint64_t>(ultotal);
    t->ulNow = static_cast<std::uint64_t>(ulnow);
    if (t->stallTimeoutMs <= 0) return 0;
    // The clock runs once connected (the connect timeout covers the rest):
    // an attempt ends when no byte has moved either way for the whole period.
    auto* easy = static_cast<Easy*>(t->handle);
    const auto now = std::chrono::steady_clock::now();
    curl_off_t connected = 0;
    // Zero means no connection yet, and the test below then restarts the clock on each call, so
    // time spent connecting is not counted as a stall.
    curl_easy_getinfo(easy->curl, CURLINFO_CONNECT_TIME_T, &connected);
    const std::uint64_t moved = t->dlNow + t->ulNow;
    if (connected == 0 || moved != easy->moved || easy->lastMoved == std::chrono::steady_clock::time_point{}) {
        easy->moved = moved;
        easy->lastMoved = now;
        return 0;
    }
    // With a period of 5000 ms and the last byte at 10.0 s, a call at 14.9 s carries on and one at
    // 15.0 s ends the transfer.
    if (now - easy->lastMoved < std::chrono::milliseconds(t->stallTimeoutMs)) return 0;
    easy->stalled = true;
    return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

// Adds the extra CA file to the store that already holds the system's roots.
CURLcode onSslContext(CURL*, void* sslCtx, void* user) {
    auto* t = static_cast<WebTransfer*>(user);
    if (t->extraCaFile.empty()) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
    // A file that cannot be loaded fails the connection instead of carrying on with the system's
    // roots alone.
    if (!store || X509_STORE_load_file(store, t->extraCaFile.c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// Perform asks this last, after the stall, size limit and redirect cases. Trouble with handling
// the body or memory counts as data processing; every other code counts as a connection error.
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

class CurlTransport final : public IWebTransport {
public:
    CurlTransport() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
    }
    // Never destroyed: requests alive at exit keep their handles until the process ends.

    void Start(WebTransfer& t) override {
        // A failure in Start is visible only through the record's done flag; Perform never lists
        // such a transfer in finished.
        if (!multi_) return finish(t, WebRequestResult::ConnectionError, "Cannot create the transfer pool");
        Easy* easy = nullptr;
        if (!pool_.empty()) {
            easy = pool_.back();
            pool_.pop_back();
        } else {
            easy = new Easy;
            easy->curl = curl_easy_init();
            if (!easy->curl) {
                delete easy;
                return finish(t, WebRequestResult::ConnectionError, "Cannot create a transfer");
            }
        }
        t.handle = easy;
        CURL* e = easy->curl;
        curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
        // Perform gets only the easy handle from libcurl's message and finds its record through
        // this pointer.
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, easy->errbuf);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect elsewhere ends with CURLE_UNSUPPORTED_PROTOCOL, which Perform turns into a
        // message naming the target.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!t.extraCaFile.empty()) {
            curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
            curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
        }
        // Loopback never goes through a proxy.
        curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        // libcurl leaves progress calls off by default; without this onProgress, and with it the
        // stall watch, would never run.
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        // A claimed length over the limit is refused before any body arrives.
        if (t.maxResponseBytes)
            curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxResponseBytes));
        if (t.timeoutMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, t.timeoutMs);
        if (t.connectTimeoutMs > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, t.connectTimeoutMs);
        if (t.method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (t.method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            // Replaces only the verb. A PUT with a body goes through the POST path below under the
            // name PUT; a DELETE without one is sent with no body.
            if (t.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
            if (t.hasBody || t.method == "POST") {
                curl_easy_setopt(e, CURLOPT_POST, 1L);
                // The explicit size lets the body contain zero bytes, which would otherwise end it
                // early.
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
                // libcurl does not copy the body, so it must stay unchanged while the transfer
                // runs. An empty vector may give a null pointer, which would make libcurl ask a
                // read callback for data.
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.empty() ? "" : reinterpret_cast<const char*>(t.body.data()));
                t.ulTotal = t.body.size();
            }
        }
        // No "Expect: 100-continue" round trip for larger bodies.
        easy->headers = curl_slist_append(easy->headers, "Expect:");
        for (const auto& h : t.headers) easy->headers = curl_slist_append(easy->headers, h.c_str());
        // The list is not copied either, so Easy holds it until recycle frees it.
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, easy->headers);

        if (CURLMcode mc = curl_multi_add_handle(multi_, e); mc != CURLM_OK) {
            // The handle never joined the multi and was not counted, so it can go straight back;
            // the null handle makes a later Stop return at once.
            recycle(easy);
            t.handle = nullptr;
            return finish(t, WebRequestResult::ConnectionError, curl_multi_strerror(mc));
        }
        ++running_;
    }

    void Stop(WebTransfer& t) override {
        auto* easy = static_cast<Easy*>(t.handle);
        if (!easy) return;
        // Perform has already uncounted a transfer that is done. Lowering the count again could
        // wrap the unsigned running_ below zero.
        if (curl_multi_remove_handle(multi_, easy->curl) == CURLM_OK && !t.done) --running_;
        recycle(easy);
        t.handle = nullptr;
    }

    void Perform(std::vector<WebTransfer*>& finished) override {
        if (running_ == 0) return;
        int still = 0;
        // The write, header and progress callbacks run inside this call, on the calling thread.
        curl_multi_perform(multi_, &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            WebTransfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            if (!t) continue;
            auto* easy = static_cast<Easy*>(t->handle);
            const CURLcode code = msg->data.result;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &t->responseCode);
            if (code == CURLE_OK) {
                // libcurl reports a 404 as CURLE_OK, so the status decides here; the body and
                // headers received with it are kept.
                if (t->responseCode >= 400) finish(*t, WebRequestResult::ProtocolError, "HTTP/1.1 " + std::to_string(t->responseCode));
                else finish(*t, WebRequestResult::Success, "");
            } else if (easy->stalled && code == CURLE_ABORTED_BY_CALLBACK) {
                finish(*t, WebRequestResult::ConnectionError,
                       "No data moved for " + std::to_string(t->stallTimeoutMs) + " ms");
            } else if (easy->overLimit || code == CURLE_FILESIZE_EXCEEDED) {
                // Drops the part that arrived before the limit was hit, so no cut-off body is left
                // behind.
                t->data.clear();
                finish(*t, WebRequestResult::DataProcessingError,
                       "Response larger than the limit of " + std::to_string(t->maxResponseBytes) + " bytes");
            } else if (code == CURLE_UNSUPPORTED_PROTOCOL && t->responseCode >= 300 && t->responseCode < 400) {
                // The loop does not stop at a match, so the last Location header wins; "?" remains
                // when there is none.
                std::string target = "?";
                for (const auto& [name, value] : t->responseHeaders)
                    if (name.size() == 8 && strncasecmp(name.c_str(), "location", 8) == 0) target = value;
                t->data.clear();
                finish(*t, WebRequestResult::ConnectionError, "Redirect to a non-HTTP address refused: " + target);
            } else {
                finish(*t, classify(code), easy->errbuf[0] ? std::string(easy->errbuf) : std::string(curl_easy_strerror(code)));
            }
            --running_;
            // The handle stays attached to the multi after this, until Stop is called for the
            // transfer.
            finished.push_back(t);
        }
    }

    std::size_t Running() const override { return running_; }

private:
    // Handles are reset and kept for the next transfer: creating one costs more
    // than the rest of a small loopback request.
    void recycle(Easy* easy) {
        // The handle must be out of the multi by now, as libcurl reads this list while a transfer
        // runs.
        curl_slist_free_all(easy->headers);
        easy->headers = nullptr;
        easy->errbuf[0] = 0;
        easy->overLimit = false;
        easy->moved = 0;
        easy->lastMoved = {};
        easy->stalled = false;
        if (pool_.size() < 64) {
            // Clears every option, so a timeout, verb or CA callback of one request cannot carry
            // over to the next; Start relies on this when it sets options only conditionally.
            curl_easy_reset(easy->curl);
            pool_.push_back(easy);
        } else {
            curl_easy_cleanup(easy->curl);
            delete easy;
        }
    }

    std::vector<Easy*> pool_;
    CURLM* multi_ = nullptr;
    // Raised by a successful Start and lowered once per transfer, by Perform when it finishes or
    // by Stop when it is dropped early. Perform does nothing while it is zero.
    std::size_t running_ = 0;
};

}  // namespace
}  // namespace Tech::Velmo::Host

extern "C" VELMO_HOST_API Tech::Velmo::Host::IWebTransport* velmo_host_web_transport() {
    // Built on the first call and never deleted, so later calls return the same object and no
    // destructor runs at exit.
    static auto* transport = new Tech::Velmo::Host::CurlTransport;
    return transport;
}
