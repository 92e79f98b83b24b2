#pragma once

#include <string>
#include <string_view>

#include "velmo_lite/Export.h"
#include "velmo_lite/Logger/ILogAppender.h"

namespace Tech::Velmo::Logger {

// Appends each record as one line (level word, time, text, location) to a
// file, opening and closing the file for every record so that the file is
// complete whenever the process dies. Each line goes out in a single
// append-mode write, so records from several threads (or processes) never
// interleave half lines. A relative name resolves against the working
// folder at each record.
class VELMO_LITE_API FileLogger : public ILogAppender {
public:
    // An empty name becomes "output.log"; the file starts empty.
    explicit FileLogger(std::string_view filename, bool overwrite = true);

    void Record(VelmoLogType type, std::string_view msg, std::string_view location,
                const std::exception_ptr& ex) override;

    const std::string& Filename() const { return filename_; }

private:
    std::string filename_;
};

}  // namespace Tech::Velmo::Logger
