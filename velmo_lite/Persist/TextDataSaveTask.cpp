/*
 * Writes the text the task holds, passing a null key when none was given.
 */
#include "velmo_lite/Persist/TextDataSaveTask.h"

#include "velmo_lite/Utils/PersistUtils.h"

namespace Tech::Velmo::Persist {

void TextDataSaveTask::Execute() {
    Utils::PersistUtils::WriteDataFile(path_, id_, text_, key_ ? &*key_ : nullptr);
}

}  // namespace Tech::Velmo::Persist
