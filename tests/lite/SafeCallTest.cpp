/*
 * Checks how SafeCall contains exceptions and what it logs about them. Hero supplies methods that
 * throw or return, a LogCapture alive during the call collects the records, and the tests compare
 * whole message strings, so a change in argument formatting fails here.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Sys/SafeCall.h"

using namespace Tech::Velmo::Sys;
using velmo::test::LogCapture;

namespace {

struct Hero : Object {
    std::string ToString() const override { return "Hero#7"; }
    void A0() { throw std::runtime_error("e0"); }
    void A1(int) { throw std::runtime_error("e1"); }
    void A2(int, bool) { throw std::runtime_error("e2"); }
    void A3(int, bool, std::string) { throw std::runtime_error("e3"); }
    void A4(int, bool, std::string, double) { throw std::runtime_error("e4"); }
    // An int has no what(), so the logged text falls back to "unknown exception".
    void A5(int, bool, std::string, double, char) { throw 42; }
    int F0() { throw std::runtime_error("f0"); }
    int F2(int a, int b) { return a + b; }
    int F5(int, int, int, int, int) { throw std::runtime_error("f5"); }
};

TEST(SafeCall, ActionMessagesPerArity) {
    Hero h;
    struct Case {
        std::function<void()> call;
        const char* expected;
    };
    // The string after the method's own arguments is the description. The A2 case leaves it out,
    // which gives an empty desc=.
    const Case cases[] = {
        {[&] { SafeCall::ExectueAction(VELMO_FN(&h, &Hero::A0), "d0"); },
         "Execute Hero#7.Hero::A0() error, desc=d0, error=e0"},
        {[&] { SafeCall::ExectueAction(VELMO_FN(&h, &Hero::A1), 1, "d1"); },
         "Execute Hero#7.Hero::A1(1) error, desc=d1, error=e1"},
        {[&] { SafeCall::ExectueAction(VELMO_FN(&h, &Hero::A2), 1, true); },
         "Execute Hero#7.Hero::A2(1,True) error, desc=, error=e2"},
        {[&] { SafeCall::ExectueAction(VELMO_FN(&h, &Hero::A3), 1, false, "s", "d3"); },
         "Execute Hero#7.Hero::A3(1,False,s) error, desc=d3, error=e3"},
        {[&] { SafeCall::ExectueAction(VELMO_FN(&h, &Hero::A4), 1, true, "s", 0.5, "d4"); },
         "Execute Hero#7.Hero::A4(1,True,s,0.5) error, desc=d4, error=e4"},
        {[&] { SafeCall::ExectueAction(VELMO_FN(&h, &Hero::A5), 1, true, "s", 0.5, 'c', "d5"); },
         "Execute Hero#7.Hero::A5(1,True,s,0.5,c) error, desc=d5, error=unknown exception"},
    };
    for (const auto& c : cases) {
        // A fresh capture per case keeps earlier records out, so index 0 belongs to this call.
        LogCapture cap;
        c.call();
        ASSERT_EQ(cap.records.size(), 1u) << c.expected;
        EXPECT_EQ(cap.records[0].msg, c.expected);
        EXPECT_EQ(cap.records[0].type, Tech::Velmo::Logger::VelmoLogType::Error);
        EXPECT_TRUE(cap.records[0].ex);
    }
}

TEST(SafeCall, FunctionsReturnTheirResultOrTheDefault) {
    Hero h;
    LogCapture cap;
    // F0 takes no arguments, so 7 is the default result and "x" the description.
    EXPECT_EQ(SafeCall::ExectueFunc(VELMO_FN(&h, &Hero::F0), 7, "x"), 7);
    ASSERT_EQ(cap.records.size(), 1u);
    EXPECT_EQ(cap.records[0].msg, "Execute Hero#7.Hero::F0() error, desc=x, error=f0");
    // 2 and 3 go to F2 and -1 is the default; getting 5 shows the real result wins.
    EXPECT_EQ(SafeCall::ExectueFunc(VELMO_FN(&h, &Hero::F2), 2, 3, -1), 5);
    EXPECT_EQ(SafeCall::ExectueFunc(VELMO_FN(&h, &Hero::F5), 1, 2, 3, 4, 5, -5, "five"), -5);
    // Three calls but two records: the successful F2 logged nothing.
    EXPECT_EQ(cap.records.size(), 2u);
    EXPECT_EQ(cap.records[1].msg, "Execute Hero#7.Hero::F5(1,2,3,4,5) error, desc=five, error=f5");
}

int freeThrow(int) {
    throw std::runtime_error("free");
}

TEST(SafeCall, FreeFunctionsLambdasAndAbsentCallables) {
    LogCapture cap;
    // A free function has no target object, so nothing stands before the dot in the message.
    Delegate<int(int)> free(&freeThrow, "freeThrow");
    EXPECT_EQ(SafeCall::ExectueFunc(free, 4, 9), 9);
    EXPECT_EQ(cap.records.back().msg, "Execute .freeThrow(4) error, desc=, error=free");

    int seen = 0;
    SafeCall::ExectueAction<int>([&](int v) { seen = v; }, 3);
    EXPECT_EQ(seen, 3);

    // Drops the freeThrow record, so the final check covers the empty delegates alone.
    cap.records.clear();
    // An empty delegate is skipped silently, and the function form returns its default, 11.
    SafeCall::ExectueAction(Delegate<void(int)>{}, 1, "none");
    EXPECT_EQ(SafeCall::ExectueFunc(Delegate<int()>{}, 11), 11);
    EXPECT_TRUE(cap.records.empty());
}

}  // namespace
