/*
 * Writes a whole buffer to a path in one of two ways, chosen by what the path holds. Write
 * examines it with stat and lstat: a regular or new file goes to replace, which fills a temporary
 * and has the durable write put it in place, while a FIFO, a device or a link to nothing goes to
 * writeThrough, which opens it directly. Before writing, replace sweeps away leftovers of earlier
 * runs, so the temporary name it builds and the pattern writerOf parses must change together.
 */
#include "apps/velmo-client/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "support/DurableFile.h"

namespace VelmoClient {

namespace {

namespace fs = std::filesystem;

// The error number comes in as a value, so string building that changes errno cannot alter the
// reported reason.
std::string failure(std::string_view what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

// Opens what is there (a FIFO, a device, a link's target) and writes into it.
bool writeThrough(const std::string& path, std::string_view bytes, std::string& error) {
    int fd;
    // Opening a FIFO can block until a reader comes, and a signal may interrupt that, hence the
    // retry. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = failure("cannot open", path, errno);
        return false;
    }
    int err = Tech::Velmo::Support::WriteAll(fd, Tech::Velmo::Support::AsBytes(bytes));
    // A close error counts only when the write itself succeeded, so the first failure is the one
    // reported.
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) {
        error = failure("cannot write", path, err);
        return false;
    }
    return true;
}

// The writer's process id in "<name>.tmp<digits>", or 0.
pid_t writerOf(std::string_view tempName, std::string_view name) {
    // With the name "a.png", "a.png.tmp421" gives 421, while "a.png.tmp" and "a.png.tmp4x" give 0.
    if (!tempName.starts_with(name) || tempName.substr(name.size(), 4) != ".tmp") return 0;
    const std::string_view digits = tempName.substr(name.size() + 4);
    // Ten digits hold the largest pid accepted below, 2147483647, and keep the sum far from
    // overflowing a long long.
    if (digits.empty() || digits.size() > 10) return 0;
    long long pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

// Replaces the regular file (or makes a new one) through the library's durable
// write, under a temporary name the next run's sweep recognises.
bool replace(const std::string& target, std::string_view bytes, const struct stat* old, std::string& error) {
    OutputFile::RemoveStaleTemporaries(target);
    Tech::Velmo::Support::DurableWriteOptions options;
    options.TempFile = target + ".tmp" + std::to_string(::getpid());
    const auto fill = [&](int fd) {
        if (const int err = Tech::Velmo::Support::WriteAll(fd, Tech::Velmo::Support::AsBytes(bytes))) return err;
        // A replaced file keeps its permissions.
        return old && ::fchmod(fd, old->st_mode & 07777) != 0 ? errno : 0;
    };
    const auto failed = Tech::Velmo::Support::WriteFileDurably(target, fill, options);
    if (!failed) return true;
    using Tech::Velmo::Support::DurableStep;
    switch (failed->Step) {
        case DurableStep::Create: error = failure("cannot create", target, failed->Errno); break;
        case DurableStep::Replace: error = failure("cannot replace", target, failed->Errno); break;
        case DurableStep::SyncFolder: error = failure("cannot flush the folder of", target, failed->Errno); break;
        default: error = failure("cannot write", target, failed->Errno); break;
    }
    return false;
}

}  // namespace

bool OutputFile::Write(const std::string& path, std::string_view bytes, std::string& error) {
    error.clear();
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    // stat follows links, so st describes the final target; the link itself is looked at
    // separately with lstat.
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
        // Resolving the whole chain of links puts the temporary in the target's own folder and
        // keeps the rename from replacing the link.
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
        // The link test comes first because is_regular_file follows links and would accept a link
        // to a file.
        if (it->is_symlink(e2) || !it->is_regular_file(e2)) continue;
        // Signal 0 delivers nothing and just tests for the process. EPERM means it exists but
        // belongs to another user, so it counts as alive.
        const bool alive = ::kill(pid, 0) == 0 || errno == EPERM;
        const auto age = now - fs::last_write_time(it->path(), e2);
        // A live pid an hour on is a reused one.
        if (!e2 && alive && age < std::chrono::hours(1)) continue;
        fs::remove(it->path(), e2);
    }
}

}  // namespace VelmoClient
