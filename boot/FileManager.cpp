#include "boot/FileManager.h"

#include <openssl/evp.h>
#include <utf8.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "boot/BootEnvironment.h"
#include "host/assets/AssetBundle.h"
#include "host/module/ModuleSignature.h"
#include "host/web/WebRequest.h"
#include "support/LazyLibrary.h"

namespace fs = std::filesystem;
using Tech::Velmo::Host::AssetBundleCache;
using Tech::Velmo::Host::ModuleSignature;
using Tech::Velmo::Host::WebRequest;
using Tech::Velmo::Host::WebRequestResult;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

FileManager::Bytes readFile(const std::string& path) {
    // Sized once from the file's length and read in one call: a module is megabytes.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("Cannot open " + path);
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0)) throw std::runtime_error("Cannot read " + path);
    FileManager::Bytes data(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) throw std::runtime_error("Cannot read " + path);
    return data;
}

// UTF-8 text, honouring a UTF-8, UTF-16 or UTF-32 byte-order mark.
std::string decodeText(const FileManager::Bytes& b) {
    auto at = [&](std::size_t i) { return b[i]; };
    if (b.size() >= 4 && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) {
        std::u32string s;
        for (std::size_t i = 4; i + 3 < b.size(); i += 4)
            s.push_back(static_cast<char32_t>(at(i) | at(i + 1) << 8 | at(i + 2) << 16 | static_cast<std::uint32_t>(at(i + 3)) << 24));
        return utf8::utf32to8(s);
    }
    if (b.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
        bool le = at(0) == 0xFF;
        std::u16string s;
        for (std::size_t i = 2; i + 1 < b.size(); i += 2) s.push_back(static_cast<char16_t>(le ? (at(i) | at(i + 1) << 8) : (at(i) << 8 | at(i + 1))));
        std::string out;
        utf8::utf16to8(s.begin(), s.end(), std::back_inserter(out));
        return out;
    }
    std::size_t skip = (b.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) ? 3 : 0;
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(skip), b.end());
}

// Sends a GET for `path` and blocks this thread until it is done.
std::unique_ptr<WebRequest> readThroughEngine(const std::string& path) {
    auto req = WebRequest::Get(path);
    req->Send();
    while (!req->IsDone()) {
        WebRequest::Pump();
        if (!req->IsDone()) std::this_thread::yield();
    }
    if (req->Result() != WebRequestResult::Success) throw std::runtime_error(req->Error());
    return req;
}

// libcrypto loads on the first checksum.
struct Crypto {
    Tech::Velmo::Support::LazyLibrary library{VELMO_LIBCRYPTO_SONAME};
    VELMO_LAZY_FUNCTION(EVP_MD_CTX_new);
    VELMO_LAZY_FUNCTION(EVP_MD_CTX_free);
    VELMO_LAZY_FUNCTION(EVP_md5);
    VELMO_LAZY_FUNCTION(EVP_DigestInit_ex);
    VELMO_LAZY_FUNCTION(EVP_DigestUpdate);
    VELMO_LAZY_FUNCTION(EVP_DigestFinal_ex);
};

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { Tech::Velmo::Support::LoadOnce<Crypto>().EVP_MD_CTX_free(c); }
};

class Md5 {
public:
    // Throws (naming libcrypto) when it cannot be loaded.
    Md5() : crypto_(Tech::Velmo::Support::LoadOnce<Crypto>()), ctx_(crypto_.EVP_MD_CTX_new()) {
        if (!ctx_ || crypto_.EVP_DigestInit_ex(ctx_.get(), crypto_.EVP_md5(), nullptr) != 1)
            throw std::runtime_error("MD5 is not available");
    }
    void Update(const void* data, std::size_t size) { crypto_.EVP_DigestUpdate(ctx_.get(), data, size); }
    std::string Final() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        crypto_.EVP_DigestFinal_ex(ctx_.get(), out, &len);
        return FileManager::FormatBytes(std::span<const std::uint8_t>(out, len));
    }

private:
    const Crypto& crypto_;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx_;
};

}  // namespace

FileManager::FileManager()
    : read_only_path(BootEnvironment::StreamingAssetsPath() + "/"),
      writeable_path(BootEnvironment::PersistentDataPath() + "/"),
      map_cache_path(BootEnvironment::PersistentDataPath() + "/" + MapCacheDir + "/") {}

void FileManager::OnInit() {
    std::string part = lower("assetbundles/" + std::string(BootEnvironment::PlatformName()) + "/assets/");
    assetbundle_read_only_path = read_only_path + part;
    assetbundle_writeable_path = writeable_path + part;
    assetbundle_map_cache_path = map_cache_path + part;
}

std::string FileManager::GetBundleFullPath(std::string_view bundleName) const {
    std::string name(bundleName);
    if (isFile(assetbundle_writeable_path + name)) return assetbundle_writeable_path + name;
    if (isFile(assetbundle_map_cache_path + name)) return assetbundle_map_cache_path + name;
    return assetbundle_read_only_path + name;
}

std::optional<std::string> FileManager::FindDownloadedFile(std::string_view path) const {
    std::string rel(path);
    if (isFile(writeable_path + rel)) return writeable_path + rel;
    if (isFile(map_cache_path + rel)) return map_cache_path + rel;
    return std::nullopt;
}

std::string FileManager::ReadAllText(std::string_view path) {
    if (auto local = FindDownloadedFile(path)) {
        try {
            return decodeText(readFile(*local));
        } catch (...) {
            LogExtension::LogError(this, "Read text " + *local + " error", std::current_exception());
            return "";
        }
    }
    return ReadAllTextByFullPath(read_only_path + std::string(path));
}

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
    std::string why;
    try {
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
    Md5 md5;
    md5.Update(data.data(), data.size());
    return md5.Final();
}

std::string FileManager::GetStreamMD5(std::istream& stream) {
    stream.clear();
    stream.seekg(0);
    Md5 md5;
    char buf[64 * 1024];
    while (stream) {
        stream.read(buf, sizeof buf);
        if (stream.gcount() > 0) md5.Update(buf, static_cast<std::size_t>(stream.gcount()));
    }
    if (stream.bad()) throw std::runtime_error("Cannot read the stream");
    return md5.Final();
}

std::string FileManager::FormatBytes(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}
