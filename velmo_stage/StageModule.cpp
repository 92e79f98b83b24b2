// The engine-bound framework: its sources log under the module name "VelmoStage".
#include "velmo_lite/Logger/LogAssemblyNameGetter.h"

VELMO_LOG_MODULE(VELMO_MODULE_NAME, VELMO_MODULE_SRC_DIR)
