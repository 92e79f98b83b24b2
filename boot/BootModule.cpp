// The boot module: registers its source folder so its log records carry its name.
#include "velmo_lite/Logger/LogAssemblyNameGetter.h"

VELMO_LOG_MODULE(VELMO_MODULE_NAME, VELMO_MODULE_SRC_DIR)
