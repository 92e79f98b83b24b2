#pragma once
// Resolves the client's files over three roots and owns the hot-update cache.
// Every relative read looks in the writable location, then in the map cache,
// then in the installed package, so a downloaded file shadows the shipped one.
// Reads of the installed package go through the engine's web request
// facility, because on Android the package folder is inside an archive.
// Main thread only.

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boot/Export.h"
#include "boot/Singleton.h"

class VELMO_BOOT_API FileManager : public Singleton<FileManager> {
public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr const char* MapCacheDir = "map";

    FileManager();

    const std::string& GetReadOnlyPath() const { return read_only_path; }
    const std::string& GetWriteablePath() const { return writeable_path; }
    const std::string& GetMapCachePath() const { return map_cache_path; }
    const std::string& GetAssetBundleReadOnlyPath() const { return assetbundle_read_only_path; }
    const std::string& GetAssetBundleWriteablePath() const { return assetbundle_writeable_path; }
    const std::string& GetAssetBundleMapCachePath() const { return assetbundle_map_cache_path; }

    std::string GetBundleFullPath(std::string_view bundleName) const;
    std::string ReadAllText(std::string_view path);
    std::optional<Bytes> ReadAllBytes(std::string_view path);
    std::string ReadAllTextByFullPath(const std::string& path);
    std::optional<Bytes> ReadAllBytesByFullPath(const std::string& path);

    // The downloaded copy that shadows `path` (writable location, then map
    // cache), or nothing when the installed package's copy is the one read.
    std::optional<std::string> FindDownloadedFile(std::string_view path) const;

    // ReadAllBytes for code: a downloaded copy is used only when its detached
    // Ed25519 signature (the file name + ".sig", beside it) verifies against
    // the build's public key; otherwise it is refused with an error and the
    // installed package's copy is read. The installed package is trusted.
    std::optional<Bytes> ReadTrustedBytes(std::string_view path);

    void ClearHotfixCache();

    // 32 lower-case hex digits. GetFileMD5 lets a failure to read reach the caller.
    static std::string GetFileMD5(const std::string& path);
    static std::string GetBytesMD5(std::span<const std::uint8_t> data);
    static std::string GetStreamMD5(std::istream& stream);
    static std::string FormatBytes(std::span<const std::uint8_t> bytes);

protected:
    void OnInit() override;
    void OnDestroy() override {}

private:
    std::string read_only_path;
    std::string writeable_path;
    std::string map_cache_path;
    std::string assetbundle_read_only_path;
    std::string assetbundle_writeable_path;
    std::string assetbundle_map_cache_path;
};
