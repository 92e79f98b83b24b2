#include "velmo_stage/Utils/ClientUtils.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "host/core/Application.h"
#include "host/core/PlayerPrefs.h"
#include "host/web/WebRequest.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/IOUtils.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Net/WebRequestWrapper.h"

namespace Tech::Velmo::Stage::Utils {

namespace fs = std::filesystem;
using Host::WebRequest;
using ::Tech::Velmo::Logger::Log;
using Net::WebRequestWrapper;
using Velmo::Utils::IOUtils;

using Bytes = ClientUtils::Bytes;

namespace {

// Asks the application on each call and keeps no copy; without a current application the folder is
// an empty string.
std::string dataFolder() {
    const auto* app = Host::Application::Current();
    return app ? app->PersistentDataPath() : std::string();
}

// What the platform's strings count as characters: UTF-16 code units.
std::size_t utf16Length(std::string_view s) {
    std::size_t n = 0;
    // Counts each byte that is not a UTF-8 continuation byte, and a four-byte lead once more. One
    // ASCII letter, one two-byte letter and one four-byte emoji are 7 bytes and count 1 + 1 + 2 =
    // 4.
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;
        if (c >= 0xF0) ++n;  // a pair of surrogates
    }
    return n;
}

// Throws so that a file that exists but cannot be read stays distinct from a missing one, which
// the callers report as nullopt.
Bytes readAll(const std::string& path) {
    auto data = IOUtils::ReadBytes(path);
    if (!data) throw std::runtime_error("Cannot open file: " + path);
    return std::move(*data);
}

void ensureParent(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    // An error from is_directory counts as not being there. create_directories is the throwing
    // form, so callers keep this call inside their try block.
    if (!parent.empty() && !fs::is_directory(parent, ec)) fs::create_directories(parent);
}

}  // namespace

std::string ClientUtils::ClientDataPath(std::optional<std::string_view> filename) {
    // An absent or empty name means the data folder itself.
    if (!filename || filename->empty()) return dataFolder();
    return IOUtils::Paths({dataFolder(), *filename});
}

bool ClientUtils::ExistFile(std::string_view filename) {
    // The error_code form turns a failed query into false instead of an exception.
    std::error_code ec;
    return fs::is_regular_file(ClientDataPath(filename), ec);
}

bool ClientUtils::ExistDirectory(std::string_view filename) {
    std::error_code ec;
    return fs::is_directory(ClientDataPath(filename), ec);
}

void ClientUtils::CreateDirectory(std::string_view path) {
    const std::string full = ClientDataPath(path);
    if (ExistDirectory(path)) return;
    Log::Debug("Create directory : " + full);
    try {
        // Also creates missing parent folders.
        fs::create_directories(full);
    } catch (...) {
        Log::Error("Create directory error : " + std::string(path), std::current_exception());
    }
}

// Removes the directory with everything in it. An empty path resolves to the data folder itself,
// so the whole folder would go.
void ClientUtils::DeleteDirectory(std::string_view path) {
    const std::string full = ClientDataPath(path);
    if (!ExistDirectory(path)) return;
    Log::Debug("Delete directory : " + full);
    try {
        fs::remove_all(full);
    } catch (...) {
        Log::Error("Delete directory error : " + std::string(path), std::current_exception());
    }
}

void ClientUtils::Delete(std::string_view filename) {
    const std::string full = ClientDataPath(filename);
    // Logged before the existence check, so a call for a missing file leaves a trace too.
    Log::Debug("[Delete]" + full);
    if (!ExistFile(filename)) return;
    try {
        fs::remove(full);
    } catch (...) {
        Log::Error("Delete file error : " + full, std::current_exception());
    }
}

std::optional<std::string> ClientUtils::ReadTextFile(std::string_view filename) {
    const std::string full = ClientDataPath(filename);
    Log::Debug("[Read]" + full);
    if (!ExistFile(filename)) return std::nullopt;
    Bytes data = readAll(full);
    // Skips a UTF-8 byte order mark, so EF BB BF 68 69 comes back as "hi". The size test comes
    // first because shorter files have no third byte to look at. ReadFile returns such bytes
    // unchanged.
    const std::size_t skip = (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ? 3 : 0;
    return std::string(data.begin() + static_cast<std::ptrdiff_t>(skip), data.end());
}

std::optional<ClientUtils::Bytes> ClientUtils::ReadFile(std::string_view filename) {
    const std::string full = ClientDataPath(filename);
    Log::Debug("[Read]" + full);
    if (!ExistFile(filename)) return std::nullopt;
    return readAll(full);
}

void ClientUtils::WriteTextFile(std::string_view filename, const std::optional<std::string>& text) {
    const std::string full = ClientDataPath(filename);
    // Empty content is refused before the disk is touched, so an existing file keeps its content
    // and cannot be emptied this way.
    if (!text || text->empty()) {
        Log::Error("File data is empty : " + full);
        return;
    }
    try {
        ensureParent(full);
        Log::Debug("[Write]" + full + " size : " + std::to_string(utf16Length(*text)));
        // A false result is turned into an exception so that it reaches the same log line as a
        // failure in ensureParent.
        if (!IOUtils::WriteTextFile(full, *text, false)) throw std::runtime_error("Cannot write " + full);
    } catch (...) {
        Log::Error("Write text file error : " + full, std::current_exception());
    }
}

void ClientUtils::WriteFile(std::string_view filename, const std::optional<Bytes>& data) {
    const std::string full = ClientDataPath(filename);
    if (!data || data->empty()) {
        Log::Error("File data is empty : " + full);
        return;
    }
    try {
        ensureParent(full);
        Log::Debug("[Write]" + full + " size : " + std::to_string(data->size()));
        if (!IOUtils::WriteFile(full, *data)) throw std::runtime_error("Cannot write " + full);
    } catch (...) {
        Log::Error("Write file error : " + full, std::current_exception());
    }
}

std::optional<std::string> ClientUtils::ReadPrefs(std::string_view filename) {
    // The key check lets callers tell a missing preference from one stored as empty text.
    if (!Host::PlayerPrefs::HasKey(filename)) return std::nullopt;
    return Host::PlayerPrefs::GetString(filename);
}

void ClientUtils::WritePrefs(std::string_view filename, std::string_view text) {
    Host::PlayerPrefs::SetString(filename, text);
    // Saves on each call, so a run of small writes costs one save apiece.
    Host::PlayerPrefs::Save();
}

void ClientUtils::LoadText(std::string filename, Sys::Delegate<void(std::optional<std::string>)> callback,
                           Sys::Delegate<void(float)> handler) {
    // callback and filename are captured by copy because the request finishes after this function
    // has returned.
    WebRequestWrapper::Callback done([callback, filename](WebRequest* req) {
        try {
            // A null request becomes nullopt. An exception from the caller's callback is caught
            // and logged here, so it does not travel into the request code.
            if (callback) callback(req ? std::optional<std::string>(req->Text()) : std::nullopt);
        } catch (...) {
            Log::Error("GetText Callback Error : " + filename, std::current_exception());
        }
    });
    Core::VelmoEngine::StartRoutine(
        std::make_shared<WebRequestWrapper>(ClientDataPath(filename), std::nullopt, std::move(done), std::move(handler)));
}

void ClientUtils::LoadBytes(std::string filename, Sys::Delegate<void(std::optional<Bytes>)> callback,
                            Sys::Delegate<void(float)> handler) {
    std::string path = ClientDataPath(filename);
    if (!path.starts_with("file:")) path = "file://" + path;
    WebRequestWrapper::Callback done([callback, filename](WebRequest* req) {
        try {
            if (callback) callback(req ? std::optional<Bytes>(req->Data()) : std::nullopt);
        } catch (...) {
            Log::Error("GetBytes Callback Error : " + filename, std::current_exception());
        }
    });
    Core::VelmoEngine::StartRoutine(
        std::make_shared<WebRequestWrapper>(std::move(path), std::nullopt, std::move(done), std::move(handler)));
}

}  // namespace Tech::Velmo::Stage::Utils
