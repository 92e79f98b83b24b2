/*
 * Removes one data file, treating a missing one as already done and logging a filesystem error.
 */
#include "velmo_lite/Persist/TextFileDeleteTask.h"

#include <filesystem>
#include <system_error>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/PersistUtils.h"

namespace Tech::Velmo::Persist {

using Logger::Log;
namespace fs = std::filesystem;

void TextFileDeleteTask::Execute() {
    const std::string file = Utils::PersistUtils::JoinPath(savePath_, id_);
    try {
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // existing and gets removed.
        if (!fs::exists(fs::symlink_status(file))) return;
        Log::Debug("X -> {0}", file);
        fs::remove(file);
    } catch (const std::exception&) {
        // The error_code overload keeps a path failure from throwing inside the handler.
        std::error_code ec;
        Log::Error("Delete save data error : " + fs::absolute(file, ec).lexically_normal().string(),
                   std::current_exception());
    }
}

}  // namespace Tech::Velmo::Persist
