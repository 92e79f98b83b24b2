/*
 * Records a run of the application to a file, or replays such a recording and notes the first
 * difference between the two runs. Record or Replay installs the tap in g_tap and as the web
 * transport; WrapClock and Attach then tie it to the clock, the log and the frame end.
 * FrameStarting latches the frame's time and hands over platform answers, and the frame-end
 * handler writes a digest of scene, messages and log lines, or compares them with the recorded
 * digest. The working state sits in Impl, which a clock can keep alive after the tap is destroyed.
 */
#include "host/core/SessionTap.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "host/core/Application.h"
#include "host/core/EngineLog.h"
#include "host/core/ThreadId.h"
#include "host/render/Text.h"
#include "host/scene/SceneNode.h"
#include "host/web/WebRequest.h"
#include "host/web/WebTransport.h"

namespace Tech::Velmo::Host {

namespace asio = boost::asio;
using namespace Session;

namespace {

// The installed tap, or null. Record and Replay refuse to start while it is set, so two taps never
// compete for the log sink and the web transport.
std::atomic<SessionTap*> g_tap{nullptr};
// Held by calls from other threads (plug-in answers, environment reads) while
// they use the tap, and by the tap's end, so a tap never goes away under them.
std::mutex g_tapMutex;

// A recording stores the platform answers but not the callbacks that came with them, so a replay
// sends them through this one function. It is a function-local static, so it stays set from one
// tap to the next.
std::function<void(const std::string&, const std::vector<PlatformValue>&)>& platformDeliverer() {
    static std::function<void(const std::string&, const std::vector<PlatformValue>&)> f;
    return f;
}

// The frame an outside event belongs to: the frame running now, or the next
// one when it arrives between frames (a replay hands it over at that frame's start).
std::uint64_t eventFrame() {
    // With FrameCount() at 12, an event inside the frame gets 12 and one that arrives after it
    // gets 13. Without an application the result is 0, the number WrapClock also uses for the time
    // before the first frame.
    const Application* app = Application::Current();
    if (!app) return 0;
    return app->InFrame() ? app->FrameCount() : app->FrameCount() + 1;
}

// Digests are compared as text, so floats are rounded to four decimals to give one spelling to
// values that differ by less than the rounding shows. For example -0.00003 rounds to negative
// zero, which compares equal to 0 and is replaced, giving "0.0000".
std::string fixed4(float v) {
    double r = std::round(static_cast<double>(v) * 1e4) / 1e4;
    if (r == 0) r = 0;  // no "-0"
    return fmt::format("{:.4f}", r);
}
std::string vec3(const Vector3& v) {
    return fixed4(v.x) + "," + fixed4(v.y) + "," + fixed4(v.z);
}

// Walks the node and its children depth first and adds one entry per field, with the path as key.
// The order follows the component and child lists, which lets the recorder compare two frames
// entry by entry while the scene keeps its shape.
void addNode(std::vector<std::pair<std::string, std::string>>& out, const SceneNode& n, const std::string& key) {
    out.emplace_back(key + " active", n.ActiveSelf() ? "true" : "false");
    out.emplace_back(key + " layer", std::to_string(n.Layer()));
    out.emplace_back(key + " position", vec3(n.Position()));
    out.emplace_back(key + " rotation", vec3(n.EulerAngles()));
    out.emplace_back(key + " scale", vec3(n.LossyScale()));
    std::string components;
    for (const auto& c : n.Components()) {
        // Destroyed components and children may still be in the lists; they are left out so the
        // digest shows just what is alive.
        if (c->IsDestroyed()) continue;
        if (!components.empty()) components += ',';
        components += c->ComponentTypeName();
        if (!c->Enabled()) components += "(disabled)";
        if (const auto* text = dynamic_cast<const Text*>(c.get())) out.emplace_back(key + " text", text->GetText());
    }
    out.emplace_back(key + " components", std::move(components));
    std::map<std::string, int> seen;
    for (const auto& child : n.Children()) {
        if (child->IsDestroyed()) continue;
        // Siblings may share a name, so repeats get a number: two children "Door" under
        // "Main/Hall" become "Main/Hall/Door" and "Main/Hall/Door#1". Destroyed children are
        // skipped before the count and do not shift the numbers.
        const int k = seen[child->Name()]++;
        addNode(out, *child, key + "/" + child->Name() + (k ? "#" + std::to_string(k) : ""));
    }
}

// "frame 12" style entry keys split back into node and field for reports.
std::pair<std::string, std::string> splitKey(const std::string& key) {
    // The search runs from the end because node names may hold spaces while the field names do
    // not: "Main/Big Door active" gives "Main/Big Door" and "active".
    const auto space = key.rfind(' ');
    if (space == std::string::npos) return {key, ""};
    return {key.substr(0, space), key.substr(space + 1)};
}

}  // namespace

// Rebuilds an error code from its recorded number and category name. The category matters because
// the same number means different things: 2 is end of file in "asio.misc" but a missing file in
// the system category on Linux. Zero is success whatever the category, and a name not listed here
// counts as a system error.
boost::system::error_code SessionErrorCode(std::int32_t value, const std::string& category) {
    if (value == 0) return {};
    if (category == "asio.misc") return {value, asio::error::get_misc_category()};
    if (category == "asio.netdb") return {value, asio::error::get_netdb_category()};
    if (category == "asio.addrinfo") return {value, asio::error::get_addrinfo_category()};
    if (category == "generic") return {value, boost::system::generic_category()};
    return {value, boost::system::system_category()};
}

namespace {

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

}  // namespace

// Gives a line such as: frame 12: scene node Main/Door field active: recorded "true", replay
// "false". An empty side prints as nothing without quotes, so an empty text and a missing one read
// alike here.
std::string SessionDifference::ToString() const {
    std::string s = fmt::format("frame {}: {} {}", frame, part, what);
    s += ": recorded " + (recorded.empty() ? std::string("nothing") : quoted(recorded)) + ", replay " +
         (replayed.empty() ? std::string("nothing") : quoted(replayed));
    return s;
}

// Lists the observable state as key and value pairs, the screen first and then the scenes in
// loaded order. The screen entry is present even with no scene loaded, so the list is never empty.
std::vector<std::pair<std::string, std::string>> SceneEntries(const Application& app) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(256);
    out.emplace_back("screen size", fmt::format("{}x{}@{}", app.ScreenWidth(), app.ScreenHeight(), fixed4(app.ScreenDpi())));
    for (const Scene* scene : app.LoadedScenes()) {
        // Names are counted per scene, since the scene's name is already part of the key.
        std::map<std::string, int> seen;
        for (const auto& root : scene->RootNodes()) {
            if (root->IsDestroyed()) continue;
            const int k = seen[root->Name()]++;
            addNode(out, *root, scene->Name() + "/" + root->Name() + (k ? "#" + std::to_string(k) : ""));
        }
    }
    return out;
}

// Makes a log line comparable between runs: time stamps become "<time>" and the result is cut near
// MaxLogLineBytes. The limit is tested before each step, so a "<time>" added just below it can run
// over by up to five bytes.
std::string DigestLogLine(std::string_view line) {
    std::string out;
    out.reserve(std::min(line.size(), MaxLogLineBytes));
    // The framework's time stamps ("260102.093012.123") change from run to run.
    for (std::size_t i = 0; i < line.size() && out.size() < MaxLogLineBytes;) {
        // True when n digits stand at this position; a range past the end of the line counts as no
        // match.
        auto digits = [&](std::size_t at, std::size_t n) {
            if (at + n > line.size()) return false;
            for (std::size_t k = 0; k < n; ++k)
                if (!std::isdigit(static_cast<unsigned char>(line[at + k]))) return false;
            return true;
        };
        // A stamp is 6 digits, a dot, 6 digits, a dot and 3 digits, 17 characters in all. The
        // character before it must not be a digit, so the tail of a longer number is not taken for
        // a stamp. "at 260102.093012.123 ok" becomes "at <time> ok".
        if ((i == 0 || !std::isdigit(static_cast<unsigned char>(line[i - 1]))) && digits(i, 6) && i + 17 <= line.size() &&
            line[i + 6] == '.' && digits(i + 7, 6) && line[i + 13] == '.' && digits(i + 14, 3)) {
            out += "<time>";
            i += 17;
            continue;
        }
        out += line[i++];
    }
    return out;
}

// Replaces the two folders before the line is cut, because their lengths can differ between
// machines and would otherwise move the point where the cut falls.
std::string DigestLogLine(std::string_view line, const std::string& install, const std::string& data) {
    std::string text(line);
    for (const auto& [folder, name] : {std::pair{&install, "<install>"}, std::pair{&data, "<data>"}}) {
        // An empty search string matches at every position, so a folder that was not set has to be
        // skipped.
        if (folder->empty()) continue;
        // The search goes on after the inserted name. Starting again at the same place would never
        // end for a folder whose text occurs inside its own replacement, such as "data" in
        // "<data>".
        for (std::size_t at = text.find(*folder); at != std::string::npos; at = text.find(*folder, at + std::strlen(name)))
            text.replace(at, folder->size(), name);
    }
    return DigestLogLine(text);
}

// Masks the values of keys that contain one of the listed words, ignoring case. Each value is
// overwritten with as many stars as it had characters, so positions found in the lower-case copy
// stay valid in the output. "Token=abc&x=1" becomes "Token=***&x=1".
std::string RedactSecrets(std::string_view text) {
    static constexpr std::string_view words[] = {"token", "password", "passwd", "secret", "session", "sign", "ticket", "auth"};
    std::string out(text);
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // key=value (forms) and "key": "value" (JSON): the value goes.
    for (std::size_t i = 0; i < lower.size(); ++i) {
        bool hit = false;
        // A word counts anywhere inside a key, so "mytoken" is caught, and so is "design" through
        // "sign".
        for (auto w : words)
            if (lower.compare(i, w.size(), w) == 0) hit = true;
        if (!hit) continue;
        // Runs to the end of the key, so "session_id" is passed as a whole although the match was
        // just "session".
        std::size_t j = i;
        while (j < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[j])) || lower[j] == '_' || lower[j] == '-')) ++j;
        std::size_t k = j;
        if (k < lower.size() && lower[k] == '"') ++k;
        while (k < lower.size() && lower[k] == ' ') ++k;
        // Without = or : after it the word is plain text, as in "token expired"; the scan goes on
        // behind it and nothing is masked.
        if (k >= lower.size() || (lower[k] != '=' && lower[k] != ':')) {
            i = j;
            continue;
        }
        ++k;
        while (k < lower.size() && lower[k] == ' ') ++k;
        const bool quotedValue = k < lower.size() && lower[k] == '"';
        if (quotedValue) ++k;
        // A quoted value runs to the next quote and may hold spaces and commas; a bare one stops
        // at &, comma, closing brace or space. An empty value gives a length of zero and changes
        // nothing.
        std::size_t end = k;
        while (end < lower.size() && (quotedValue ? lower[end] != '"' : (lower[end] != '&' && lower[end] != ',' && lower[end] != '}' && lower[end] != ' ')))
            ++end;
        out.replace(k, end - k, std::string(end - k, '*'));
        i = end;
    }
    return out;
}

// --- State shared with coroutines that may outlive the tap ---

struct SessionTap::Impl : std::enable_shared_from_this<SessionTap::Impl> {
    SessionMode mode;
    // Turned off under writeMutex when the tap ends. Impl can live on in a TapClock, so a weak
    // pointer that still locks does not prove the tap is there, and its holders test this flag
    // too.
    std::atomic<bool> active{true};
    // When false, request bodies and platform strings go through RedactSecrets, and cookie and
    // authorization headers are dropped from the recording.
    bool keepSecrets = false;
    std::mutex writeMutex;
    Writer writer;
    // Held for the whole replay, because the socket queues and the replay transport keep raw
    // pointers into its records.
    std::shared_ptr<const Recording> rec;
    SessionTap* owner = nullptr;

    // Clocks.
    std::shared_ptr<IClock> inner;
    // Atomic because TapClock and WallTicks may read the times on other threads while the main
    // thread latches new ones.
    std::atomic<double> mono{0};
    std::atomic<std::int64_t> wallNanos{0};
    std::uint64_t frame = 0;  // the frame started last
    std::unordered_map<std::uint64_t, std::size_t> clockAt;  // replay: frame -> index

    // Environment (what this run has read).
    std::mutex envMutex;
    // An entry without a value means the variable was looked up and not set, which differs from a
    // name that was never read. The transparent comparison allows a lookup by string_view without
    // building a string.
    std::map<std::string, std::optional<std::string>, std::less<>> env;

    // Platform answers waiting for the next frame (recording).
    struct Pending {
        std::string answer;
        std::vector<PlatformValue> values;
        std::function<void(const std::string&, const std::vector<PlatformValue>&)> deliver;
    };
    // Guards platformQueue, which PlatformAnswer may fill from a plug-in's thread while
    // FrameStarting empties it.
    std::mutex platformMutex;
    std::vector<Pending> platformQueue;
    std::size_t platformNext = 0;  // replay

    // Sockets (replay): per connection, the recorded events still to come.
    std::unordered_map<std::int32_t, std::deque<const SocketRecord*>> socketEvents, socketTexts;
    std::unordered_map<std::int32_t, std::shared_ptr<asio::steady_timer>> socketWaiters;

    // Digests.
    std::vector<std::string> messages, logs;
    std::vector<std::pair<std::string, std::string>> previousEntries;  // recording: last frame's entries
    // Digests hold just the changes since the frame before, so the full recorded scene has to be
    // built up by applying them one after the other.
    std::unordered_map<std::string, std::string> recordedScene;  // replay: the recording's entries so far
    std::unordered_map<std::uint64_t, std::size_t> digestAt;
    std::atomic<int> mainThread{0};
    // Credentials the recording leaves out; log lines show them masked the
    // same way, so the replay (which gets the masked value) logs the same.
    std::mutex secretsMutex;
    std::vector<std::string> secrets;
    // Overwrites known credentials in a line with stars of the same length. With the secret
    // "abcdefgh", "key abcdef..." becomes "key ******...", which is also what a preview of the
    // masked value looks like in the replay.
    std::string mask(std::string line) {
        std::lock_guard lock(secretsMutex);
        // The whole credential, or a preview of five or more of its first
        // characters cut with "..." (how the boot logs one).
        for (const auto& secret : secrets) {
            // The search starts from the first five characters, and a shorter secret would match
            // too much ordinary text.
            if (secret.size() < 5) continue;
            const std::string_view head = std::string_view(secret).substr(0, 5);
            for (std::size_t at = line.find(head); at != std::string::npos; at = line.find(head, at + 1)) {
                // Counts how far the line follows the secret. A part that is neither the full
                // secret nor followed by "..." is left alone, so a word that merely begins alike
                // stays readable.
                std::size_t n = 0;
                while (n < secret.size() && at + n < line.size() && line[at + n] == secret[n]) ++n;
                if (n == secret.size() || line.compare(at + n, 3, "...") == 0) line.replace(at, n, std::string(n, '*'));
            }
        }
        return line;
    }
    std::string installFolder, dataFolder;

    // Web.
    std::unique_ptr<IWebTransport> transport;
    // Numbers the requests in the order they start. The replay finds an answer by this number
    // alone, so both transports must take one for each Start, even if the request then fails or is
    // stopped.
    std::uint32_t webIndex = 0;

    // Tests active under the same lock the destructor uses to clear it, so a late call from
    // another thread is dropped and does not reach the closed writer. The caller must not hold
    // writeMutex already, as it is not recursive.
    void write(ChunkKind kind, const Bytes& payload) {
        std::lock_guard lock(writeMutex);
        if (active) writer.Write(kind, payload);
    }
    void latch(double m, std::int64_t w) {
        mono = m;
        wallNanos = w;
    }
    // Cancels the timer of each connection whose next recorded event is due, which resumes the
    // coroutine waiting on it. The event stays queued for TakeSocketEvent, and the waiter is
    // removed, so a coroutine that wants to wait again must register again.
    void wakeDueSockets() {
        for (auto it = socketWaiters.begin(); it != socketWaiters.end();) {
            auto& q = socketEvents[it->first];
            if (it->second && !q.empty() && q.front()->frame <= frame) {
                it->second->cancel();
                it = socketWaiters.erase(it);
            } else {
                ++it;
            }
        }
    }
};

namespace {

// The run's clocks as the tap sees them: latched at each frame's start.
class TapClock : public IClock {
public:
    // Shares ownership of Impl, so the clock still answers after the tap is gone, with the times
    // latched last.
    explicit TapClock(std::shared_ptr<SessionTap::Impl> impl) : impl_(std::move(impl)) {}
    double Monotonic() const override { return impl_->mono.load(); }
    std::chrono::system_clock::time_point Wall() const override {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(impl_->wallNanos.load())));
    }
    void WaitUntil(asio::io_context& io, double deadline) override {
        // The latched times are the inner clock's, so a deadline taken from them is one for it too.
        if (impl_->mode == SessionMode::Record && impl_->inner) {
            impl_->inner->WaitUntil(io, deadline);
            return;
        }
        // A replay runs its frames back to back.
        try {
            // Runs the handlers that are ready and returns without waiting for the deadline. asio
            // lets a handler's exception out of poll(), so it is caught and logged here to keep
            // the frame loop running; handlers still queued get their turn at a later poll.
            io.poll();
        } catch (const std::exception& e) {
            EngineLog::Error(std::string("Unhandled exception in a main-thread handler: ") + e.what());
        }
    }

private:
    std::shared_ptr<SessionTap::Impl> impl_;
};

// Recording: the network transport, with every answer written down.
class RecordTransport : public IWebTransport {
public:
    explicit RecordTransport(SessionTap::Impl& impl) : impl_(impl) {}
    void Start(WebTransfer& t) override {
        // The number is taken before the network is tried, so a request that fails at once still
        // counts and later ones keep their place.
        index_[&t] = impl_.webIndex++;
        if (IWebTransport* net = WebRequest::NetworkTransport()) {
            net->Start(t);
        } else {
            t.done = true;
            t.result = WebRequestResult::ConnectionError;
            t.error = "Cannot load the network transport";
        }
        // A request that ended inside Start is written down right here.
        if (t.done) record(t);
    }
    void Stop(WebTransfer& t) override {
        // A request stopped before its end leaves no record, yet its number stays used. The replay
        // finds no answer for that number and keeps the request running until it is stopped there
        // too.
        index_.erase(&t);
        if (IWebTransport* net = WebRequest::NetworkTransport()) net->Stop(t);
    }
    void Perform(std::vector<WebTransfer*>& finished) override {
        IWebTransport* net = WebRequest::NetworkTransport();
        if (!net) return;
        // The list may already hold transfers from before this call; just those added by the
        // network are recorded.
        const std::size_t from = finished.size();
        net->Perform(finished);
        for (std::size_t i = from; i < finished.size(); ++i) record(*finished[i]);
    }
    std::size_t Running() const override {
        IWebTransport* net = WebRequest::NetworkTransport();
        return net ? net->Running() : 0;
    }

private:
    void record(const WebTransfer& t) {
        WebRecord r;
        // The frame in which the request ended, not the one it started in; the replay holds the
        // answer back until then.
        r.frame = eventFrame();
        r.index = index_.count(&t) ? index_[&t] : 0;
        r.method = t.method;
        r.url = t.url;
        const std::string body(t.body.begin(), t.body.end());
        r.requestBody = impl_.keepSecrets ? body : RedactSecrets(body);
        r.responseCode = t.responseCode;
        r.result = static_cast<std::uint8_t>(t.result);
        r.error = t.error;
        for (const auto& [k, v] : t.responseHeaders) {
            // Header names are case-insensitive, so they are compared in lower case and stored as
            // they came.
            std::string lower = k;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (!impl_.keepSecrets && (lower == "set-cookie" || lower == "authorization")) continue;
            r.headers.emplace_back(k, v);
        }
        // A body is cut at half the chunk limit, which leaves the other half for the URL, headers
        // and the rest of the record.
        r.body = t.data.size() > MaxChunkBytes / 2 ? Bytes(t.data.begin(), t.data.begin() + MaxChunkBytes / 2) : t.data;
        impl_.write(ChunkKind::WebAnswer, Encode(r));
    }
    SessionTap::Impl& impl_;
    std::unordered_map<const WebTransfer*, std::uint32_t> index_;
};

// Replay: requests get their recorded answers in their recorded frames.
class ReplayTransport : public IWebTransport {
public:
    explicit ReplayTransport(SessionTap::Impl& impl) : impl_(impl) {}
    // Looks up the answer by start order and does not compare URL or method, so it relies on the
    // replay starting its requests in the recorded order.
    void Start(WebTransfer& t) override {
        const std::uint32_t index = impl_.webIndex++;
        const WebRecord* found = nullptr;
        for (const auto& r : impl_.rec->web)
            if (r.index == index) found = &r;
        running_.push_back({&t, found});
    }
    void Stop(WebTransfer& t) override {
        std::erase_if(running_, [&t](const Running_& r) { return r.transfer == &t; });
    }
    // Finishes the requests whose recorded frame has come. An answer recorded in frame 12 is given
    // in frame 12, or at the first call after that if the request started late.
    void Perform(std::vector<WebTransfer*>& finished) override {
        for (auto it = running_.begin(); it != running_.end();) {
            const WebRecord* r = it->answer;
            if (!r || r->frame > impl_.frame) {
                ++it;
                continue;
            }
            WebTransfer& t = *it->transfer;
            t.responseCode = static_cast<long>(r->responseCode);
            t.data = r->body;
            t.responseHeaders = r->headers;
            // Progress is set to complete in one step, since the recording holds no progress in
            // between.
            t.dlNow = t.dlTotal = r->body.size();
            t.ulNow = t.ulTotal = t.body.size();
            t.result = static_cast<WebRequestResult>(r->result);
            t.error = r->error;
            t.done = true;
            finished.push_back(&t);
            it = running_.erase(it);
        }
    }
    std::size_t Running() const override { return running_.size(); }

private:
    struct Running_ {
        WebTransfer* transfer;
        const WebRecord* answer;  // null: it never ended in the recording
    };
    SessionTap::Impl& impl_;
    std::vector<Running_> running_;
};

// Copies main-thread log lines into the frame's digest, and passes every line on.
class TeeSink : public IEngineLogSink {
public:
    // Holds Impl weakly, so a sink still kept by the log after the tap's end does not keep the
    // tap's state alive and simply passes lines on.
    TeeSink(std::weak_ptr<SessionTap::Impl> impl, std::shared_ptr<IEngineLogSink> next) : impl_(std::move(impl)), next_(std::move(next)) {}
    void Write(EngineLogSeverity severity, std::string_view text) override {
        // The thread test lets logs go without a lock, and it keeps lines whose order depends on
        // thread timing out of the comparison. Masking comes before DigestLogLine so that it sees
        // the whole line and not one cut at the limit. A replay skips it, because it was given the
        // masked credential.
        if (auto impl = impl_.lock(); impl && impl->active && CurrentThreadId() == impl->mainThread)
            impl->logs.push_back(DigestLogLine(impl->mode == SessionMode::Record ? impl->mask(std::string(text)) : std::string(text),
                                               impl->installFolder, impl->dataFolder));
        if (next_) next_->Write(severity, text);
    }
    std::shared_ptr<IEngineLogSink> Next() const { return next_; }

private:
    std::weak_ptr<SessionTap::Impl> impl_;
    std::shared_ptr<IEngineLogSink> next_;
};

// Remembers the sink installed by Attach, so the destructor can tell its own sink from one put in
// later.
std::shared_ptr<TeeSink>& teeSink() {
    static std::shared_ptr<TeeSink> sink;
    return sink;
}

}  // namespace

// --- SessionTap ---

SessionTap* SessionTap::Current() { return g_tap.load(std::memory_order_relaxed); }

SessionTap::SessionTap(SessionMode mode) : mode_(mode), impl_(std::make_shared<Impl>()) {
    impl_->mode = mode;
    impl_->owner = this;
    impl_->mainThread = CurrentThreadId();
}

// Opens the file and installs a recording tap. Returns null with error set if a tap exists or the
// file cannot be opened. WrapClock and Attach must follow before frames are recorded in full.
std::unique_ptr<SessionTap> SessionTap::Record(const std::string& path, const std::string& header, bool keepSecrets,
                                               std::string& error) {
    if (Current()) {
        error = "a session tap is already installed";
        return nullptr;
    }
    std::unique_ptr<SessionTap> tap(new SessionTap(SessionMode::Record));
    tap->impl_->keepSecrets = keepSecrets;
    if (!tap->impl_->writer.Open(path, error)) return nullptr;
    // Written before g_tap is set, so no environment read from another thread can put a chunk
    // ahead of the header.
    tap->impl_->writer.Write(ChunkKind::Header, std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
    tap->impl_->writer.Flush();
    tap->impl_->transport = std::make_unique<RecordTransport>(*tap->impl_);
    g_tap = tap.get();
    WebRequest::SetTransportOverride(tap->impl_->transport.get());
    return tap;
}

// Indexes the recording by frame and connection, then installs the tap. Returns null if a tap
// exists or there is no recording. The tables are filled before g_tap is set, since Env may be
// called from other threads as soon as it is.
std::unique_ptr<SessionTap> SessionTap::Replay(std::shared_ptr<const Recording> recording) {
    if (Current() || !recording) return nullptr;
    std::unique_ptr<SessionTap> tap(new SessionTap(SessionMode::Replay));
    Impl& impl = *tap->impl_;
    impl.rec = std::move(recording);
    for (const auto& [name, value] : impl.rec->env) impl.env.emplace(name, value);
    for (std::size_t i = 0; i < impl.rec->frames.size(); ++i) impl.clockAt[impl.rec->frames[i].frame] = i;
    for (std::size_t i = 0; i < impl.rec->digests.size(); ++i) impl.digestAt[impl.rec->digests[i].frame] = i;
    for (const auto& s : impl.rec->sockets)
        (s.kind == ChunkKind::SocketText ? impl.socketTexts : impl.socketEvents)[s.connId].push_back(&s);
    // Frame 0 holds the times WrapClock recorded before the first frame, so code that reads the
    // clock during startup sees the recorded values.
    if (auto it = impl.clockAt.find(0); it != impl.clockAt.end())
        impl.latch(impl.rec->frames[it->second].monotonic, impl.rec->frames[it->second].wallNanos);
    impl.transport = std::make_unique<ReplayTransport>(impl);
    g_tap = tap.get();
    WebRequest::SetTransportOverride(impl.transport.get());
    return tap;
}

// Takes the tap out step by step: first out of reach of other threads, then off the web and the
// log, and last it closes the file and wakes the waiting sockets.
SessionTap::~SessionTap() {
    {
        // Waits for an Env or PlatformAnswer call in progress on another thread; calls after this
        // find no tap.
        std::lock_guard lock(g_tapMutex);
        g_tap = nullptr;
    }
    WebRequest::SetTransportOverride(nullptr);
    if (auto& tee = teeSink()) {
        auto current = EngineLog::SetSink(tee->Next());
        // Someone put their own sink in after ours: keep theirs.
        if (current != tee) EngineLog::SetSink(current);
        tee.reset();
    }
    {
        std::lock_guard lock(impl_->writeMutex);
        if (mode_ == SessionMode::Record) {
            // Goes to the writer directly because writeMutex is already held here and Impl::write
            // would lock it again. The payload is the number of the frame started last.
            impl_->writer.Write(ChunkKind::End, Encoder().U64(impl_->frame).Out());
            impl_->writer.Close();
        }
        impl_->active = false;
    }
    // No further FrameStarting will wake these waiters, so they are cancelled here and their
    // coroutines can resume.
    for (auto& [id, timer] : impl_->socketWaiters)
        if (timer) timer->cancel();
    impl_->socketWaiters.clear();
    impl_->transport.reset();
}

std::uint64_t SessionTap::EventFrame() { return eventFrame(); }

void SessionTap::WriteSocket(const SocketRecord& r) {
    if (mode_ == SessionMode::Record) impl_->write(r.kind, Encode(r));
}

// Hands out a connection's next recorded event, or null while its frame has not come. Just the
// front is looked at, so events keep their recorded order. The pointer refers into the recording
// and is not the caller's to free.
const SocketRecord* SessionTap::TakeSocketEvent(std::int32_t connId) {
    if (mode_ != SessionMode::Replay) return nullptr;
    auto& q = impl_->socketEvents[connId];
    if (q.empty() || q.front()->frame > impl_->frame) return nullptr;
    const SocketRecord* r = q.front();
    q.pop_front();
    return r;
}

// Registers the timer to cancel when the connection's next event is due. The check runs at a
// frame's start, so an event already due should be taken with TakeSocketEvent before waiting. A
// connection has one waiter: a second call replaces the first timer without cancelling it.
void SessionTap::WaitForSocket(std::int32_t connId, std::shared_ptr<asio::steady_timer> timer) {
    impl_->socketWaiters[connId] = std::move(timer);
}

// Gives the recorded texts of a connection in order, whatever the current frame is, and nothing
// once they are used up.
std::optional<std::string> SessionTap::TakeSocketText(std::int32_t connId) {
    if (mode_ != SessionMode::Replay) return std::nullopt;
    auto& q = impl_->socketTexts[connId];
    if (q.empty()) return std::nullopt;
    std::string text = q.front()->text;
    q.pop_front();
    return text;
}

void SessionTap::MessageSent(std::string_view name) {
    if (CurrentThreadId() == impl_->mainThread) impl_->messages.emplace_back(name);
}

std::uint64_t SessionTap::BytesWritten() const {
    std::lock_guard lock(impl_->writeMutex);
    return impl_->writer.BytesWritten();
}

bool SessionTap::WriteFailed() const {
    std::lock_guard lock(impl_->writeMutex);
    return impl_->writer.Failed();
}

// Returns a clock whose times stand still within a frame, so code that reads it twice in one frame
// gets the same answer in both runs. A null inner clock is replaced by the system clock.
std::shared_ptr<IClock> SessionTap::WrapClock(std::shared_ptr<IClock> inner) {
    impl_->inner = inner ? std::move(inner) : std::make_shared<SystemClock>();
    if (mode_ == SessionMode::Record) {
        const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(impl_->inner->Wall().time_since_epoch()).count();
        impl_->latch(impl_->inner->Monotonic(), wall);
        // Frame 0 keeps the startup times for Replay to latch. Its screen size and dpi are 0,
        // which FrameStarting takes as not recorded.
        FrameClock c{0, impl_->mono.load(), wall, 0, 0, 0};
        impl_->write(ChunkKind::Frame, Encode(c));
    }
    return std::make_shared<TapClock>(impl_);
}

// Counts in steps of 100 nanoseconds from the latched wall time: one second after the Unix epoch
// is 1,000,000,000 ns, or 10,000,000 ticks, giving 621355968010000000.
std::int64_t SessionTap::WallTicks() const {
    constexpr std::int64_t unixEpochTicks = 621355968000000000LL;
    return unixEpochTicks + impl_->wallNanos.load() / 100;
}

void SessionTap::SetFolders(std::string install, std::string data) {
    impl_->installFolder = std::move(install);
    impl_->dataFolder = std::move(data);
}

// Stores the files of the folder in the recording. Names and sizes are gathered first and checked
// against both limits, so a folder that is too large is refused before any file is written.
bool SessionTap::RecordDataFolder(const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        total += it->file_size(ec);
        files.push_back(it->path());
    }
    if (ec) {
        error = "cannot read the data folder " + folder + ": " + ec.message();
        return false;
    }
    if (total > MaxDataFolderBytes || files.size() > MaxDataFolderFiles) {
        error = fmt::format("the data folder {} holds {} bytes in {} files; a recording keeps at most {} bytes in {} files", folder,
                            total, files.size(), MaxDataFolderBytes, MaxDataFolderFiles);
        return false;
    }
    // Directory iteration has no fixed order; sorting makes the same folder give the same sequence
    // of chunks.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        DataFileRecord r;
        // Paths are kept relative and with forward slashes, so they can be applied to another
        // folder.
        r.path = fs::relative(f, folder, ec).generic_string();
        std::ifstream in(f, std::ios::binary);
        r.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        impl_->write(ChunkKind::DataFile, Encode(r));
    }
    return true;
}

// Connects the tap to the application's log, input and frame end. It also takes over the
// application's main thread, which decides whose messages and log lines enter the digests.
void SessionTap::Attach(Application& app) {
    impl_->mainThread = app.MainThreadId();
    // SetSink hands back the sink it replaces, so a first tee goes in to learn the previous one. A
    // second tee that passes lines on to it then takes its place.
    auto tee = std::make_shared<TeeSink>(impl_, nullptr);
    auto previous = EngineLog::SetSink(tee);
    tee = std::make_shared<TeeSink>(impl_, previous);
    EngineLog::SetSink(tee);
    teeSink() = tee;
    // The recorded inputs are all injected up front; each carries the frame it was applied in, as
    // set by InputApplied.
    if (mode_ == SessionMode::Replay)
        for (const auto& in : impl_->rec->inputs) Input::InjectInput(in.input);
    std::weak_ptr<Impl> weak = impl_;
    app.AddFrameEndHandler([this, weak, &app] {
        auto impl = weak.lock();
        // The handler can outlive the tap, so this must come before any use of a member. The flag
        // covers an Impl kept alive by a clock, and the last test compares the pointer without
        // following it.
        if (!impl || !impl->active || Current() != this) return;
        const std::uint64_t frame = app.FrameCount();
        // Read at the frame's end, so the entries show the scene after the frame's work is done.
        auto entries = SceneEntries(app);
        if (mode_ == SessionMode::Record) {
            DigestRecord d;
            d.frame = frame;
            auto& last = impl->previousEntries;
            // Most frames keep the scene's shape: entries line up with the last frame's one by one.
            bool aligned = last.size() == entries.size();
            for (std::size_t i = 0; aligned && i < entries.size(); ++i) {
                if (last[i].first != entries[i].first) aligned = false;
                else if (last[i].second != entries[i].second) d.scene.emplace_back(entries[i]);
            }
            if (!aligned) {
                // The loop above may have added some changes before it met a different key, so the
                // list is started afresh. In the first frame there is nothing to line up with, and
                // every entry is written as new.
                d.scene.clear();
                // The keys are views into last and entries, so both lists must stay untouched
                // until the comparison is done; that is why entries is moved into last afterwards.
                std::unordered_map<std::string_view, const std::string*> before, now;
                for (const auto& [k, v] : last) before.emplace(k, &v);
                for (const auto& [k, v] : entries) {
                    now.emplace(k, &v);
                    auto it = before.find(k);
                    if (it == before.end() || *it->second != v) d.scene.emplace_back(k, v);
                }
                // An entry without a value tells the replay to remove the key. Without it a
                // destroyed node would stay in the replay's picture of the recorded scene.
                for (const auto& [k, v] : last)
                    if (!now.count(k)) d.scene.emplace_back(k, std::nullopt);
            }
            last = std::move(entries);
            d.messages = std::move(impl->messages);
            d.logs = std::move(impl->logs);
            // A moved-from vector is valid but its content is unspecified; clearing it makes sure
            // the next frame starts empty.
            impl->messages.clear();
            impl->logs.clear();
            {
                std::lock_guard lock(impl->writeMutex);
                impl->writer.Write(ChunkKind::Digest, Encode(d));
                impl->writer.Flush();
            }
            ++framesChecked_;
            return;
        }
        // Replay: compare with the recording's digest of this frame.
        auto messages = std::move(impl->messages);
        auto logs = std::move(impl->logs);
        impl->messages.clear();
        impl->logs.clear();
        // Just the first difference is kept, as those after it are often its consequences. From
        // then on the recorded scene is no longer brought up to date either.
        if (divergence_) return;
        auto at = impl->digestAt.find(frame);
        if (at == impl->digestAt.end()) return;
        const DigestRecord& d = impl->rec->digests[at->second];
        // Brings the recorded scene up to this frame, which has to happen before the comparison
        // because the digest holds changes alone.
        for (const auto& [k, v] : d.scene) {
            if (v) impl->recordedScene[k] = *v;
            else impl->recordedScene.erase(k);
        }
        SessionDifference diff;
        diff.frame = frame;
        std::unordered_map<std::string, const std::string*> live;
        live.reserve(entries.size());
        for (const auto& [k, v] : entries) {
            live.emplace(k, &v);
            auto it = impl->recordedScene.find(k);
            if (it == impl->recordedScene.end() || it->second != v) {
                auto [node, field] = splitKey(k);
                diff.part = "scene";
                diff.what = "node " + node + " field " + field;
                diff.recorded = it == impl->recordedScene.end() ? "" : it->second;
                diff.replayed = v;
                divergence_ = diff;
                return;
            }
        }
        // Each live key was found in the recording by now, so unequal sizes mean the recording has
        // entries the replay lacks. With 41 recorded and 40 live, the loop finds the one left over
        // and reports it with an empty replay side.
        if (live.size() != impl->recordedScene.size()) {
            for (const auto& [k, v] : impl->recordedScene)
                if (!live.count(k)) {
                    auto [node, field] = splitKey(k);
                    diff.part = "scene";
                    diff.what = "node " + node + " field " + field;
                    diff.recorded = v;
                    divergence_ = diff;
                    return;
                }
        }
        // Compares two lists in order and reports the first mismatch, counted from 1. A missing
        // entry is told apart from an empty one by the range test: with three recorded lines and
        // two replayed, "#3 of the frame" differs even if the third line is empty.
        auto compareLists = [&](const std::vector<std::string>& rec, const std::vector<std::string>& got, const char* part) {
            for (std::size_t i = 0; i < std::max(rec.size(), got.size()); ++i) {
                const std::string r = i < rec.size() ? rec[i] : "";
                const std::string g = i < got.size() ? got[i] : "";
                if (i < rec.size() && i < got.size() && r == g) continue;
                diff.part = part;
                diff.what = fmt::format("#{} of the frame", i + 1);
                diff.recorded = r;
                diff.replayed = g;
                divergence_ = diff;
                return false;
            }
            return true;
        };
        if (!compareLists(d.messages, messages, "message")) return;
        if (!compareLists(d.logs, logs, "log line")) return;
        // Reached when scene, messages and logs all matched. While recording, the same counter
        // counts the digests written.
        ++framesChecked_;
    });
}

// Opens a frame: latches its time first, so the platform handlers called below already read this
// frame's clock, and then hands over the answers due. When replaying it also restores the screen
// and wakes sockets.
void SessionTap::FrameStarting(Application& app, std::uint64_t frame) {
    Impl& impl = *impl_;
    impl.frame = frame;
    if (mode_ == SessionMode::Record) {
        const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(impl.inner ? impl.inner->Wall().time_since_epoch()
                                                                                          : std::chrono::system_clock::now().time_since_epoch())
                              .count();
        impl.latch(impl.inner ? impl.inner->Monotonic() : impl.mono.load(), wall);
        FrameClock c{frame, impl.mono.load(), wall, app.ScreenWidth(), app.ScreenHeight(), app.ScreenDpi()};
        impl.write(ChunkKind::Frame, Encode(c));
        std::vector<Impl::Pending> due;
        {
            std::lock_guard lock(impl.platformMutex);
            // The queue is emptied under the lock and delivered without it. A handler may
            // therefore call PlatformAnswer itself; that answer waits for the next frame.
            due.swap(impl.platformQueue);
        }
        for (auto& p : due) {
            // The masking below works on this copy; the running application still receives the
            // real values from p.
            PlatformRecord r{frame, p.answer, p.values};
            if (!impl.keepSecrets)
                for (auto& v : r.values)
                    if (v.type == PlatformValue::Type::String) v.text = RedactSecrets(v.text);
            // The login answer's payload is the session credential itself.
            if (!impl.keepSecrets && p.answer.find("Login") != std::string::npos && r.values.size() > 1 &&
                r.values[1].type == PlatformValue::Type::String && !r.values[1].text.empty())
            {
                std::lock_guard lock(impl.secretsMutex);
                // Stored before the answer is delivered, so log lines written by its handler are
                // already masked. It comes from p because RedactSecrets may have changed the copy.
                impl.secrets.push_back(p.values[1].text);
                r.values[1].text = std::string(r.values[1].text.size(), '*');
            }
            impl.write(ChunkKind::PlatformAnswer, Encode(r));
            if (p.deliver) p.deliver(p.answer, p.values);
        }
        return;
    }
    // A frame that was not recorded keeps the times and screen of the one before.
    if (auto it = impl.clockAt.find(frame); it != impl.clockAt.end()) {
        const FrameClock& c = impl.rec->frames[it->second];
        impl.latch(c.monotonic, c.wallNanos);
        if (c.width > 0 && c.height > 0 && (c.width != app.ScreenWidth() || c.height != app.ScreenHeight()))
            app.SetScreenSize(c.width, c.height);
        if (c.dpi > 0 && c.dpi != app.ScreenDpi()) app.SetScreenDpi(c.dpi);
    }
    const auto& platform = impl.rec->platform;
    // Uses <= so that answers of a frame number the replay did not pass through are delivered late
    // and not lost. Without a deliverer the answer is used up unseen, so SetPlatformDeliverer must
    // be called before the frames run.
    while (impl.platformNext < platform.size() && platform[impl.platformNext].frame <= frame) {
        const PlatformRecord& r = platform[impl.platformNext++];
        if (auto& deliver = platformDeliverer()) deliver(r.answer, r.values);
    }
    impl.wakeDueSockets();
}

// Writes down an input under the frame it was really applied in. The time is removed, so the frame
// alone decides when the replay applies it.
void SessionTap::InputApplied(const InjectedInput& input, std::uint64_t frame) {
    if (mode_ != SessionMode::Record) return;
    InputRecord r{frame, input};
    r.input.frame = frame;
    r.input.time.reset();
    impl_->write(ChunkKind::Input, Encode(r));
}

// Returns false and leaves value alone when no tap is installed. True with an empty value means
// the variable is not set. Locks are taken in the order g_tapMutex, envMutex, writeMutex; code
// that needs several of them must keep to it.
bool SessionTap::Env(std::string_view name, std::optional<std::string>& value) {
    std::lock_guard lock(g_tapMutex);
    SessionTap* tap = g_tap.load();
    if (!tap) return false;
    value = tap->env(name);
    return true;
}

// The first read of a name decides its value for the whole run: it is kept and written once, and
// later reads return it even if the environment has changed. A replay does not look at the real
// environment.
std::optional<std::string> SessionTap::env(std::string_view name) {
    std::lock_guard lock(impl_->envMutex);
    if (auto it = impl_->env.find(name); it != impl_->env.end()) return it->second;
    if (mode_ == SessionMode::Replay) return std::nullopt;  // the recorded run never read it
    const std::string key(name);
    std::optional<std::string> value;
    // A null result stays an empty optional, so an unset variable and one set to an empty text
    // remain different in the recording.
    if (const char* v = std::getenv(key.c_str())) value = v;
    impl_->env.emplace(key, value);
    impl_->write(ChunkKind::Env, EncodeEnv(name, value));
    return value;
}

// Takes an answer from any thread and queues it for the next FrameStarting, so it is delivered at
// a point the replay can repeat. False means there is no tap and the answer was not taken.
bool SessionTap::PlatformAnswer(std::string answer, std::vector<PlatformValue> values,
                                std::function<void(const std::string&, const std::vector<PlatformValue>&)> deliver) {
    std::lock_guard lock(g_tapMutex);
    SessionTap* tap = g_tap.load();
    if (!tap) return false;
    // Live answers are dropped but reported as taken, because the replay delivers the recorded
    // ones in their place.
    if (tap->mode_ == SessionMode::Replay) return true;
    std::lock_guard queueLock(tap->impl_->platformMutex);
    tap->impl_->platformQueue.push_back({std::move(answer), std::move(values), std::move(deliver)});
    return true;
}

void SessionTap::SetPlatformDeliverer(std::function<void(const std::string&, const std::vector<PlatformValue>&)> deliver) {
    platformDeliverer() = std::move(deliver);
}

}  // namespace Tech::Velmo::Host
