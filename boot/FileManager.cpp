/*
 * Turns relative names into full paths, file contents and MD5 digests. The constructor builds the
 * three roots with a trailing slash, so names are simply appended; OnInit derives the bundle
 * folders from them and has to run before a bundle name is resolved. Downloaded copies are read
 * straight from disk by readFile, while the installed package is read by readThroughEngine, which
 * blocks the caller. The instance reads log a failure and return an empty value; GetFileMD5 and
 * GetStreamMD5 throw instead.
 */
#include "boot/FileManager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "boot/BootEnvironment.h"
#include "host/assets/AssetBundle.h"
#include "host/assets/AssetBundleName.h"
#include "host/core/EngineLog.h"
#include "host/module/ModuleSignature.h"
#include "host/web/WebRequest.h"
#include "support/Hex.h"
#include "velmo_lite/Utils/Digest.h"
#include "velmo_lite/Utils/IOUtils.h"

namespace fs = std::filesystem;
using Tech::Velmo::Host::AssetBundleCache;
using Tech::Velmo::Host::ModuleSignature;
using Tech::Velmo::Host::WebRequest;
using Tech::Velmo::Host::WebRequestResult;
using Tech::Velmo::Utils::Digest;
using Tech::Velmo::Utils::IOUtils;

namespace {

std::string lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isFile(const std::string& path) {
    // With the error_code overload, a missing or inaccessible path counts as no file instead of
    // throwing, so a lookup moves on to the next location.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

FileManager::Bytes readFile(const std::string& path) {
    // Sized once from the file's length and read in one call: a module is megabytes.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("Cannot open " + path);
    // The stream was opened at its end, so tellg gives the length: a 10-byte file gives 10, and a
    // failure gives -1.
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0)) throw std::runtime_error("Cannot read " + path);
    FileManager::Bytes data(static_cast<std::size_t>(size));
    // An empty file skips the read and returns an empty vector, which is not an error.
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) throw std::runtime_error("Cannot read " + path);
    return data;
}

// Sends a GET for `path` and blocks this thread until it is done.
std::unique_ptr<WebRequest> readThroughEngine(const std::string& path) {
    auto req = WebRequest::Get(path);
    req->Send();
    // This thread is blocked here, so the loop pumps the requests itself and yields between
    // rounds. It has no time limit of its own: it ends when the request reports done, whether with
    // success or failure.
    while (!req->IsDone()) {
        WebRequest::Pump();
        if (!req->IsDone()) std::this_thread::yield();
    }
    if (req->Result() != WebRequestResult::Success) throw std::runtime_error(req->Error());
    return req;
}

}  // namespace

FileManager::FileManager()
    : read_only_path(BootEnvironment::StreamingAssetsPath() + "/"),
      writeable_path(BootEnvironment::PersistentDataPath() + "/"),
      map_cache_path(BootEnvironment::PersistentDataPath() + "/" + MapCacheDir + "/") {}

void FileManager::OnInit() {
    // Lower-casing covers this relative part and leaves the roots' own case alone. For the player
    // name "iOS" the result is "assetbundles/ios/assets/".
    std::string part = lower("assetbundles/" + std::string(BootEnvironment::PlatformName()) + "/assets/");
    assetbundle_read_only_path = read_only_path + part;
    assetbundle_writeable_path = writeable_path + part;
    assetbundle_map_cache_path = map_cache_path + part;
}

// Picks the first existing copy in shadowing order. The result is empty for a refused name, so
// callers must not take it for a path.
std::string FileManager::GetBundleFullPath(std::string_view bundleName) const {
    // A name that could leave the bundle folders names no file at all.
    if (auto why = Tech::Velmo::Host::AssetBundleName::Problem(bundleName)) {
        Tech::Velmo::Host::EngineLog::Error("Refused bundle name " + Tech::Velmo::Host::AssetBundleName::Quoted(bundleName) + ": " + *why);
        return {};
    }
    std::string name(bundleName);
    if (isFile(assetbundle_writeable_path + name)) return assetbundle_writeable_path + name;
    if (isFile(assetbundle_map_cache_path + name)) return assetbundle_map_cache_path + name;
    // Returned without an existence check, since the package may not be reachable as plain files.
    // A bundle that exists nowhere still gets a path here, and the failure shows up when it is
    // read.
    return assetbundle_read_only_path + name;
}

std::optional<std::string> FileManager::FindDownloadedFile(std::string_view path) const {
    std::string rel(path);
    if (isFile(writeable_path + rel)) return writeable_path + rel;
    if (isFile(map_cache_path + rel)) return map_cache_path + rel;
    return std::nullopt;
}

// A downloaded copy that exists but cannot be read yields "" and does not fall back to the
// package. The caller cannot tell that from an empty file.
std::string FileManager::ReadAllText(std::string_view path) {
    if (auto local = FindDownloadedFile(path)) {
        try {
            return IOUtils::DecodeText(readFile(*local), true);  // a byte-order mark is honoured
        } catch (...) {
            LogExtension::LogError(this, "Read text " + *local + " error", std::current_exception());
            return "";
        }
    }
    return ReadAllTextByFullPath(read_only_path + std::string(path));
}

// Unlike the text read, failure and emptiness stay distinct: nullopt means the read failed, an
// empty vector means a file of zero bytes.
std::optional<FileManager::Bytes> FileManager::ReadAllBytes(std::string_view path) {
    if (auto local = FindDownloadedFile(path)) {
        try {
            return readFile(*local);
        } catch (...) {
            LogExtension::LogError(this, "Read bytes " + *local + " error", std::current_exception());
            return std::nullopt;
        }
    }
    return ReadAllBytesByFullPath(read_only_path + std::string(path));
}

std::optional<FileManager::Bytes> FileManager::ReadTrustedBytes(std::string_view path) {
    auto downloaded = FindDownloadedFile(path);
    if (!downloaded) return ReadAllBytesByFullPath(read_only_path + std::string(path));
    std::string sigPath = *downloaded + std::string(ModuleSignature::SignatureSuffix);
    // Collects the reason for a refusal from three sources: a missing signature file, a failed
    // verification or an exception while reading. All of them end in the same log line and
    // fallback below.
    std::string why;
    try {
        // The buffer that is verified is the one returned. Reading the file again after the check
        // could return different bytes from those the signature covered.
        Bytes data = readFile(*downloaded);
        if (!isFile(sigPath)) {
            why = "no signature " + sigPath;
        } else if (ModuleSignature::VerifyTrusted(data, readFile(sigPath), &why)) {
            return data;
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    LogExtension::LogError(this, "Refused downloaded module " + *downloaded + ": " + why + "; reading the installed package's copy");
    return ReadAllBytesByFullPath(read_only_path + std::string(path));
}

std::string FileManager::ReadAllTextByFullPath(const std::string& path) {
    try {
        return readThroughEngine(path)->Text();
    } catch (...) {
        LogExtension::LogError(this, "Read text " + path + " error", std::current_exception());
        return "";
    }
}

std::optional<FileManager::Bytes> FileManager::ReadAllBytesByFullPath(const std::string& path) {
    try {
        return readThroughEngine(path)->TakeData();
    } catch (...) {
        LogExtension::LogError(this, "Read bytes " + path + " error", std::current_exception());
        return std::nullopt;
    }
}

// The steps share one try block, so the first failure skips the remaining ones. The failure is
// logged and not reported to the caller.
void FileManager::ClearHotfixCache() {
    LogExtension::Log(this, "清理过期热更缓存");
    try {
        auto removeFile = [](const std::string& p) {
            if (fs::exists(p)) fs::remove(p);
        };
        auto removeDir = [](const std::string& p) {
            if (fs::exists(p)) fs::remove_all(p);
        };
        removeFile(writeable_path + "update_file_list");
        removeDir(writeable_path + "dlls");
        removeDir(writeable_path + "assetbundles");
        removeDir(writeable_path + "GDS");
        removeDir(map_cache_path);
        // ClearCache reports failure by its return value; throwing turns that into the same early
        // exit as a file error, which keeps version_config in place.
        if (!AssetBundleCache::ClearCache()) throw std::runtime_error("Cannot clear the cache of downloaded asset bundles");
        // Last, so that a clearing that stops halfway is tried again at the next boot.
        removeFile(writeable_path + "version_config");
    } catch (...) {
        LogExtension::LogError(this, "清理过期热更缓存失败", std::current_exception());
    }
}

std::string FileManager::GetFileMD5(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open " + path);
    return GetStreamMD5(in);
}

std::string FileManager::GetBytesMD5(std::span<const std::uint8_t> data) {
    return Digest::HexOf(Digest::Kind::Md5, data);
}

// Digests the whole stream, wherever the caller left its read position, and leaves that position
// moved.
std::string FileManager::GetStreamMD5(std::istream& stream) {
    // The state flags go first: seekg does nothing on a stream whose fail bit is still set from an
    // earlier read.
    stream.clear();
    stream.seekg(0);
    Digest md5(Digest::Kind::Md5);
    if (!md5.UpdateFrom(stream)) throw std::runtime_error("Cannot read the stream");
    return md5.FinalHex();
}

std::string FileManager::FormatBytes(std::span<const std::uint8_t> bytes) { return Tech::Velmo::Support::ToHex(bytes); }
