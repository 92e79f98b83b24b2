#include "velmo_lite/Net/NetContext.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>

#include "support/ExceptionText.h"
#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Net {

using Logger::Log;

namespace {
// A function-local static is ready on first use, even from another file's static initialiser.
std::atomic<boost::asio::io_context*>& current() {
    static std::atomic<boost::asio::io_context*> context{nullptr};
    return context;
}
}  // namespace

// The context is not owned and must outlive its use. Release pairs with the acquire in Get, so a
// thread that sees the pointer also sees the context fully built.
void NetContext::Set(boost::asio::io_context* context) { current().store(context, std::memory_order_release); }

boost::asio::io_context& NetContext::Get() {
    if (auto* c = current().load(std::memory_order_acquire)) return *c;
    static boost::asio::io_context fallback;
    return fallback;
}

void NetContext::StartDetached(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                               std::string desc, std::shared_ptr<const void> keepAlive) {
    boost::asio::co_spawn(executor, std::move(task),
                          [desc = std::move(desc), keep = std::move(keepAlive)](const std::exception_ptr& ex) {
                              if (ex) Log::Error(ex, "{0} failed, msg={1}", desc, ErrorMessage(ex));
                          });
}

std::int32_t NetContext::NextConnId() {
    static std::atomic<std::int32_t> next{1};
    // Returns the value before the increment, so numbering starts at 1. Relaxed order is enough
    // because only distinctness matters.
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::string NetContext::ErrorMessage(const std::exception_ptr& ex) {
    if (!ex) return {};
    try {
        std::rethrow_exception(ex);
    } catch (const boost::system::system_error& e) {
        return e.code().message();
    } catch (...) {
        return Support::ExceptionText(ex);
    }
}

}  // namespace Tech::Velmo::Net
