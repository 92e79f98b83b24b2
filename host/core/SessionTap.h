#pragma once
// The session tap: the one point through which everything that enters a run
// from outside and can differ between runs passes, so the run can be
// recorded and replayed. One tap at a time per process, in one of two modes:
//
//   record  the run goes on as usual; clocks (latched at each frame's start),
//           applied input, socket dials and bytes, web answers, platform
//           plug-in answers and environment reads are written to a session
//           file as they happen, and each frame ends with a digest of the
//           visible state (scene entries, messages, log lines).
//   replay  the same inputs come from the recording in their recorded frames:
//           no socket connects and no request leaves the process. Each frame's
//           digest is compared with the recorded one; the first difference is
//           kept (Divergence) and the run should stop.
//
// The engine calls the hooks below; velmo_lite's sockets and messages reach
// the tap through Net::ISessionHook, which the tap installs.

#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/Export.h"
#include "host/core/Clock.h"
#include "host/core/SessionFile.h"

namespace Tech::Velmo::Host {

class Application;

enum class SessionMode { Record, Replay };

struct VELMO_HOST_API SessionDifference {
    std::uint64_t frame = 0;
    std::string part;    // "scene", "message", "log"
    std::string what;    // the scene entry and field, or the position in the frame
    std::string recorded, replayed;
    // "frame 42: scene Main/UpdateView/Title field text: recorded "a", replay "b"".
    std::string ToString() const;
};

class VELMO_HOST_API SessionTap {
public:
    // The live tap, or null.
    static SessionTap* Current();

    // Starts writing `path`; the header (JSON text) is the first chunk.
    // Null with the reason in `error` when the file cannot be written.
    static std::unique_ptr<SessionTap> Record(const std::string& path, const std::string& header, bool keepSecrets,
                                              std::string& error);
    static std::unique_ptr<SessionTap> Replay(std::shared_ptr<const Session::Recording> recording);
    // Uninstalls; a recorder writes its end chunk and closes the file.
    ~SessionTap();
    SessionTap(const SessionTap&) = delete;
    SessionTap& operator=(const SessionTap&) = delete;

    SessionMode Mode() const { return mode_; }
    bool Replaying() const { return mode_ == SessionMode::Replay; }

    // The run's clock: frame-latched around `inner` when recording; the
    // recorded clocks when replaying (inner unused, may be null).
    std::shared_ptr<IClock> WrapClock(std::shared_ptr<IClock> inner);
    // The latched wall clock in 100 ns ticks since 0001-01-01 (the framework's dates).
    std::int64_t WallTicks() const;

    // The run's folders: log lines name them as <install> and <data>, so a
    // replay from another place (and its temporary data folder) compares equal.
    void SetFolders(std::string install, std::string data);

    // Recording only: the data folder as it is now (bounded; false with the reason).
    bool RecordDataFolder(const std::string& folder, std::string& error);
    // Attaches to the application: the frame-end digest (call before the first frame).
    void Attach(Application& app);

    // --- Hooks the engine calls ---
    // Application::RunFrame, before the frame reads the clock.
    void FrameStarting(Application& app, std::uint64_t frame);
    // Input::OnFrameStart, for each piece of input it applies.
    void InputApplied(const InjectedInput& input, std::uint64_t frame);
    // Environment::Get, from any thread: false when no tap is live (read the
    // process's environment then); else `value` is what the session reads.
    static bool Env(std::string_view name, std::optional<std::string>& value);
    // A platform plug-in answer from any thread; false when no tap is live
    // (deliver it as usual then). Recording: delivered (by `deliver`, on the
    // main thread) at the next frame's start, and recorded. Replay: dropped
    // (the recorded answers come instead).
    static bool PlatformAnswer(std::string answer, std::vector<Session::PlatformValue> values,
                               std::function<void(const std::string&, const std::vector<Session::PlatformValue>&)> deliver);
    // Who delivers recorded platform answers during a replay.
    static void SetPlatformDeliverer(std::function<void(const std::string&, const std::vector<Session::PlatformValue>&)> deliver);

    // Sockets (the framework's socket hook calls these; see velmo_stage/Net/SessionNetHook).
    // The frame an outside event that arrives now belongs to.
    static std::uint64_t EventFrame();
    // Recording: writes a socket event.
    void WriteSocket(const Session::SocketRecord& record);
    // Replay: the connection's next recorded event once its frame has come, else null.
    const Session::SocketRecord* TakeSocketEvent(std::int32_t connId);
    // Replay: `timer` is cancelled when the connection's next event falls due.
    void WaitForSocket(std::int32_t connId, std::shared_ptr<boost::asio::steady_timer> timer);
    // Replay: the connection's next recorded description.
    std::optional<std::string> TakeSocketText(std::int32_t connId);
    // A message with listeners is delivered (main thread only counts).
    void MessageSent(std::string_view name);

    // The first difference a replay met, if any.
    const std::optional<SessionDifference>& Divergence() const { return divergence_; }
    // Frames whose digests matched (replay) or were written (record).
    std::uint64_t FramesChecked() const { return framesChecked_; }
    std::uint64_t BytesWritten() const;
    bool WriteFailed() const;

    struct Impl;

private:
    explicit SessionTap(SessionMode mode);
    std::optional<std::string> env(std::string_view name);
    SessionMode mode_;
    std::shared_ptr<Impl> impl_;
    std::optional<SessionDifference> divergence_;
    std::uint64_t framesChecked_ = 0;
};

// A recorded error code back as an error code ("asio.misc" end of file, system errors).
VELMO_HOST_API boost::system::error_code SessionErrorCode(std::int32_t value, const std::string& category);
// The scene's visible state as ordered entries ("Main/UpdateView/Title", "field") -> value text.
VELMO_HOST_API std::vector<std::pair<std::string, std::string>> SceneEntries(const Application& app);
// A log line as a digest keeps it: time stamps taken out, cut at MaxLogLineBytes.
VELMO_HOST_API std::string DigestLogLine(std::string_view line);
// The same with the folders a run uses named <install> and <data>.
VELMO_HOST_API std::string DigestLogLine(std::string_view line, const std::string& install, const std::string& data);
// Redacts secrets (tokens, passwords, session ids) in a request body or an answer text.
VELMO_HOST_API std::string RedactSecrets(std::string_view text);

}  // namespace Tech::Velmo::Host
