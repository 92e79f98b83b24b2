#pragma once
// Output folders named on the command line: the tool makes the last folder
// of a path, never a chain of them, so a mistyped path fails with a message
// instead of growing a tree of folders somewhere unexpected.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmo::tool {

// Makes `folder` when it is missing and its parent exists; throws std::runtime_error otherwise.
inline void EnsureFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    if (fs::exists(folder, ec)) throw std::runtime_error(folder.string() + " exists and is not a folder");
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec))
        throw std::runtime_error("folder " + parent.string() + " does not exist (only the last folder of a path is made)");
    if (!fs::create_directory(folder, ec) && !fs::is_directory(folder))
        throw std::runtime_error("cannot make folder " + folder.string() + ": " + ec.message());
}

// EnsureFolder for the folder that will hold `file`.
inline void EnsureParentFolder(const std::filesystem::path& file) {
    if (file.has_parent_path()) EnsureFolder(file.parent_path());
}

}  // namespace velmo::tool
