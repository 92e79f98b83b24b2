/*
 * Declares static helpers that read, write, test and delete files, keep small texts in
 * preferences, and load files through an asynchronous request. The direct calls finish before they
 * return, while the two Load calls return first and answer through a callback.
 */
#pragma once
// Files and preferences of the writable per-user data folder. Every name is
// relative to that folder.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Sys/Delegate.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Utils {

class VELMO_STAGE_API ClientUtils {
public:
    using Bytes = std::vector<std::uint8_t>;

    static std::string ClientDataPath(std::optional<std::string_view> filename = std::nullopt);
    static bool ExistFile(std::string_view filename);
    static bool ExistDirectory(std::string_view filename);
    static void CreateDirectory(std::string_view path);
    static void DeleteDirectory(std::string_view path);
    // Does nothing to a directory, since it acts on regular files only.
    static void Delete(std::string_view filename);
    // Absent when missing; a read failure throws std::runtime_error.
    static std::optional<std::string> ReadTextFile(std::string_view filename);
    static std::optional<Bytes> ReadFile(std::string_view filename);
    // Absent or empty text is logged as an error and not written; missing parent folders are
    // created.
    static void WriteTextFile(std::string_view filename, const std::optional<std::string>& text);
    static void WriteFile(std::string_view filename, const std::optional<Bytes>& data);
    static std::optional<std::string> ReadPrefs(std::string_view filename);
    static void WritePrefs(std::string_view filename, std::string_view text);

    // callback gets no value when the request yields none; handler is passed on to the request.
    static void LoadText(std::string filename, Sys::Delegate<void(std::optional<std::string>)> callback,
                         Sys::Delegate<void(float)> handler = {});
    static void LoadBytes(std::string filename, Sys::Delegate<void(std::optional<Bytes>)> callback,
                          Sys::Delegate<void(float)> handler = {});
};

}  // namespace Tech::Velmo::Stage::Utils
