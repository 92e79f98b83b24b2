#pragma once
// The io_context on which every socket continuation of the framework runs.
// The engine points it at the host's main-thread context at start-up; tests
// and tools set their own. Objects take their executor from here when they
// are made, so set it before creating connections and servers.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Net {

class VELMO_LITE_API NetContext {
public:
    // nullptr goes back to the process-wide default context.
    static void Set(boost::asio::io_context* context);
    // The context set last, or the default one (which nobody runs unless told to).
    static boost::asio::io_context& Get();
    static boost::asio::any_io_executor Executor() { return Get().get_executor(); }

    // Starts `task` on `executor` without waiting for it; a failure is logged
    // at Error with `desc`. `keepAlive` is held until the task has finished.
    static void StartDetached(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                              std::string desc, std::shared_ptr<const void> keepAlive = nullptr);

    // A distinct number per connection object, shared by both socket families.
    static std::int32_t NextConnId();

    // The text of a failure: an error code's message, what(), or "unknown exception".
    static std::string ErrorMessage(const std::exception_ptr& ex);
};

}  // namespace Tech::Velmo::Net
