/*
 * Recovers readable text from a captured exception by rethrowing it and catching it here; a null
 * pointer gives empty text.
 */
#include "velmo_lite/Sys/SafeCall.h"

namespace Tech::Velmo::Sys {

std::string SafeCall::ErrorMessage(const std::exception_ptr& ex) {
    if (!ex) return {};
    try {
        std::rethrow_exception(ex);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace Tech::Velmo::Sys
