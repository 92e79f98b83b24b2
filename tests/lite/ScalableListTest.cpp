#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "velmo_lite/Sys/ScalableList.h"

using Tech::Velmo::Sys::ScalableList;

namespace {

struct Item {
    explicit Item(int v, int* deaths = nullptr) : value(v), deaths_(deaths) {}
    ~Item() {
        if (deaths_) ++*deaths_;
    }
    int value;
    int* deaths_;
};
using ItemPtr = std::shared_ptr<Item>;
using List = ScalableList<ItemPtr>;

std::vector<ItemPtr> MakeItems(int n, int* deaths = nullptr) {
    std::vector<ItemPtr> out;
    for (int i = 0; i < n; ++i) out.push_back(std::make_shared<Item>(i, deaths));
    return out;
}

std::vector<int> Walk(const List& list) {
    std::vector<int> seen;
    auto e = list.GetEnumerator();
    while (e.MoveNext()) seen.push_back(e.Current()->value);
    return seen;
}

TEST(ScalableList, AddIgnoresAbsentAndDuplicateItems) {
    List list;
    auto items = MakeItems(2);
    list.Add(nullptr);
    list.Add(items[0]);
    list.Add(items[0]);
    list.Add(items[1]);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.BufferLength(), 2);
    EXPECT_TRUE(list.Has(items[0]));
    EXPECT_FALSE(list.Has(ItemPtr()));
    list.Remove(items[0]);
    EXPECT_FALSE(list.Has(items[0]));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(Walk(list), (std::vector<int>{1}));
}

// Changes made by the walking code: what the walk in progress sees, and what the next walk sees.
TEST(ScalableList, ChangesDuringAWalk) {
    struct Case {
        const char* name;
        int at;  // value being visited when the change is made
        void (*change)(List&, std::vector<ItemPtr>&);
        std::vector<int> thisWalk;
        std::vector<int> nextWalk;
    };
    const std::vector<Case> cases = {
        {"remove a later item",
         0,
         [](List& l, std::vector<ItemPtr>& it) { l.Remove(it[2]); },
         {0, 1, 3},
         {0, 1, 3}},
        {"remove the current item",
         1,
         [](List& l, std::vector<ItemPtr>& it) { l.Remove(it[1]); },
         {0, 1, 2, 3},
         {0, 2, 3}},
        {"remove an earlier item",
         2,
         [](List& l, std::vector<ItemPtr>& it) { l.Remove(it[0]); },
         {0, 1, 2, 3},
         {1, 2, 3}},
        {"add an item",
         0,
         [](List& l, std::vector<ItemPtr>& it) {
             it.push_back(std::make_shared<Item>(9));
             l.Add(it.back());
         },
         {0, 1, 2, 3},
         {0, 1, 2, 3, 9}},
        {"clear", 1, [](List& l, std::vector<ItemPtr>&) { l.Clear(); }, {0, 1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List list;
        auto items = MakeItems(4);
        for (auto& i : items) list.Add(i);
        std::vector<int> seen;
        auto e = list.GetEnumerator();
        while (e.MoveNext()) {
            seen.push_back(e.Current()->value);
            if (e.Current()->value == c.at) c.change(list, items);
        }
        EXPECT_EQ(seen, c.thisWalk);
        EXPECT_EQ(Walk(list), c.nextWalk);
    }
}

TEST(ScalableList, RemovedItemOutlivesTheWalkThatIsVisitingIt) {
    int deaths = 0;
    List list;
    {
        auto items = MakeItems(3, &deaths);
        for (auto& i : items) list.Add(i);
    }
    {
        auto e = list.GetEnumerator();
        ASSERT_TRUE(e.MoveNext());
        Item* current = e.Current();
        list.Remove(current);
        list.Clear();
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(current->value, 0);  // still alive while the walk is on it
        EXPECT_FALSE(e.MoveNext());
    }
    EXPECT_EQ(deaths, 3);
}

TEST(ScalableList, RemovalWithoutWalkReleasesAtOnce) {
    int deaths = 0;
    List list;
    list.Add(std::make_shared<Item>(1, &deaths));
    auto e = list.GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    Item* only = e.Current();
    e.Dispose();
    e.Dispose();
    list.Remove(only);
    EXPECT_EQ(deaths, 1);
}

TEST(ScalableList, CompactsOnlyLargeMostlyBlankBuffers) {
    struct Case {
        int slots;
        int live;  // live items before the final Remove
        int bufferAfter;
    };
    // 40 slots, 21 live, one more removed: 20 is not more than half, so compact.
    // 31 slots never compact; 40 slots with 22 live leave 21 > 20.
    const std::vector<Case> cases = {{40, 21, 20}, {31, 2, 31}, {40, 22, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slots << " slots, " << c.live << " live");
        List list;
        auto items = MakeItems(c.slots);
        for (auto& i : items) list.Add(i);
        // Distinct removals that stay above half, so nothing compacts yet.
        for (int i = 0; i < c.slots - c.live; ++i) {
            list.Remove(items[static_cast<std::size_t>(2 * i % c.slots)]);
        }
        ASSERT_EQ(list.Count(), c.live);
        std::vector<int> live = Walk(list);
        list.Remove(items[static_cast<std::size_t>(live.back())]);
        live.pop_back();
        EXPECT_EQ(list.BufferLength(), c.bufferAfter);
        EXPECT_EQ(Walk(list), live);
    }
}

TEST(ScalableList, CompactionDuringAWalkLeavesTheWalkOnTheOldBuffer) {
    List list;
    auto items = MakeItems(40);
    for (auto& i : items) list.Add(i);
    for (int i = 20; i < 39; ++i) list.Remove(items[static_cast<std::size_t>(i)]);
    ASSERT_EQ(list.BufferLength(), 40);  // 21 live
    std::vector<int> seen;
    auto e = list.GetEnumerator();
    while (e.MoveNext()) {
        seen.push_back(e.Current()->value);
        if (e.Current()->value == 0) {
            list.Remove(items[1]);  // compacts: 20 live in 40 slots
            EXPECT_EQ(list.BufferLength(), 20);
            list.Remove(items[2]);  // blanks the new buffer only
        }
    }
    // The old buffer still shows 2 (its slot was not blanked), but not 1.
    std::vector<int> expected{0};
    for (int i = 2; i < 20; ++i) expected.push_back(i);
    expected.push_back(39);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(list.Count(), 19);
}

TEST(ScalableList, WalkResetAndDump) {
    List list;
    auto items = MakeItems(5);
    for (auto& i : items) list.Add(i);
    list.Remove(items[1]);
    list.Remove(items[3]);
    EXPECT_EQ(list.Dump(), list.ToString() + "(Count=3,Buffer=5)");
    EXPECT_NE(list.ToString().find("ScalableList"), std::string::npos);

    auto e = list.GetEnumerator();
    while (e.MoveNext()) {
    }
    EXPECT_EQ(e.Current(), nullptr);
    e.Reset();
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current()->value, 0);
}

TEST(ScalableList, RawPointers) {
    int a = 1, b = 2;
    ScalableList<int*> list;
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    EXPECT_EQ(list.Count(), 2);
    list.Remove(&a);
    auto e = list.GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), &b);
    EXPECT_FALSE(e.MoveNext());
}

}  // namespace
