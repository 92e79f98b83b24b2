#pragma once
// The iOS native side's way into the game: a message with one string to a
// named method of a component on a named scene node. The native side sends
// from whatever thread it is on, and the message is delivered on that thread,
// so only components that can take it there receive such messages: they
// implement INativeMessageReceiver and register under their node's name.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API INativeMessageReceiver {
public:
    virtual ~INativeMessageReceiver() = default;
    // Called on the sender's thread. True when the receiver has the method.
    virtual bool ReceiveNativeMessage(std::string_view method, const std::string& arg) = 0;
};

class VELMO_HOST_API IOSNativeBridge {
public:
    // Longer messages are refused.
    static constexpr std::size_t MaxMessageBytes = 1 << 20;

    // Any thread. Delivers to every receiver registered under `nodeName`;
    // false (with an engine-log warning) when none took it.
    static bool SendMessage(std::string_view nodeName, std::string_view method, std::string_view arg);

    // Any thread. The bridge keeps only a weak reference.
    static void Register(std::string nodeName, const std::shared_ptr<INativeMessageReceiver>& receiver);
    static void Unregister(const INativeMessageReceiver* receiver);
};

}  // namespace Tech::Velmo::Host
