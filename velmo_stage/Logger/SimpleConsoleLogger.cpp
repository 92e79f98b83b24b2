/*
 * Passes the record on to the shared WritePaddedRecord and drops the location, which that layout
 * has no place for.
 */
#include "velmo_stage/Logger/SimpleConsoleLogger.h"

#include "velmo_stage/Logger/EngineLogText.h"

namespace Tech::Velmo::Stage::Logger {

void SimpleConsoleLogger::Record(Tech::Velmo::Logger::VelmoLogType type, std::string_view msg, std::string_view /*location*/,
                  const std::exception_ptr& ex) {
    detail::WritePaddedRecord(type, msg, ex);
}

}  // namespace Tech::Velmo::Stage::Logger
