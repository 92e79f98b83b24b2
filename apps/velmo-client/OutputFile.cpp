#include "apps/velmo-client/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace VelmoClient {

namespace {

namespace fs = std::filesystem;

std::string failure(std::string_view what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

// Every byte to `fd`; the errno of the failure, or 0.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Opens what is there (a FIFO, a device, a link's target) and writes into it.
bool writeThrough(const std::string& path, std::string_view bytes, std::string& error) {
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = failure("cannot open", path, errno);
        return false;
    }
    int err = writeAll(fd, bytes);
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) {
        error = failure("cannot write", path, err);
        return false;
    }
    return true;
}

// The writer's process id in "<name>.tmp<digits>", or 0.
pid_t writerOf(std::string_view tempName, std::string_view name) {
    if (!tempName.starts_with(name) || tempName.substr(name.size(), 4) != ".tmp") return 0;
    const std::string_view digits = tempName.substr(name.size() + 4);
    if (digits.empty() || digits.size() > 10) return 0;
    long long pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

// Replaces the regular file (or makes a new one) through a temporary beside it.
bool replace(const std::string& target, std::string_view bytes, const struct stat* old, std::string& error) {
    OutputFile::RemoveStaleTemporaries(target);
    const std::string temp = target + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = failure("cannot create", target, errno);
        return false;
    }
    int err = writeAll(fd, bytes);
    // A replaced file keeps its permissions.
    if (err == 0 && old && ::fchmod(fd, old->st_mode & 07777) != 0) err = errno;
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        error = failure("cannot write", target, err);
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
        error = failure("cannot replace", target, err);
        return false;
    }
    return true;
}

}  // namespace

bool OutputFile::Write(const std::string& path, std::string_view bytes, std::string& error) {
    error.clear();
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err != ENOENT) {
            error = failure("cannot write", path, err);
            return false;
        }
        // A link to nothing yet: the file it names is made, the link stays.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return writeThrough(path, bytes, error);
        return replace(path, bytes, nullptr, error);
    }
    if (S_ISDIR(st.st_mode)) {
        error = failure("cannot write", path, EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode)) return writeThrough(path, bytes, error);
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // The link's target is replaced whole, beside itself.
        std::error_code ec;
        const fs::path real = fs::canonical(path, ec);
        if (ec) {
            error = "cannot write " + path + ": " + ec.message();
            return false;
        }
        return replace(real.string(), bytes, &st, error);
    }
    return replace(path, bytes, &st, error);
}

void OutputFile::RemoveStaleTemporaries(const std::string& file) {
    const fs::path target(file);
    const std::string name = target.filename().string();
    if (name.empty()) return;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t pid = writerOf(it->path().filename().string(), name);
        if (pid == 0 || pid == ::getpid()) continue;
        std::error_code e2;
        if (it->is_symlink(e2) || !it->is_regular_file(e2)) continue;
        const bool alive = ::kill(pid, 0) == 0 || errno == EPERM;
        const auto age = now - fs::last_write_time(it->path(), e2);
        // A live pid an hour on is a reused one.
        if (!e2 && alive && age < std::chrono::hours(1)) continue;
        fs::remove(it->path(), e2);
    }
}

}  // namespace VelmoClient
