/*
 * Resumes a coroutine one step at a time and hands on whatever its body yielded or threw.
 */
#include "host/core/Routine.h"

namespace Tech::Velmo::Host {

bool Routine::MoveNext() {
    if (!handle_ || handle_.done()) return false;
    handle_.resume();
    // Taking the error out of the promise means it is rethrown once only.
    if (auto error = std::exchange(handle_.promise().error, nullptr)) std::rethrow_exception(error);
    return !handle_.done();
}

YieldInstruction Routine::Current() const {
    if (!handle_) return std::monostate{};
    return handle_.promise().current;
}

}  // namespace Tech::Velmo::Host
