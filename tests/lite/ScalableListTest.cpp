#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

namespace {

// An object equal to every other of its key; its hash code agrees, or (when
// `collide` is set) is one value for all, so every lookup walks a probe run.
struct Keyed : Tech::Velmo::Sys::Object {
    Keyed(int k, int t, bool c = false) : key(k), tag(t), collide(c) {}
    bool Equals(const Object& other) const override {
        const auto* k = dynamic_cast<const Keyed*>(&other);
        return k && k->key == key;
    }
    std::int32_t GetHashCode() const override { return collide ? 7 : key; }
    int key;
    int tag;  // tells equal objects apart
    bool collide;
};
using KeyedPtr = std::shared_ptr<Keyed>;
using KeyedList = ScalableList<KeyedPtr>;

std::vector<int> Tags(const KeyedList& list) {
    std::vector<int> out;
    auto e = list.GetEnumerator();
    while (e.MoveNext()) out.push_back(e.Current()->tag);
    return out;
}

// Lists short enough to be scanned and long enough to be indexed.
constexpr int kSizes[] = {3, 20};

TEST(ScalableListEquality, EqualButDistinctItemsAreOneItem) {
    for (const bool collide : {false, true}) {
        for (const int n : kSizes) {
            SCOPED_TRACE(testing::Message() << n << " items, colliding hashes " << collide);
            KeyedList list;
            std::vector<KeyedPtr> originals;
            for (int i = 0; i < n; ++i) {
                originals.push_back(std::make_shared<Keyed>(i, i, collide));
                list.Add(originals.back());
            }
            // A distinct object equal to item 1: not added, but found.
            auto twin = std::make_shared<Keyed>(1, 100 + 1, collide);
            list.Add(twin);
            EXPECT_EQ(list.Count(), n);
            EXPECT_TRUE(list.Has(twin));
            EXPECT_FALSE(list.Has(std::make_shared<Keyed>(n + 5, 0, collide)));
            // Removing through the twin removes the original.
            list.Remove(twin);
            EXPECT_EQ(list.Count(), n - 1);
            EXPECT_FALSE(list.Has(originals[1]));
            std::vector<int> expected;
            for (int i = 0; i < n; ++i)
                if (i != 1) expected.push_back(i);
            EXPECT_EQ(Tags(list), expected);
            // Now the twin goes in, at the end.
            list.Add(twin);
            expected.push_back(101);
            EXPECT_EQ(Tags(list), expected);
            EXPECT_TRUE(list.Has(originals[1]));
        }
    }
}

TEST(ScalableListEquality, RemovalThroughAnEqualItemDuringAWalk) {
    for (const int n : kSizes) {
        SCOPED_TRACE(testing::Message() << n << " items");
        KeyedList list;
        for (int i = 0; i < n; ++i) list.Add(std::make_shared<Keyed>(i, i));
        std::vector<int> seen;
        auto e = list.GetEnumerator();
        while (e.MoveNext()) {
            seen.push_back(e.Current()->tag);
            // At item 0, remove a copy of the last item and of the current one.
            if (e.Current()->tag == 0) {
                list.Remove(std::make_shared<Keyed>(n - 1, -1));
                list.Remove(std::make_shared<Keyed>(0, -1));
            }
        }
        std::vector<int> expected;
        for (int i = 0; i < n - 1; ++i) expected.push_back(i);
        EXPECT_EQ(seen, expected);
        expected.erase(expected.begin());
        EXPECT_EQ(Tags(list), expected);
    }
}

// Pointers to plain values compare what they point at; with a std::hash the
// list may index them, without one it scans.
TEST(ScalableListEquality, PointersToValuesCompareThePointee) {
    struct Point {
        int x, y;
        bool operator==(const Point&) const = default;
    };
    std::vector<int> ints(30);
    std::vector<Point> points(30);
    for (int i = 0; i < 30; ++i) {
        ints[static_cast<std::size_t>(i)] = i;
        points[static_cast<std::size_t>(i)] = {i, -i};
    }
    ScalableList<int*> il;
    ScalableList<Point*> pl;
    for (int i = 0; i < 30; ++i) {
        il.Add(&ints[static_cast<std::size_t>(i)]);
        pl.Add(&points[static_cast<std::size_t>(i)]);
    }
    int seven = 7;
    Point p7{7, -7};
    il.Add(&seven);
    pl.Add(&p7);
    EXPECT_EQ(il.Count(), 30);
    EXPECT_EQ(pl.Count(), 30);
    EXPECT_TRUE(il.Has(&seven));
    EXPECT_TRUE(pl.Has(&p7));
    il.Remove(&seven);
    pl.Remove(&p7);
    EXPECT_FALSE(il.Has(&ints[7]));
    EXPECT_FALSE(pl.Has(&points[7]));
    EXPECT_EQ(il.Count(), 29);
    EXPECT_EQ(pl.Count(), 29);
}

// Random adds, removes and lookups against a plain vector with the same
// rules, through growth, compaction and Clear, with well-spread and with
// colliding hashes: the index must never lose or invent an item.
TEST(ScalableListEquality, AgreesWithAPlainModelUnderChurn) {
    for (const bool collide : {false, true}) {
        SCOPED_TRACE(testing::Message() << "colliding hashes " << collide);
        KeyedList list;
        std::vector<KeyedPtr> model;
        std::uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        auto inModel = [&](int key) {
            return std::find_if(model.begin(), model.end(), [key](const KeyedPtr& p) { return p->key == key; });
        };
        for (int step = 0; step < 6000; ++step) {
            const int key = static_cast<int>(next() % 120);
            const auto op = next() % 100;
            auto probe = std::make_shared<Keyed>(key, step, collide);
            if (op < 50) {
                list.Add(probe);
                if (inModel(key) == model.end()) model.push_back(probe);
            } else if (op < 95) {
                list.Remove(probe);
                if (auto it = inModel(key); it != model.end()) model.erase(it);
            } else if (op < 99) {
                ASSERT_EQ(list.Has(probe), inModel(key) != model.end()) << "step " << step;
            } else {
                list.Clear();
                model.clear();
            }
            ASSERT_EQ(list.Count(), static_cast<int>(model.size())) << "step " << step;
        }
        std::vector<int> want;
        for (const auto& p : model) want.push_back(p->tag);
        EXPECT_EQ(Tags(list), want);
        for (int key = 0; key < 120; ++key)
            EXPECT_EQ(list.Has(std::make_shared<Keyed>(key, 0, collide)), inModel(key) != model.end());
    }
}

}  // namespace
