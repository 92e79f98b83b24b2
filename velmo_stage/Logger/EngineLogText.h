#pragma once
// Shared body of the engine-log appenders that print the padded level word
// and the bare message.

#include <exception>
#include <string_view>

#include "velmo_lite/Logger/VelmoLogType.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Logger::detail {

VELMO_STAGE_API void WritePaddedRecord(Tech::Velmo::Logger::VelmoLogType type, std::string_view msg,
                                       const std::exception_ptr& ex);

}  // namespace Tech::Velmo::Stage::Logger::detail
