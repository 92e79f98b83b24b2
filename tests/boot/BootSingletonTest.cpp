/*
 * Checks how boot singletons are created on first access, registered with their manager and torn
 * down again. Small test types append a line to one shared event list from their init and destroy
 * hooks, and the tests compare that list with the expected order. The fixture empties the manager
 * around each test, so objects registered by one test do not reach the next.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "boot/Singleton.h"
#include "boot/SingletonManager.h"
#include "host/core/EngineLog.h"

using Tech::Velmo::Host::ScopedEngineLogCapture;

namespace bootsingleton {

std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
}

class Alpha : public Singleton<Alpha> {
protected:
    void OnInit() override { events().push_back("init Alpha"); }
    void OnDestroy() override { events().push_back("destroy Alpha"); }
};

// Gamma's destroy hook asks for Beta's instance, so the name is needed ahead of the class.
class Beta;

class Gamma : public Singleton<Gamma> {
protected:
    void OnInit() override { events().push_back("init Gamma"); }
    void OnDestroy() override {
        // Beta was created after Gamma, so it has been ended already.
        events().push_back(std::string("destroy Gamma, Beta ") + (Singleton<Beta>::Instance() ? "alive" : "gone"));
    }
};

class Beta : public Singleton<Beta> {
protected:
    void OnInit() override {
        events().push_back("init Beta");
        // The instance is set before Init runs: asking again returns it without a second Init.
        events().push_back(Instance().get() == this ? "self" : "other");
    }
    void OnDestroy() override {
        // Alpha was created earlier and is still alive.
        events().push_back(std::string("destroy Beta, Alpha ") + (Alpha::Instance() ? "alive" : "gone"));
    }
};

// Throws from its teardown hook, which stops the manager's teardown partway.
class Failing : public Singleton<Failing> {
protected:
    void OnDestroy() override { throw std::runtime_error("stuck"); }
};

class Plain : public LifeCycleObj {
public:
    int inits = 0, destroys = 0;

protected:
    void OnInit() override { ++inits; }
    void OnDestroy() override { ++destroys; }
};

class NotLifeCycle {
public:
    virtual ~NotLifeCycle() = default;
};

class BootSingletonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Teardown comes before the clear because the destroy hooks write events too; the other
        // way round, leftovers would put a destroy line at the head of the next list.
        SingletonManager::Destroy();
        events().clear();
    }
    void TearDown() override { SingletonManager::Destroy(); }
};

}  // namespace bootsingleton

using namespace bootsingleton;

TEST_F(BootSingletonTest, FirstAccessCreatesAndInitialisesOnce) {
    auto a = Alpha::Instance();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->IsInited());
    EXPECT_EQ(Alpha::Instance(), a);
    EXPECT_EQ(events(), (std::vector<std::string>{"init Alpha"}));
    ASSERT_EQ(SingletonManager::Singletons().size(), 1u);
}

TEST_F(BootSingletonTest, TeardownRunsInReverseCreationOrder) {
    ScopedEngineLogCapture capture;
    Alpha::Instance();
    Gamma::Instance();
    Beta::Instance();
    SingletonManager::Destroy();
    EXPECT_EQ(events(), (std::vector<std::string>{"init Alpha", "init Gamma", "init Beta", "self",
                                                  "destroy Beta, Alpha alive", "destroy Gamma, Beta gone",
                                                  "destroy Alpha"}));
    EXPECT_TRUE(SingletonManager::Singletons().empty());
    EXPECT_FALSE(SingletonManager::IsDestroy());
    // Gamma's hook asks for Beta after Beta has ended. A request made during teardown creates
    // nothing, returns null and logs this line, here once.
    EXPECT_EQ(capture->Count("<color=cyan>[SingletonManager]</color> Try to create instance Beta while destroy"), 1u);

    // Afterwards a fresh instance is created and initialised.
    events().clear();
    auto again = Beta::Instance();
    ASSERT_TRUE(again);
    EXPECT_EQ(events().front(), "init Beta");
}

TEST_F(BootSingletonTest, DestroyOnAnInstanceClearsIt) {
    // Holding the first object keeps its address in use, so the new instance cannot land there and
    // make the inequality below fail by chance.
    auto first = Alpha::Instance();
    first->Destroy();
    first->Destroy();
    EXPECT_EQ(std::count(events().begin(), events().end(), "destroy Alpha"), 1);
    auto second = Alpha::Instance();
    EXPECT_NE(first, second);
    EXPECT_TRUE(second->IsInited());
    EXPECT_FALSE(second->IsDestroyed());
}

TEST_F(BootSingletonTest, LifeCycleGuardsAreIndependent) {
    Plain p;
    p.Destroy();
    p.Destroy();
    p.Init();
    p.Init();
    EXPECT_EQ(p.destroys, 1);
    EXPECT_EQ(p.inits, 1);  // Init after Destroy still runs once
}

TEST_F(BootSingletonTest, AddIgnoresNullAndOtherObjects) {
    SingletonManager::Add(std::shared_ptr<Plain>());
    SingletonManager::Add(std::make_shared<NotLifeCycle>());
    SingletonManager::Add(std::make_shared<int>(3));
    EXPECT_TRUE(SingletonManager::Singletons().empty());
    auto p = std::make_shared<Plain>();
    // Handed over as a base pointer, the object is still registered and initialised; p keeps it
    // alive so the counters can be read after the manager's teardown.
    SingletonManager::Add(std::shared_ptr<LifeCycleObj>(p));
    EXPECT_EQ(p->inits, 1);
    ASSERT_EQ(SingletonManager::Singletons().size(), 1u);
    SingletonManager::Destroy();
    EXPECT_EQ(p->destroys, 1);
}

TEST_F(BootSingletonTest, AThrowingTeardownDoesNotWedgeTheManager) {
    // Created first, Alpha is due last in the reverse order, so the exception from Failing is
    // thrown before its turn.
    Alpha::Instance();
    Failing::Instance();
    EXPECT_THROW(SingletonManager::Destroy(), std::runtime_error);
    // The destroying state must end even when a hook throws; otherwise later requests for new
    // singletons would be refused as in a running teardown.
    EXPECT_FALSE(SingletonManager::IsDestroy());
    // The failed one has ended; Alpha was not reached and stays registered.
    ASSERT_EQ(SingletonManager::Singletons().size(), 1u);
    EXPECT_TRUE(Alpha::Instance());
    SingletonManager::Destroy();
    EXPECT_EQ(events().back(), "destroy Alpha");
}
