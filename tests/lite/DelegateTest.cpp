/*
 * Pins down when two delegates are equal, how they hold their receiver, and what an event does
 * when its subscribers change or throw. Equality matters most because an event finds the
 * subscriber to remove by it. A raise works on the list as it stood at the start, so handlers may
 * subscribe and unsubscribe while it runs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "velmo_lite/Sys/Delegate.h"
#include "velmo_lite/Sys/Event.h"

using namespace Tech::Velmo::Sys;

namespace {

// OnMiss has the same signature as OnHit, so delegates to the two differ by function alone. The
// ToString text is what TargetText reports for a live receiver.
struct Hero : Object {
    int hits = 0;
    void OnHit(int n) { hits += n; }
    void OnMiss(int) {}
    std::string ToString() const override { return "Hero#1"; }
};

int freeCalls = 0;
void FreeHandler(int n) { freeCalls += n; }
void OtherFree(int) {}

TEST(Delegate, EqualityIsSameFunctionOnSameReceiver) {
    Hero a, b;
    // Copies of one delegate are equal, but two delegates built from separate lambdas are not,
    // even with the same body. To unsubscribe a lambda, keep the delegate that was added.
    auto lambda = Delegate<void(int)>([](int) {});
    const struct {
        Delegate<void(int)> x, y;
        bool equal;
    } cases[] = {
        {VELMO_FN(&a, &Hero::OnHit), VELMO_FN(&a, &Hero::OnHit), true},
        {VELMO_FN(&a, &Hero::OnHit), VELMO_FN(&b, &Hero::OnHit), false},
        {VELMO_FN(&a, &Hero::OnHit), VELMO_FN(&a, &Hero::OnMiss), false},
        {Delegate<void(int)>(&FreeHandler), Delegate<void(int)>(&FreeHandler), true},
        {Delegate<void(int)>(&FreeHandler), Delegate<void(int)>(&OtherFree), false},
        {lambda, lambda, true},
        {Delegate<void(int)>([](int) {}), Delegate<void(int)>([](int) {}), false},
        {Delegate<void(int)>(), Delegate<void(int)>(nullptr), true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].x == cases[i].y, cases[i].equal) << i;
}

TEST(Delegate, ReceiversRawSharedAndWeak) {
    auto hero = std::make_shared<Hero>();
    auto strong = VELMO_FN(hero, &Hero::OnHit);
    auto weak = VELMO_FN(std::weak_ptr<Hero>(hero), &Hero::OnHit);
    auto raw = VELMO_FN(hero.get(), &Hero::OnHit);
    // Equality looks at the receiver object, not at how it is held, so a handler added through a
    // weak pointer equals one made from a raw pointer.
    EXPECT_TRUE(strong == raw);
    EXPECT_TRUE(weak == raw);
    EXPECT_TRUE(weak.IsWeak());
    weak(2);
    EXPECT_EQ(hero->hits, 2);
    EXPECT_EQ(weak.TargetText(), "Hero#1");
    EXPECT_EQ(weak.MethodText(), "Hero::OnHit");

    std::weak_ptr<Hero> watch = hero;
    hero.reset();
    EXPECT_FALSE(watch.expired());  // the strong delegate keeps it alive
    // Clearing the strong delegate releases the last owner. The weak one did not keep the object
    // alive and now reports it as gone.
    strong = {};
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(weak.IsAlive());
    weak(5);  // a gone receiver: nothing happens
    EXPECT_EQ(weak.TargetText(), "");
}

TEST(Event, SnapshotDuplicatesAndLastEqualRemoval) {
    std::vector<int> order;
    Event<int> ev;
    Delegate<void(int)> one([&](int) { order.push_back(1); });
    Delegate<void(int)> two([&](int) { order.push_back(2); });
    ev += one;
    ev += two;
    ev += one;
    ev -= one;  // removes the last "one"
    // The list was one, two, one. Removing the last match leaves one, two; removing the first
    // would have called 2 before 1.
    ev(0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    order.clear();
    // The lambda changes ev while ev is being raised. The first raise still calls adder and one,
    // giving 3, 1, but leaves adder and two in the list. The second raise gives 3, 2, and the
    // further two it adds has to wait for the next raise.
    Delegate<void(int)> adder([&](int) {
        order.push_back(3);
        ev += two;  // added during a raise: not part of this raise
        ev -= one;  // removed during a raise: still called in this raise
    });
    Event<int> ev2;
    // Assigning an empty event drops the subscribers left from the first half of the test.
    ev = ev2;
    ev += adder;
    ev += one;
    ev(0);
    EXPECT_EQ(order, (std::vector<int>{3, 1}));
    order.clear();
    ev(0);
    EXPECT_EQ(order, (std::vector<int>{3, 2}));
}

TEST(Event, ThrowingSubscriberEndsTheRaise) {
    int after = 0;
    Event<> ev;
    ev += Delegate<void()>([] { throw std::runtime_error("x"); });
    ev += Delegate<void()>([&] { ++after; });
    // The exception reaches whoever raised the event, and subscribers further down the list are
    // not called.
    EXPECT_THROW(ev(), std::runtime_error);
    EXPECT_EQ(after, 0);
}

}  // namespace
