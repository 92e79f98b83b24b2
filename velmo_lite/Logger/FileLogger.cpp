/*
 * The constructor settles the file name and prepares the file; Record then builds a line and
 * appends it through a descriptor of its own. The name is the only state kept between calls.
 * Failures to open or write in Record reach the caller as std::system_error.
 */
#include "velmo_lite/Logger/FileLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "velmo_lite/Logger/LoggerUtils.h"
#include "velmo_lite/Utils/IOUtils.h"

namespace Tech::Velmo::Logger {

using Utils::IOUtils;

FileLogger::FileLogger(std::string_view filename, bool overwrite)
    : filename_(filename.empty() ? std::string("output.log") : std::string(filename)) {
    if (overwrite && IOUtils::ExistFile(filename_)) IOUtils::DeleteFile(filename_);
    IOUtils::WriteFile(filename_, {});
}

void FileLogger::Record(VelmoLogType type, std::string_view msg, std::string_view location,
                        const std::exception_ptr& ex) {
    std::string line(LoggerUtils::LevelWord(type));
    line += LoggerUtils::FormatLog(type, msg, ex, true, location);
    line += '\n';

    // O_CREAT brings the file back if it was removed between two records.
    const int fd = ::open(filename_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open log file " + filename_);
    const char* data = line.data();
    std::size_t left = line.size();
    int error = 0;
    // write may take fewer bytes than asked: after 60 of 100, the next pass sends the other 40.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept because close may change errno; the throw waits until the descriptor is closed.
            error = errno;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The write went straight to the kernel: nothing is left buffered when the file closes.
    ::close(fd);
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot write log file " + filename_);
}

}  // namespace Tech::Velmo::Logger
