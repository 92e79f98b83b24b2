/*
 * Keeps one process-wide list of weakly held receivers under node names and passes a message to
 * those whose name matches. Sending copies the live matches out under the mutex, then calls them
 * on the sender's thread in the order they registered. Registering and unregistering edit the same
 * list under the same mutex, and both also drop entries whose receiver has died.
 */
#include "host/platform/IOSNativeBridge.h"

#include <fmt/format.h>

#include <mutex>
#include <vector>

#include "host/core/EngineLog.h"

namespace Tech::Velmo::Host {

namespace {
struct Entry {
    std::string node;
    // Compared but never dereferenced, so an entry can be found by address even when its weak
    // reference no longer locks.
    const INativeMessageReceiver* key;
    std::weak_ptr<INativeMessageReceiver> receiver;
};
struct IOSRegistry {
    std::mutex mutex;
    std::vector<Entry> entries;
};
IOSRegistry& iosRegistry() {
    static IOSRegistry r;
    return r;
}
}  // namespace

bool IOSNativeBridge::SendMessage(std::string_view nodeName, std::string_view method, std::string_view arg) {
    if (arg.size() > MaxMessageBytes) {
        EngineLog::Error(fmt::format("iOS native message {0}.{1} refused: {2} bytes, more than {3}", nodeName, method,
                                     arg.size(), MaxMessageBytes));
        return false;
    }
    std::vector<std::shared_ptr<INativeMessageReceiver>> targets;
    {
        auto& r = iosRegistry();
        std::lock_guard lock(r.mutex);
        for (const auto& e : r.entries)
            if (e.node == nodeName)
                if (auto t = e.receiver.lock()) targets.push_back(std::move(t));
    }
    // Receivers run outside the lock: they may register or send themselves.
    const std::string text(arg);
    bool taken = false;
    // The call stands left of || so that later receivers still get the message after one has taken
    // it: false, true, false gives true.
    for (const auto& t : targets) taken = t->ReceiveNativeMessage(method, text) || taken;
    if (!taken) EngineLog::Warning(fmt::format("iOS native message {0}.{1}: no receiver", nodeName, method));
    return taken;
}

void IOSNativeBridge::Register(std::string nodeName, const std::shared_ptr<INativeMessageReceiver>& receiver) {
    if (!receiver) return;
    auto& r = iosRegistry();
    std::lock_guard lock(r.mutex);
    // The old entry goes first, so registering again moves a receiver to the new name instead of
    // listing it twice.
    std::erase_if(r.entries, [&](const Entry& e) { return e.key == receiver.get() || e.receiver.expired(); });
    r.entries.push_back({std::move(nodeName), receiver.get(), receiver});
}

void IOSNativeBridge::Unregister(const INativeMessageReceiver* receiver) {
    auto& r = iosRegistry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [&](const Entry& e) { return e.key == receiver || e.receiver.expired(); });
}

}  // namespace Tech::Velmo::Host
