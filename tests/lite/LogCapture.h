/*
 * Keeps log records in memory so that tests can inspect them. LogCapture puts its CaptureAppender
 * into the global Log facade, which then passes records on to the `records` vector. The destructor
 * sets fixed defaults and does not bring back what was there before, so two captures should not
 * overlap.
 */
#pragma once
// Captures log records for a test and restores a clean facade afterwards.

#include <mutex>
#include <string>
#include <vector>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Logger/LogAssemblyNameGetter.h"

namespace velmo::test {

struct CapturedRecord {
    Tech::Velmo::Logger::VelmoLogType type;
    std::string msg;
    std::string location;
    std::exception_ptr ex;
};

class CaptureAppender : public Tech::Velmo::Logger::ILogAppender {
public:
    explicit CaptureAppender(std::vector<CapturedRecord>& out) : out_(out) {}
    void Record(Tech::Velmo::Logger::VelmoLogType type, std::string_view msg, std::string_view location,
                const std::exception_ptr& ex) override {
        // Guards against records from several threads. Readers of the vector take no lock, so read
        // it once those threads are done.
        std::lock_guard lock(mutex_);
        // The views are copied, as their text may be gone after the call.
        out_.push_back({type, std::string(msg), std::string(location), ex});
    }

private:
    std::mutex mutex_;
    std::vector<CapturedRecord>& out_;
};

// Installs a capture appender (after `first`, when given) for its lifetime.
class LogCapture {
public:
    explicit LogCapture(std::shared_ptr<Tech::Velmo::Logger::ILogAppender> first = nullptr)
        : appender(std::make_shared<CaptureAppender>(records)) {
        using namespace Tech::Velmo::Logger;
        Log::SetAppender(first ? first : appender);
        if (first) Log::AddAppender(appender);
    }
    ~LogCapture() {
        using namespace Tech::Velmo::Logger;
        Log::SetAppender(nullptr);
        Log::SetTagsGetter(std::make_shared<LogAssemblyNameGetter>());
        // Config() gives read-only access, and levels set by one test would otherwise leak into
        // the next.
        auto& cfg = const_cast<LogConfig&>(Log::Config());
        cfg.Levels.clear();
        cfg.DefaultLevel = LogConst::LOG_TYPE_NO_DEBUG;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Messages of the captured records that contain `part`.
    std::size_t Count(std::string_view part) const {
        std::size_t n = 0;
        for (const auto& r : records)
            if (r.msg.find(part) != std::string::npos) ++n;
        return n;
    }

    // Must stay declared before `appender`, which is built with a reference to it.
    std::vector<CapturedRecord> records;
    std::shared_ptr<CaptureAppender> appender;
};

}  // namespace velmo::test
