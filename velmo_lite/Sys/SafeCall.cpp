/*
 * Turns a captured exception into text by handing it to Support::ExceptionText.
 */
#include "velmo_lite/Sys/SafeCall.h"

#include "support/ExceptionText.h"
namespace Tech::Velmo::Sys {

std::string SafeCall::ErrorMessage(const std::exception_ptr& ex) { return Support::ExceptionText(ex); }

}  // namespace Tech::Velmo::Sys
