/*
 * Checks how an entity and its scene node share one lifetime, and how component classes are
 * identified. The tests attach components to a GameEntity, then act on the entity or on the node
 * and look at the effect on the other. Nodes are destroyed at the end of a frame, so checks that a
 * node is gone come after Step(). SceneNodeProxy, once Init has tied it to an entity, turns events
 * of the node into messages on that entity. The id test also relies on the type registrations that
 * follow the tests, because they describe the base classes of the local components.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/stage/EngineFixture.h"
#include "velmo_stage/Entity/Com/AEntityCom.h"
#include "velmo_stage/Entity/Com/AOnFrameCom.h"
#include "velmo_stage/Entity/Com/EffectPlayerCom.h"
#include "velmo_stage/Entity/Com/HeightCom.h"
#include "velmo_stage/Entity/Com/SceneNodeCom.h"
#include "velmo_stage/Entity/Com/SceneNodeProxy.h"
#include "velmo_stage/Entity/GameEntities.h"
#include "velmo_stage/Entity/GameEntity.h"
#include "velmo_stage/Utils/ComUtils.h"

using namespace Tech::Velmo;
using Host::SceneNode;
using Host::Vector3;
using Stage::Entity::GameEntities;
using Stage::Entity::GameEntity;
using Stage::Entity::Com::AEntityCom;
using Stage::Entity::Com::HeightCom;
using Stage::Entity::Com::SceneNodeCom;
using Stage::Entity::Com::SceneNodeProxy;
using Stage::Utils::ComUtils;

namespace {

// Counts its OnDestroy calls.
struct CountingCom : AEntityCom {
    // Must end at exactly 1, also when both the node and the entity are going away or Destroy is
    // called twice.
    int destroyed = 0;
    void OnDestroy() override { ++destroyed; }
};
// ShieldCom and FireShieldCom both end in Com, so an id walk that starts at FireShieldCom passes
// through ShieldCom up to AEntityCom.
struct ShieldCom : AEntityCom {
    void OnDestroy() override {}
};
struct FireShieldCom : ShieldCom {};
// The name does not end in Com, which stops the id walk here although AEntityCom lies above it.
struct ShieldBase : AEntityCom {
    void OnDestroy() override {}
};
struct IceShieldCom : ShieldBase {};

class SceneNodeComTest : public velmo::test::EngineTest {
protected:
    // The entity registry is static and outlives a test. Several tests use the name hero, so
    // entities left behind would still be there for the next one.
    void TearDown() override { GameEntities::DestroyAll(); }

    // Records the proxy's messages on an entity.
    void listen(const std::shared_ptr<GameEntity>& e) {
        // The listeners capture the fixture, so the entities must not send messages after it is
        // gone; TearDown destroys them while heard still exists.
        for (const char* name : {SceneNodeProxy::Event_OnStart, SceneNodeProxy::Event_OnEnable,
                                 SceneNodeProxy::Event_OnDisable, SceneNodeProxy::Event_OnDestroy})
            e->AddListener(name, Msg::MsgListener([this, name](Msg::MsgData*) { heard.push_back(name); }));
    }
    // Filled by all entities passed to listen, in the order the messages arrive; it has to be
    // cleared between phases that are compared separately.
    std::vector<std::string> heard;
};

TEST_F(SceneNodeComTest, NodeNamedAfterTheEntityAndDestroyedWithIt) {
    auto hero = GameEntity::New("hero");
    auto com = std::static_pointer_cast<SceneNodeCom>(hero->AddCom(std::make_shared<SceneNodeCom>()));
    auto node = com->GO();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Name(), "hero");
    auto parent = SceneNode::Create("World");
    // Moved and turned so that world and local coordinates differ. The text expected below still
    // shows the 1, 2, 3 that the node was given before it got this parent.
    parent->SetLocalPosition({10, 0, 0});
    parent->SetLocalEulerAngles({0, 90, 0});
    node->SetPosition({1, 2, 3});
    com->SetParent(parent.get());
    EXPECT_EQ(node->Parent(), parent.get());
    // The name is the path from the topmost node, joined with dots, and the coordinates are
    // printed with two decimals.
    EXPECT_EQ(com->ToString(), "SceneNodeCom(name=World.hero,pos=(1.00, 2.00, 3.00))");
    EXPECT_EQ(com->PosY(), 2);
    EXPECT_EQ(com->Transform(), node.get());
    EXPECT_EQ(com->RectTransform(), nullptr);
    auto placement = node->AddComponent<Host::RectTransform>();
    EXPECT_EQ(com->RectTransform(), placement);

    // The test keeps its own pointers to the component and the node, so both can be asked
    // afterwards. The component reports the end at once, the node only after the frame.
    hero->Destroy();
    EXPECT_EQ(com->ToString(), "<Destroyed>");
    Step();
    EXPECT_TRUE(node->IsDestroyed());
}

TEST_F(SceneNodeComTest, GivenNodeOrCloneOfATemplate) {
    auto own = SceneNode::Create("own");
    auto e1 = GameEntity::New("e1");
    // A node passed as a pointer is taken over as it is, not copied, and gets the entity's name.
    auto c1 = std::static_pointer_cast<SceneNodeCom>(e1->AddCom(std::make_shared<SceneNodeCom>(own)));
    EXPECT_EQ(c1->GO(), own);
    EXPECT_EQ(own->Name(), "e1");

    auto tpl = SceneNode::CreateTemplate("Orc");
    SceneNode::CreateTemplate("Body", tpl.get());
    auto e2 = GameEntity::New("e2");
    // A template passed by reference is cloned together with its children. The clone gets the
    // entity's name and the given position, and it is an ordinary node although its source is a
    // template.
    auto c2 = std::static_pointer_cast<SceneNodeCom>(
        e2->AddCom(std::make_shared<SceneNodeCom>(*tpl, Vector3{4, 0, -2})));
    ASSERT_NE(c2->GO(), nullptr);
    EXPECT_NE(c2->GO(), tpl);
    EXPECT_EQ(c2->GO()->Name(), "e2");
    EXPECT_EQ(c2->GO()->Position(), (Vector3{4, 0, -2}));
    EXPECT_TRUE(c2->HasChild("Body"));
    EXPECT_FALSE(c2->GO()->IsTemplate());
}

TEST_F(SceneNodeComTest, HeightComHoversAChildOfTheEntityNode) {
    auto e = GameEntity::New("bird");
    auto h = e->NewCom<HeightCom>();
    auto goCom = e->GetCom<SceneNodeCom>();
    ASSERT_NE(goCom, nullptr) << "HeightCom adds the SceneNodeCom it needs";
    EXPECT_EQ(h->GOCom(), goCom);
    ASSERT_NE(h->GO(), nullptr);
    EXPECT_EQ(h->GO()->Name(), "height_root");
    EXPECT_EQ(h->GO()->Parent(), goCom->GO().get());
    auto again = e->AddCom(std::make_shared<HeightCom>());
    EXPECT_EQ(std::static_pointer_cast<HeightCom>(again)->GO(), h->GO())
        << "a second HeightCom reuses the child";
    EXPECT_EQ(goCom->GO()->ChildCount(), 1u);

    // Height writes both y and z and keeps x: {3, 0, 0} with height 2 becomes {3, 2, 2}.
    h->GO()->SetLocalPosition({3, 0, 0});
    h->Height(2);
    EXPECT_EQ(h->GO()->LocalPosition(), (Vector3{3, 2, 2}));
    EXPECT_FLOAT_EQ(h->Height(), 2);

    // Never added to an entity, so it has no node: reading gives 0 and setting changes nothing.
    HeightCom loose;
    EXPECT_FLOAT_EQ(loose.Height(), 0);
    loose.Height(5);  // no node: nothing
}

TEST_F(SceneNodeComTest, ProxyReportsTheNodeLife) {
    struct Case {
        bool enabledAtInit;
        std::vector<std::string> expected;
    };
    // Init reports OnEnable before OnStart when the proxy is enabled. A disabled proxy still
    // reports OnStart, but no OnEnable.
    const std::vector<Case> cases = {
        {true, {SceneNodeProxy::Event_OnEnable, SceneNodeProxy::Event_OnStart}},
        {false, {SceneNodeProxy::Event_OnStart}},
    };
    for (const auto& c : cases) {
        heard.clear();
        auto e = GameEntity::New();
        listen(e);
        auto proxy = SceneNode::Create("n")->AddComponent<SceneNodeProxy>();
        // Set before Init, when there is no entity to receive a message; the state is taken into
        // account once Init runs.
        proxy->SetEnabled(c.enabledAtInit);
        EXPECT_TRUE(heard.empty()) << "no entity yet";
        proxy->Init(e);
        EXPECT_EQ(heard, c.expected);
        heard.clear();
        // Flipping the state after Init sends exactly one message, OnDisable or OnEnable depending
        // on where the case started.
        proxy->SetEnabled(!c.enabledAtInit);
        EXPECT_EQ(heard, std::vector<std::string>{c.enabledAtInit ? SceneNodeProxy::Event_OnDisable
                                                                  : SceneNodeProxy::Event_OnEnable});
        e->Destroy();
    }
}

TEST_F(SceneNodeComTest, DestroyingTheNodeDestroysTheEntityOnce) {
    auto e = GameEntity::New("hero");
    auto com = e->NewCom<SceneNodeCom>();
    auto counting = e->NewCom<CountingCom>();
    auto node = com->GO();
    auto proxy = node->AddComponent<SceneNodeProxy>();
    proxy->Init(e);
    listen(e);
    // The order can only be seen from inside the destruction, so the checks sit in a listener. It
    // captures locals by reference, which holds because the entity is destroyed by the Step()
    // below, within their scope.
    e->AddListener(SceneNodeProxy::Event_OnDestroy, Msg::MsgListener([&](Msg::MsgData*) {
                       EXPECT_FALSE(e->IsDestroyed()) << "the message comes before the destruction";
                       EXPECT_EQ(proxy->Entity(), nullptr) << "the proxy forgot the entity first";
                   }));

    SceneNode::Destroy(node);
    Step();
    EXPECT_TRUE(node->IsDestroyed());
    EXPECT_TRUE(e->IsDestroyed());
    EXPECT_EQ(GameEntities::Get("hero"), nullptr);
    // The node's end destroys the entity, whose own end would destroy the node again; a count of 1
    // shows that this stops after one round.
    EXPECT_EQ(counting->destroyed, 1);
    EXPECT_EQ(com->GO(), nullptr);
    // Disabling comes before destruction. OnEnable and OnStart are missing because listen was
    // called after Init had already sent them.
    EXPECT_EQ(heard,
              (std::vector<std::string>{SceneNodeProxy::Event_OnDisable, SceneNodeProxy::Event_OnDestroy}));
}

TEST_F(SceneNodeComTest, DestroyingTheEntityDestroysTheNodeOnce) {
    auto e = GameEntity::New("hero");
    auto com = e->NewCom<SceneNodeCom>();
    auto counting = e->NewCom<CountingCom>();
    auto node = com->GO();
    node->AddComponent<SceneNodeProxy>()->Init(e);
    e->Destroy();
    EXPECT_FALSE(node->IsDestroyed()) << "nodes go at the end of the frame";
    Step();
    EXPECT_TRUE(node->IsDestroyed());
    EXPECT_EQ(counting->destroyed, 1);
    // Destroying an entity that is already destroyed must not run the components' OnDestroy again.
    e->Destroy();
    EXPECT_EQ(counting->destroyed, 1);
}

TEST_F(SceneNodeComTest, ComponentIdsWalkBaseClassesEndingInCom) {
    // The components defined above live in an unnamed namespace, and that is how it is spelled in
    // their registered names.
    const auto full = [](const char* simple) { return std::string("(anonymous namespace).") + simple; };
    struct Case {
        std::optional<std::vector<std::string>> ids;
        std::vector<std::string> expected;
        const char* what;
    };
    const std::string entityCom = "Tech.Velmo.Stage.Entity.Com.AEntityCom";
    // Each list starts with the class itself and goes up while the base's name ends in Com.
    // FireShieldCom gives itself, ShieldCom and AEntityCom; IceShieldCom gives only itself,
    // because ShieldBase stops the walk before AEntityCom is reached.
    const std::vector<Case> cases = {
        {ComUtils::GetComIds<HeightCom>(),
         {"Tech.Velmo.Stage.Entity.Com.HeightCom"},
         "SceneNodeComBase ends the walk"},
        {ComUtils::GetComIds<SceneNodeCom>(), {"Tech.Velmo.Stage.Entity.Com.SceneNodeCom"}, "SceneNodeCom"},
        {ComUtils::GetComIds<Stage::Entity::Com::AOnFrameCom>(),
         {"Tech.Velmo.Stage.Entity.Com.AOnFrameCom", entityCom},
         "the interface IGameCom is no base class"},
        {ComUtils::GetComIds<CountingCom>(), {full("CountingCom"), entityCom}, "a game component"},
        {ComUtils::GetComIds<FireShieldCom>(),
         {full("FireShieldCom"), full("ShieldCom"), entityCom},
         "two levels"},
        {ComUtils::GetComIds<IceShieldCom>(), {full("IceShieldCom")}, "ShieldBase ends the walk"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.ids.has_value()) << c.what;
        EXPECT_EQ(*c.ids, c.expected) << c.what;
    }
    EXPECT_FALSE(ComUtils::GetComIds(nullptr).has_value());
    EXPECT_EQ(ComUtils::GetComIds<HeightCom>(), cases[0].ids) << "cached";
    Stage::Entity::Com::EffectPlayerCom effects;
    (void)effects;
    EXPECT_NE(Sys::TypeRegistry::Of<Stage::Entity::Com::EffectPlayerCom>(), nullptr);
}

}  // namespace

// Each line names a type and its direct base, and these links must match the class definitions:
// the expected ids follow them, for example from FireShieldCom to ShieldCom to AEntityCom. The
// lines stand outside the unnamed namespace but can still name its types within this file.
VELMO_REGISTER_TYPE(CountingCom, Tech::Velmo::Stage::Entity::Com::AEntityCom)
VELMO_REGISTER_TYPE(ShieldCom, Tech::Velmo::Stage::Entity::Com::AEntityCom)
VELMO_REGISTER_TYPE(FireShieldCom, ShieldCom)
VELMO_REGISTER_TYPE(ShieldBase, Tech::Velmo::Stage::Entity::Com::AEntityCom)
VELMO_REGISTER_TYPE(IceShieldCom, ShieldBase)
