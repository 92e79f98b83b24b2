#pragma once
// The text of a caught failure: what() of a std::exception, "unknown
// exception" for anything else, empty for no exception. The one place that
// words it, for host/ and the framework alike (header only, like LazyLibrary.h).
//
//     catch (...) { log("failed: " + Support::ExceptionText(std::current_exception())); }

#include <exception>
#include <string>

namespace Tech::Velmo::Support {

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

}  // namespace Tech::Velmo::Support
