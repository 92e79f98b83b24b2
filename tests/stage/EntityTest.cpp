/*
 * Tests entities, the static registry that owns them, and the components attached to them, then
 * frame-driven components and the vector getters for message data. Small fake components write
 * their init and destroy calls to a shared event list, so the tests can check order and number of
 * calls. Creating an entity enters it in the registry and the tag index; destroying it runs its
 * components' OnDestroy and takes it out of both. Errors thrown by components are expected as log
 * records, not as exceptions reaching the caller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/stage/EngineFixture.h"
#include "velmo_stage/Entity/Com/AEntityCom.h"
#include "velmo_stage/Entity/Com/AOnFrameCom.h"
#include "velmo_stage/Entity/GameEntities.h"
#include "velmo_stage/Entity/GameEntity.h"
#include "velmo_stage/Frames/FrameBus.h"
#include "velmo_stage/VelmoLiteExtension.h"

using namespace Tech::Velmo;
using Stage::Entity::GameEntities;
using Stage::Entity::GameEntity;
using Stage::Entity::IGameCom;
using Stage::Entity::Com::AEntityCom;
using Stage::Entity::Com::AOnFrameCom;
using velmo::test::LogCapture;

namespace {

// Shared by all the fake components, so tests clear it just before the step whose calls they want
// to see.
std::vector<std::string> g_events;

// Not a component type itself; it lets the tests look a component up by an interface it happens to
// implement.
struct IHealth {
    virtual ~IHealth() = default;
    virtual int Health() const = 0;
};

struct ComA : AEntityCom {
    void OnInit(GameEntity* e) override {
        // The base call comes first because it links the component to its entity, which Entity()
        // returns later.
        AEntityCom::OnInit(e);
        g_events.push_back("init A " + e->ID());
    }
    void OnDestroy() override { g_events.push_back("destroy A"); }
};
// Records its destruction but not its init, so "init" entries in the event list come from ComA
// alone.
struct ComB : AEntityCom, IHealth {
    void OnDestroy() override { g_events.push_back("destroy B"); }
    int Health() const override { return 7; }
};
// Adds nothing of its own; it exists to show that lookups for ComB also accept a derived class.
struct ComBChild : ComB {};
// Fails at both ends of its life. The init error is logged under the full type name, the destroy
// error under the text from ToString, which is why that is overridden.
struct ThrowingInit : AEntityCom {
    void OnInit(GameEntity* e) override {
        AEntityCom::OnInit(e);
        throw std::runtime_error("init broke");
    }
    void OnDestroy() override { throw std::runtime_error("destroy broke"); }
    std::string ToString() const override { return "ThrowingInit!"; }
};
struct ThrowingCtor : AEntityCom {
    ThrowingCtor() { throw std::runtime_error("ctor broke"); }
    void OnDestroy() override {}
};
// Registered and creatable, but not a component, so attaching it by type object must fail.
struct NotACom : Sys::Object {};

}  // namespace

// Registration with the base classes is what the lookups by type object and by name work from.
// ThrowingInit is left out because the tests create it through the type parameter alone.
VELMO_REGISTER_TYPE(ComA, Tech::Velmo::Stage::Entity::Com::AEntityCom)
VELMO_REGISTER_TYPE(ComB, Tech::Velmo::Stage::Entity::Com::AEntityCom, IHealth)
VELMO_REGISTER_TYPE(ComBChild, ComB)
VELMO_REGISTER_TYPE(ThrowingCtor, Tech::Velmo::Stage::Entity::Com::AEntityCom)
VELMO_REGISTER_TYPE(NotACom)

namespace {

// The registry is static, so entities are destroyed both before and after each test. No engine is
// started: entities and messages work without one.
class EntityTest : public testing::Test {
protected:
    void SetUp() override {
        // Goes before the clear below, since destroying leftovers may itself add events.
        GameEntities::DestroyAll();
        g_events.clear();
    }
    void TearDown() override { GameEntities::DestroyAll(); }
    LogCapture log;
};

TEST_F(EntityTest, IdentifiersAndRegistry) {
    auto a = GameEntity::New();
    auto b = GameEntity::New();
    // The number in default identifiers runs on across tests, so the starting value is read from
    // the first entity instead of being assumed.
    const auto n = std::stoul(a->ID().substr(std::string("GameEntity_").size()));
    EXPECT_EQ(a->ID().rfind("GameEntity_", 0), 0u);
    EXPECT_EQ(b->ID(), "GameEntity_" + std::to_string(n + 1));
    a->Destroy();
    EXPECT_EQ(GameEntity::New()->ID(), "GameEntity_" + std::to_string(n + 2));  // never reused

    auto hero = GameEntity::New("hero");
    EXPECT_EQ(GameEntities::Get("hero"), hero);
    EXPECT_EQ(GameEntities::GetOrNew("hero"), hero);
    auto made = GameEntities::GetOrNew("made");
    EXPECT_EQ(GameEntities::Get("made"), made);
    EXPECT_EQ(GameEntities::Get("nobody"), nullptr);
    EXPECT_EQ(GameEntities::Count(), 4u);  // b, the third default one, hero, made

    // The registry owns its entities until they are destroyed.
    std::weak_ptr<GameEntity> watch = made;
    made.reset();
    EXPECT_FALSE(watch.expired());
    // The pointer returned by Get is a temporary that ends with this statement; with the
    // registry's reference dropped too, the entity is gone on the next line.
    GameEntities::Get("made")->Destroy();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(GameEntities::Get("made"), nullptr);
}

TEST_F(EntityTest, DuplicateIdentifierDestroysTheOlderEntity) {
    auto first = GameEntity::New("dup");
    first->NewCom<ComA>();
    first->AddTag("t");
    // Drops the init event, so that what follows shows just the effect of the replacement.
    g_events.clear();
    auto second = GameEntity::New("dup");
    EXPECT_EQ(log.Count("Repeated Entity : dup"), 1u);
    EXPECT_TRUE(first->IsDestroyed());
    EXPECT_EQ(g_events, (std::vector<std::string>{"destroy A"}));
    EXPECT_EQ(GameEntities::Get("dup"), second);
    // The older entity carried the tag and the newer one has none, so the index must have lost the
    // entry.
    EXPECT_TRUE(GameEntities::FindWithTag("t")->empty());
    // The older one's later Destroy leaves the newer entry alone.
    first->Destroy();
    EXPECT_EQ(GameEntities::Get("dup"), second);
}

TEST_F(EntityTest, ComponentsInOrder) {
    auto e = GameEntity::New("e");
    // The main component is the first one attached, so there is none yet.
    EXPECT_EQ(e->MainCom(), nullptr);
    auto a = e->NewCom<ComA>();
    auto b = e->AddCom(std::make_shared<ComB>());
    auto child = e->NewCom<ComBChild>();
    EXPECT_EQ(e->MainCom(), a);
    EXPECT_EQ(e->GetCom<ComB>(), b);  // first of the class or a derived one
    EXPECT_EQ(e->GetCom<ComBChild>(), child);
    // The lookup returns an IHealth pointer, so it is cast back for the comparison. Both ComB and
    // its child implement the interface; the earlier one wins.
    EXPECT_EQ(std::dynamic_pointer_cast<ComB>(e->GetCom<IHealth>()), b);  // by interface
    EXPECT_EQ(e->GetCom<AEntityCom>(), a);
    EXPECT_EQ(e->GetCom<ThrowingInit>(), nullptr);
    EXPECT_TRUE(e->HasCom<IHealth>());
    EXPECT_EQ(e->GetOrNewCom<ComA>(), a);
    EXPECT_EQ(a->Entity(), e);
    EXPECT_EQ(e->GetComsEnumerator().size(), 3u);
    // Components are listed in the order they were attached.
    EXPECT_EQ(e->ToString(), "Tech.Velmo.Stage.Entity.GameEntity(e,ComA,ComB,ComBChild)");
    EXPECT_EQ(e->AddCom(nullptr), nullptr);

    // The same instance attached twice is initialised twice.
    g_events.clear();
    e->AddCom(a);
    EXPECT_EQ(g_events, (std::vector<std::string>{"init A e"}));
    // Attaching does not filter duplicates: three distinct components now fill four places.
    EXPECT_EQ(e->GetComsEnumerator().size(), 4u);
}

TEST_F(EntityTest, ComponentsByTypeObject) {
    using Sys::TypeRegistry;
    auto e = GameEntity::New("typed");
    // A null type gives null quietly; the check at the end of this test expects no log record at
    // all.
    EXPECT_EQ(e->NewCom(static_cast<const Sys::Type*>(nullptr)), nullptr);
    auto b = e->NewCom(TypeRegistry::Of<ComB>());
    ASSERT_NE(std::dynamic_pointer_cast<ComB>(b), nullptr);
    auto child = e->NewCom("ComBChild");
    ASSERT_NE(std::dynamic_pointer_cast<ComBChild>(child), nullptr);
    EXPECT_EQ(e->GetCom(TypeRegistry::Of<ComB>()), b);
    EXPECT_EQ(e->GetCom(TypeRegistry::Of<ComBChild>()), child);
    EXPECT_EQ(e->GetCom(TypeRegistry::Of<AEntityCom>()), b);
    EXPECT_EQ(e->GetCom(TypeRegistry::Of<IHealth>()), nullptr);  // interfaces are seen by GetCom<T>
    EXPECT_FALSE(e->HasCom(TypeRegistry::Of<ComA>()));
    // The first call creates the component and the second finds it, so the total rises from two to
    // three.
    auto a = e->GetOrNewCom(TypeRegistry::Of<ComA>());
    EXPECT_EQ(e->GetOrNewCom(TypeRegistry::Of<ComA>()), a);
    EXPECT_EQ(e->GetComsEnumerator().size(), 3u);
    EXPECT_TRUE(log.records.empty());
}

TEST_F(EntityTest, ComponentFailuresAreLogged) {
    using Sys::TypeRegistry;
    // One entity serves all the cases, so a failed creation that still attached something would
    // show in the check after the loop.
    auto e = GameEntity::New("bad");
    struct Case {
        const char* name;
        std::function<std::shared_ptr<IGameCom>()> make;
        std::string message;
    };
    // Each way of failing must give the same result: a null component and one record naming the
    // entity and the type. An unknown name has no type, so the message repeats the requested
    // string.
    const std::vector<Case> cases = {
        {"constructor by type parameter", [&] { return e->NewCom<ThrowingCtor>(); },
         "Create component error, id=bad, comType=" + Sys::TypeNames::FullNameOf<ThrowingCtor>()},
        {"constructor by type object", [&] { return e->NewCom(TypeRegistry::Of<ThrowingCtor>()); },
         "Create component error, id=bad, comType=" + Sys::TypeNames::FullNameOf<ThrowingCtor>()},
        {"not a component", [&] { return e->NewCom(TypeRegistry::Of<NotACom>()); },
         "Create component error, id=bad, comType=" + Sys::TypeNames::FullNameOf<NotACom>()},
        {"abstract base", [&] { return e->NewCom(TypeRegistry::Of<AEntityCom>()); },
         "Create component error, id=bad, comType=Tech.Velmo.Stage.Entity.Com.AEntityCom"},
        {"unknown name", [&] { return e->NewCom("NoSuchCom"); },
         "Create component error, id=bad, comType=NoSuchCom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that record 0 belongs to the case being checked.
        log.records.clear();
        EXPECT_EQ(c.make(), nullptr);
        ASSERT_EQ(log.records.size(), 1u);
        EXPECT_EQ(log.records[0].msg, c.message);
        EXPECT_TRUE(log.records[0].ex);
    }
    EXPECT_TRUE(e->GetComsEnumerator().empty());

    // OnInit failing: logged, the component stays attached.
    log.records.clear();
    // Unlike a failing constructor, a failing OnInit leaves a usable object, so it is returned and
    // can be found.
    auto t = e->NewCom<ThrowingInit>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(e->GetCom<ThrowingInit>(), t);
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].msg, "Call OnInit() error, id=bad, comType=" +
                                      Sys::TypeNames::FullNameOf<ThrowingInit>() + ", error=init broke");
}

TEST_F(EntityTest, DestroyRunsOnceInOrder) {
    auto e = GameEntity::New("d", std::vector<std::string>{"x", "y"});
    e->NewCom<ComA>();
    // Placed between the two others to prove that its failing OnDestroy does not keep ComB from
    // being destroyed.
    e->NewCom<ThrowingInit>();
    e->NewCom<ComB>();
    int heard = 0;
    e->AddListener("ping", Msg::MsgListener([&](Msg::MsgData*) { ++heard; }));
    // ThrowingInit has already logged its init error, which would otherwise be record 0 below.
    log.records.clear();
    g_events.clear();

    e->Destroy();
    // The second call does nothing: each event appears once and the destroy error is logged once.
    e->Destroy();
    EXPECT_EQ(g_events, (std::vector<std::string>{"destroy A", "destroy B"}));
    ASSERT_EQ(log.Count("error"), 1u);
    EXPECT_EQ(log.records[0].msg, "Destroy ThrowingInit! in d error : destroy broke");
    EXPECT_TRUE(e->IsDestroyed());
    EXPECT_EQ(GameEntities::Get("d"), nullptr);
    // Destroying also removes the listeners, so the message sent next reaches nobody.
    EXPECT_EQ(e->ListenerCount("ping"), 0);
    e->SendMsg("ping");
    EXPECT_EQ(heard, 0);

    // Afterwards nothing attaches, nothing is found, tags are still reported.
    EXPECT_EQ(e->NewCom<ComA>(), nullptr);
    EXPECT_EQ(e->AddCom(std::make_shared<ComA>()), nullptr);
    EXPECT_EQ(e->NewCom(Sys::TypeRegistry::Of<ComA>()), nullptr);
    EXPECT_EQ(e->GetCom<ComA>(), nullptr);
    EXPECT_EQ(e->MainCom(), nullptr);
    // A tag added after destruction is ignored. The entity still reports the tags it had, but the
    // index no longer leads to it.
    e->AddTag("z");
    EXPECT_EQ(e->Tags(), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(e->HasTag("x"));
    EXPECT_TRUE(GameEntities::FindWithTag("x")->empty());
    EXPECT_TRUE(GameEntities::FindWithTag("z")->empty());
}

TEST_F(EntityTest, DestroyedByItsOwnListenerDuringADelivery) {
    std::weak_ptr<GameEntity> watch;
    std::vector<std::string> calls;
    {
        auto e = GameEntity::New("self");
        watch = e;
        // The listener captures a raw pointer because a shared one, stored inside the entity's own
        // listener, would keep the entity alive and the last check would fail.
        GameEntity* raw = e.get();
        e->AddListener("hit", Msg::MsgListener([&calls, raw](Msg::MsgData*) {
                           calls.push_back("first");
                           raw->Destroy();
                           calls.push_back(raw->IsDestroyed() ? "destroyed" : "alive");
                       }));
        e->AddListener("hit", Msg::MsgListener([&calls](Msg::MsgData*) { calls.push_back("second"); }));
    }
    // Only the registry owns it; the delivery below ends its last reference.
    ASSERT_FALSE(watch.expired());
    // The temporary from lock() lasts until the end of this statement, so the entity stays valid
    // while SendMsg returns, although Destroy has taken it out of the registry.
    watch.lock().get()->SendMsg("hit");
    // The second listener is missing: destruction during a delivery stops the remaining calls.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "destroyed"}));
    EXPECT_TRUE(watch.expired());
}

TEST_F(EntityTest, TagIndex) {
    // Empty and repeated tags are dropped, which leaves a single "enemy".
    auto a = GameEntity::New("a", std::vector<std::string>{"enemy", "", "enemy"});
    auto b = GameEntity::New("b");
    b->AddTag("enemy");
    b->AddTag("boss");
    b->AddTag("");
    // Compares identifiers in sorted order, so the checks do not rely on the order in which the
    // index returns entities.
    auto sorted = [](std::vector<std::shared_ptr<GameEntity>> v) {
        std::vector<std::string> ids;
        for (auto& e : v) ids.push_back(e->ID());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(sorted(*GameEntities::FindWithTag("enemy")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a->Tags(), (std::vector<std::string>{"enemy"}));
    // An empty tag gives no list at all, while an unknown tag gives an empty list; callers can
    // tell the two apart.
    EXPECT_FALSE(GameEntities::FindWithTag("").has_value());
    EXPECT_TRUE(GameEntities::FindWithTag("none")->empty());
    EXPECT_FALSE(b->HasTag(""));

    b->RemoveTag("boss");
    EXPECT_FALSE(b->HasTag("boss"));
    EXPECT_TRUE(GameEntities::FindWithTag("boss")->empty());
    a->Destroy();
    EXPECT_EQ(sorted(*GameEntities::FindWithTag("enemy")), (std::vector<std::string>{"b"}));
    b->Destroy();
    EXPECT_TRUE(GameEntities::FindWithTag("enemy")->empty());
}

TEST_F(EntityTest, FindWithMainComAndDestroyAll) {
    auto a = GameEntity::New("m1");
    a->NewCom<ComBChild>();
    auto b = GameEntity::New("m2");
    b->NewCom<ComA>();
    b->NewCom<ComB>();
    auto c = GameEntity::New("m3");
    c->NewCom<ComB>();
    // Only the first component counts. m1 matches through the derived class, m3 directly, and m2
    // does not because its ComB comes after ComA.
    auto found = GameEntities::FindWithMainCom<ComB>();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], a);
    EXPECT_EQ(found[1], c);
    GameEntities::DestroyAll();
    EXPECT_EQ(GameEntities::Count(), 0u);
    // The local pointers keep the objects alive after the registry has let go, so their state can
    // still be read.
    EXPECT_TRUE(a->IsDestroyed() && b->IsDestroyed() && c->IsDestroyed());
}

// Returns 0 on the first tick to be called again on the next frame, and -1 from the second on to
// leave the bus. The count is not reset on activation.
struct Ticker : AOnFrameCom {
    float OnFrame() override {
        ++ticks;
        return ticks >= 2 ? -1.f : 0.f;
    }
    // Leaves the bus with the entity; a component still active after destruction would go on
    // ticking.
    void OnDestroy() override { Active(false); }
    int ticks = 0;
};

// Frame-driven components need a running engine, so it is started first, and the entities are
// destroyed before the harness shuts it down.
class OnFrameComTest : public velmo::test::EngineTest {
protected:
    void SetUp() override {
        StartEngine();
        GameEntities::DestroyAll();
    }
    void TearDown() override { GameEntities::DestroyAll(); }
};

TEST_F(OnFrameComTest, ActiveRidesTheFrameBus) {
    auto e = GameEntity::New("ticking");
    auto t = e->NewCom<Ticker>();
    // Attaching is not enough to tick; the component has to be activated.
    EXPECT_FALSE(t->Active());
    t->Active(true);
    EXPECT_TRUE(t->Active());
    Step();
    Step();
    EXPECT_EQ(t->ticks, 2);
    Step();  // the -1 result took it off the bus
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(t->ticks, 2);

    // Back on the bus, but the entity is destroyed before any frame runs, so the count must stay
    // at 2 over the next three steps.
    t->Active(true);
    e->Destroy();  // its OnDestroy deactivates it
    Step(1.0 / 30, 3);
    EXPECT_EQ(t->ticks, 2);
    // This was the last reference to the entity, as Destroy took it out of the registry, while the
    // test's own pointer keeps the component alive.
    e.reset();
    EXPECT_EQ(t->Entity(), nullptr);  // weak: the component never reaches a dead entity
}

TEST(VelmoLiteExtension, VectorGetters) {
    using Host::Vector2;
    using Host::Vector2Int;
    using Host::Vector3;
    using Host::Vector3Int;
    using Stage::VelmoLiteExtension;
    LogCapture log;
    Msg::MsgData msg("Click@InputEventBus", "scenePos", Vector2(1, 2), "gamePos", Vector3(1, 2, 3), "cell",
                     Vector2Int(4, 5), "cube", Vector3Int(6, 7, 8), "none", nullptr);
    EXPECT_EQ(VelmoLiteExtension::GetVector2(msg, "scenePos"), Vector2(1, 2));
    EXPECT_EQ(VelmoLiteExtension::GetVector3(msg, "gamePos"), Vector3(1, 2, 3));
    EXPECT_EQ(VelmoLiteExtension::GetVector2Int(msg, "cell"), Vector2Int(4, 5));
    EXPECT_EQ(VelmoLiteExtension::GetVector3Int(msg, "cube"), Vector3Int(6, 7, 8));
    // A property that is present but null reads as the zero vector without a log record, whereas a
    // missing one is logged in the cases below.
    EXPECT_EQ(VelmoLiteExtension::GetVector2(msg, "none"), Vector2());
    EXPECT_TRUE(log.records.empty());

    struct Case {
        std::function<bool()> zero;
        std::string message;
    };
    // The stored type has to match exactly: a Vector3 is not cut down to a Vector2, nor a Vector2
    // rounded to integers. Texts are compared whole, so they must follow the logged wording letter
    // for letter.
    const std::vector<Case> cases = {
        {[&] { return VelmoLiteExtension::GetVector2(msg, "gamePos") == Vector2(); },
         "Property \"gamePos\" in Click@InputEventBus messgae not a Vector2, real type : Vector3"},
        {[&] { return VelmoLiteExtension::GetVector3(msg, "scenePos") == Vector3(); },
         "Property \"scenePos\" in Click@InputEventBus messgae not a Vector3, real type : Vector2"},
        {[&] { return VelmoLiteExtension::GetVector2Int(msg, "scenePos") == Vector2Int(); },
         "Property \"scenePos\" in Click@InputEventBus messgae not a Vector2Int, real type : Vector2"},
        {[&] { return VelmoLiteExtension::GetVector3Int(msg, "cell") == Vector3Int(); },
         "Property \"cell\" in Click@InputEventBus messgae not a Vector3Int, real type : Vector2Int"},
        {[&] { return VelmoLiteExtension::GetVector2(msg, "missing") == Vector2(); },
         "MsgData(Click@InputEventBus).missing not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        log.records.clear();
        // A mismatch returns the zero vector instead of throwing, and the single log record is the
        // only sign of it.
        EXPECT_TRUE(c.zero());
        ASSERT_EQ(log.records.size(), 1u);
        EXPECT_EQ(log.records[0].msg, c.message);
    }
}

}  // namespace
