#pragma once
// The message of a caught exception, as error lines print it.

#include <exception>
#include <string>

namespace Tech::Velmo::Msg::detail {

inline std::string ExceptionText(const std::exception_ptr& ex) {
    if (!ex) return {};
    try {
        std::rethrow_exception(ex);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace Tech::Velmo::Msg::detail
