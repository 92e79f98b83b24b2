/*
 * Fills the in-memory cache from one folder at construction, then turns each later change into a
 * task on the persist queue. One id rule, RefusalOf, serves both directions: load skips files
 * whose names it refuses, and checkId throws for such ids. Each task gets its own copy of the
 * folder, id and, for a write, the text and key, so it does not depend on this object still
 * existing.
 */
#include "velmo_lite/Persist/Source/FileTextSource.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Persist/DataPersistManager.h"
#include "velmo_lite/Persist/TextDataSaveTask.h"
#include "velmo_lite/Persist/TextFileDeleteTask.h"
#include "velmo_lite/Utils/IOUtils.h"
#include "velmo_lite/Utils/ArchiveUtils.h"
#include "velmo_lite/Utils/PersistUtils.h"

namespace Tech::Velmo::Persist::Source {

using Logger::Log;
using Utils::IOUtils;
using Utils::PersistUtils;

FileTextSource::FileTextSource(std::string path, std::optional<Bytes> key)
    : savePath_(std::move(path)), key_(std::move(key)) {
    // Both members must be set by now, since load reads the folder and the key.
    load();
}

std::string FileTextSource::RefusalOf(std::string_view id) {
    if (id.empty()) return "Key cannot be empty";
    // The explicit length 3 keeps the NUL in the search set; without it the view would end after
    // the two separators. "a/b" is refused, while "a.b" passes.
    if (id == "." || id == ".." || id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return "Data id must be a plain file name (no path separator, not \".\" or \"..\"): " +
               std::string(id);
    if (PersistUtils::IsReservedFileName(id))
        return "Data id must not look like a temporary file name: " + std::string(id);
    return {};
}

void FileTextSource::checkId(std::string_view id) const {
    if (std::string why = RefusalOf(id); !why.empty()) throw std::invalid_argument(why);
}

void FileTextSource::load() {
    IOUtils::CreateDir(savePath_);
    // A conversion killed after its commit is completed first; otherwise half the files would fail their check.
    if (Utils::ArchiveUtils::PendingConversionOf(savePath_)) Utils::ArchiveUtils::FinishConversion(savePath_);
    // A null key tells ReadDataFile that the files are plain.
    const Bytes* key = key_ ? &*key_ : nullptr;
    for (const std::string& file : IOUtils::FindFiles(savePath_, false, "*")) {
        const std::string name = std::filesystem::path(file).filename().string();
        // Leftovers of an interrupted write, and names no id could have, are not data.
        if (!RefusalOf(name).empty()) continue;
        // Goes straight into the cache, so loading queues no writes. A file that yields no text is
        // left out and its id counts as not held.
        if (std::optional<std::string> text = PersistUtils::ReadDataFile(savePath_, name, key))
            cache().Set(name, std::move(*text));
    }
}

void FileTextSource::OnCreate(const std::string& id, const std::string& text) {
    DataPersistManager::Append(std::make_shared<TextDataSaveTask>(savePath_, id, text, key_));
}

// Queues the full new text just as OnCreate does, so an update does not rely on an earlier write
// having succeeded.
void FileTextSource::OnUpdate(const std::string& id, const std::string& text) {
    DataPersistManager::Append(std::make_shared<TextDataSaveTask>(savePath_, id, text, key_));
}

void FileTextSource::OnDelete(const std::string& id) {
    DataPersistManager::Append(std::make_shared<TextFileDeleteTask>(savePath_, id));
}

}  // namespace Tech::Velmo::Persist::Source
