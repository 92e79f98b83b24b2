// Native messages reach the receivers registered under a node's name, on the sender's thread.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "host/core/EngineLog.h"
#include "host/platform/IOSNativeBridge.h"

using namespace Tech::Velmo::Host;

namespace {
// Accepts one method, "LoginResponse", and returns false for others without recording them, so a
// refused message leaves no trace. Both vectors grow together under the mutex, so got[i] arrived
// on threads[i].
struct Receiver : INativeMessageReceiver {
    bool ReceiveNativeMessage(std::string_view method, const std::string& arg) override {
        if (method != "LoginResponse") return false;
        std::lock_guard lock(mutex);
        got.push_back(arg);
        threads.push_back(std::this_thread::get_id());
        return true;
    }
    std::mutex mutex;
    std::vector<std::string> got;
    std::vector<std::thread::id> threads;
};
}  // namespace

TEST(IOSNativeBridgeTest, DeliversByNodeNameOnTheSendersThread) {
    ScopedEngineLogCapture log;
    auto a = std::make_shared<Receiver>();
    auto b = std::make_shared<Receiver>();
    IOSNativeBridge::Register("PlatformCallback", a);
    IOSNativeBridge::Register("Other", b);

    // Written by the native thread and read only after join(), which orders the write before the
    // read.
    std::thread::id sender;
    std::thread native([&] {
        sender = std::this_thread::get_id();
        EXPECT_TRUE(IOSNativeBridge::SendMessage("PlatformCallback", "LoginResponse", "{\"token\":1}"));
    });
    native.join();
    EXPECT_EQ(a->got, (std::vector<std::string>{"{\"token\":1}"}));
    EXPECT_EQ(a->threads, (std::vector<std::thread::id>{sender}));
    EXPECT_TRUE(b->got.empty());

    // The receiver itself turns down "Fly", while "Nowhere" has no receiver at all and must be
    // logged as such.
    EXPECT_FALSE(IOSNativeBridge::SendMessage("PlatformCallback", "Fly", "x"));
    EXPECT_FALSE(IOSNativeBridge::SendMessage("Nowhere", "LoginResponse", "x"));
    EXPECT_EQ(log->Count("iOS native message Nowhere.LoginResponse: no receiver"), 1u);
    // One byte over the limit, sent to a receiver and method that would otherwise accept it, so
    // size alone decides.
    EXPECT_FALSE(IOSNativeBridge::SendMessage("PlatformCallback", "LoginResponse", std::string(IOSNativeBridge::MaxMessageBytes + 1, 'x')));
    EXPECT_EQ(log->Count("refused"), 1u);

    // The test still holds a here, so the next refusal comes from unregistering and not from an
    // expired receiver.
    IOSNativeBridge::Unregister(a.get());
    EXPECT_FALSE(IOSNativeBridge::SendMessage("PlatformCallback", "LoginResponse", "late"));
    b.reset();  // a receiver that is gone is skipped
    EXPECT_FALSE(IOSNativeBridge::SendMessage("Other", "LoginResponse", "late"));
    EXPECT_EQ(a->got.size(), 1u);
}
