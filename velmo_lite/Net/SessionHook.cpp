#include "velmo_lite/Net/SessionHook.h"

namespace Tech::Velmo::Net {

std::atomic<ISessionHook*> g_sessionHook{nullptr};

void SessionHookMessageSent(ISessionHook* hook, std::string_view name) { hook->MessageSent(name); }

}  // namespace Tech::Velmo::Net
