/*
 * Passes engine messages to one process-wide sink, which starts as stderr and can be swapped at
 * run time. EngineLogCapture is a sink that stores entries under its own mutex for later
 * inspection.
 */
#include "host/EngineLog.h"

#include <cstdio>

namespace Tech::Velmo::Host {

namespace {
struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<IEngineLogSink> sink = std::make_shared<StderrEngineLogSink>();
};
SinkSlot& slot() {
    static SinkSlot s;
    return s;
}
}  // namespace

void EngineLog::Write(EngineLogSeverity severity, std::string_view text) {
    std::shared_ptr<IEngineLogSink> sink;
    {
        std::lock_guard lock(slot().mutex);
        sink = slot().sink;
    }
    // The sink runs outside the lock, so a slow sink never blocks a SetSink.
    if (sink) sink->Write(severity, text);
}

// Null restores the stderr sink. The swap hands the previous sink back to the caller, so it is not
// destroyed under the lock.
std::shared_ptr<IEngineLogSink> EngineLog::SetSink(std::shared_ptr<IEngineLogSink> sink) {
    if (!sink) sink = std::make_shared<StderrEngineLogSink>();
    std::lock_guard lock(slot().mutex);
    std::swap(slot().sink, sink);
    return sink;
}

void StderrEngineLogSink::Write(EngineLogSeverity /*severity*/, std::string_view text) {
    // Text and newline go out in one fwrite, so another thread's output does not land between
    // them.
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void EngineLogCapture::Write(EngineLogSeverity severity, std::string_view text) {
    std::lock_guard lock(mutex_);
    entries_.push_back({severity, std::string(text)});
}

std::vector<EngineLogCapture::Entry> EngineLogCapture::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void EngineLogCapture::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// Counts matching entries, not occurrences; an empty `part` matches each entry.
std::size_t EngineLogCapture::Count(std::string_view part) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_)
        if (e.Text.find(part) != std::string::npos) ++n;
    return n;
}

}  // namespace Tech::Velmo::Host
