#pragma once
// The engine's log: texts at three severities, callable from any thread.
// The default sink writes each entry as one line on standard error; tests
// install an EngineLogCapture to see what was written.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

enum class EngineLogSeverity { Information, Warning, Error };

class VELMO_HOST_API IEngineLogSink {
public:
    virtual ~IEngineLogSink() = default;
    // Called from any thread; a sink guards its own device.
    virtual void Write(EngineLogSeverity severity, std::string_view text) = 0;
};

class VELMO_HOST_API EngineLog {
public:
    static void Write(EngineLogSeverity severity, std::string_view text);
    static void Info(std::string_view text) { Write(EngineLogSeverity::Information, text); }
    static void Warning(std::string_view text) { Write(EngineLogSeverity::Warning, text); }
    static void Error(std::string_view text) { Write(EngineLogSeverity::Error, text); }

    // Replaces the sink; nullptr restores the standard-error sink. Returns the previous one.
    static std::shared_ptr<IEngineLogSink> SetSink(std::shared_ptr<IEngineLogSink> sink);
};

// How a sink shows the engine's rich-text markup (<color=NAME>..</color>,
// <b>, <i>, <size=N>): as terminal colours, removed, or exactly as logged.
enum class EngineLogMarkup { Auto, Ansi, Plain, Raw };

// Writes entries to standard error, one line each. Auto renders the markup as
// ANSI colours when standard error is a terminal (and NO_COLOR is unset, TERM
// is not "dumb"), and removes it otherwise.
class VELMO_HOST_API StderrEngineLogSink : public IEngineLogSink {
public:
    explicit StderrEngineLogSink(EngineLogMarkup markup = EngineLogMarkup::Auto);
    void Write(EngineLogSeverity severity, std::string_view text) override;
    EngineLogMarkup Markup() const { return markup_; }

    // `text` with its markup turned into ANSI escapes (Ansi), removed (Plain
    // and Auto) or kept (Raw). Tags it does not know stay as they are.
    static std::string Render(std::string_view text, EngineLogMarkup markup);

private:
    EngineLogMarkup markup_;
};

// Keeps every entry in memory (tests).
class VELMO_HOST_API EngineLogCapture : public IEngineLogSink {
public:
    struct Entry {
        EngineLogSeverity Severity;
        std::string Text;
    };

    void Write(EngineLogSeverity severity, std::string_view text) override;
    std::vector<Entry> Entries() const;
    void Clear();
    // Number of entries whose text contains `part`.
    std::size_t Count(std::string_view part) const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Installs a capture sink for its lifetime and restores the previous sink after.
class VELMO_HOST_API ScopedEngineLogCapture {
public:
    ScopedEngineLogCapture() : capture_(std::make_shared<EngineLogCapture>()), previous_(EngineLog::SetSink(capture_)) {}
    ~ScopedEngineLogCapture() { EngineLog::SetSink(previous_); }
    ScopedEngineLogCapture(const ScopedEngineLogCapture&) = delete;
    ScopedEngineLogCapture& operator=(const ScopedEngineLogCapture&) = delete;

    EngineLogCapture& operator*() const { return *capture_; }
    EngineLogCapture* operator->() const { return capture_.get(); }

private:
    std::shared_ptr<EngineLogCapture> capture_;
    std::shared_ptr<IEngineLogSink> previous_;
};

}  // namespace Tech::Velmo::Host
