/*
 * Checks one-time destruction, the bus that lists objects not yet destroyed, and a guard that runs
 * an action at scope end. Creating an object puts it on the bus, and either Destroy or deletion
 * takes it off. Errors thrown by onDestroy are caught and logged, whereas exceptions from
 * DeferAction's actions reach the caller.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Sys/ADestroyableObject.h"
#include "velmo_lite/Sys/DeferAction.h"
#include "velmo_lite/Sys/DestroyableObjectBus.h"

using namespace Tech::Velmo::Sys;
using velmo::test::LogCapture;

namespace {

// Counts before it throws, so a failing cleanup is still recorded as having run.
struct Thing : ADestroyableObject {
    int destroyed = 0;
    bool fail = false;

protected:
    void onDestroy() override {
        ++destroyed;
        if (fail) throw std::runtime_error("cleanup broke");
    }
};

// Compares addresses, so the object itself is found and not merely one of the same type.
bool listed(const ADestroyableObject* obj) {
    for (const auto& [key, o] : DestroyableObjectBus::GetEnumerator())
        if (o == obj) return true;
    return false;
}

TEST(Destroyable, DestroyOnceAndListedUntilThen) {
    LogCapture cap;
    Thing t;
    EXPECT_TRUE(listed(&t));
    EXPECT_FALSE(t.IsDestroyed());
    t.Destroy();
    t.Destroy();
    EXPECT_EQ(t.destroyed, 1);
    EXPECT_TRUE(t.IsDestroyed());
    EXPECT_FALSE(listed(&t));
    EXPECT_TRUE(cap.records.empty());
}

TEST(Destroyable, ThrowingOnDestroyIsLoggedAndTheObjectStaysDestroyed) {
    LogCapture cap;
    Thing t;
    t.fail = true;
    // The exception stays inside Destroy. The object still leaves the bus and counts as destroyed,
    // so the second call below does not retry the cleanup or log again.
    t.Destroy();
    EXPECT_TRUE(t.IsDestroyed());
    EXPECT_FALSE(listed(&t));
    ASSERT_EQ(cap.records.size(), 1u);
    EXPECT_EQ(cap.records[0].msg, "Destroy error, type=" + t.GetTypeFullName() + ", error=cleanup broke");
    t.Destroy();
    EXPECT_EQ(cap.records.size(), 1u);
}

TEST(Destroyable, DeletedWithoutDestroyLeavesTheBus) {
    // The bus is shared by the process, so the test compares with the count at the start instead
    // of expecting zero.
    const std::size_t before = DestroyableObjectBus::Count();
    {
        Thing t;
        EXPECT_EQ(DestroyableObjectBus::Count(), before + 1);
    }
    EXPECT_EQ(DestroyableObjectBus::Count(), before);
    DestroyableObjectBus::Add(nullptr);
    DestroyableObjectBus::Remove(nullptr);
    Thing done;
    done.Destroy();
    DestroyableObjectBus::Add(&done);  // destroyed objects are not listed again
    EXPECT_FALSE(listed(&done));
}

TEST(DeferAction, StartAtOnceEndOnEveryDispose) {
    int starts = 0, ends = 0;
    {
        DeferAction d([&] { ++starts; }, [&] { ++ends; });
        EXPECT_EQ(starts, 1);
        d.Dispose();
        // Each explicit Dispose runs the end action again. The disposed state stops just the run
        // at scope end, so end actions must tolerate repeated calls if Dispose may be called
        // twice.
        d.Dispose();
        EXPECT_EQ(ends, 2);
    }
    EXPECT_EQ(ends, 2);  // disposed: the scope end adds nothing
    {
        DeferAction guard(nullptr, [&] { ++ends; });
    }
    EXPECT_EQ(ends, 3);  // never disposed: the scope end runs it once
    EXPECT_EQ(starts, 1);
    DeferAction none(nullptr, nullptr);
    none.Dispose();
}

TEST(DeferAction, ActionsAreNotGuarded) {
    // When the start action throws, the constructor does not complete. No destructor runs for that
    // object, so an end action would not run either.
    EXPECT_THROW(DeferAction([] { throw std::runtime_error("start"); }, nullptr), std::runtime_error);
    DeferAction d(nullptr, [] { throw std::runtime_error("end"); });
    // Dispose passes the exception on. The guard is destroyed afterwards at the end of the test,
    // and no second exception may escape there.
    EXPECT_THROW(d.Dispose(), std::runtime_error);
}

}  // namespace
