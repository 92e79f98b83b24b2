// Sorting layers, the sprite renderer and the audio player on the host clock.
#include <gtest/gtest.h>

#include "host/audio/AudioSource.h"
#include "host/scene/SceneNode.h"
#include "host/scene/SortingLayers.h"
#include "host/render/SpriteRenderer.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;

// The layer registry is static, so the test resets it on entry and again at the end; a layer left
// behind would change the order another test sees.
TEST(SortingLayersTest, NamesWithValuesOrderTheLayers) {
    SortingLayers::Reset();
    int ui = SortingLayers::Add("UI", 100);
    int back = SortingLayers::Add("Background", -10);
    EXPECT_EQ(SortingLayers::Add("UI", 50), ui);  // re-adding changes the value only
    EXPECT_EQ(SortingLayers::Add("", 1), -1);
    EXPECT_EQ(SortingLayers::ValueOf("UI"), 50);
    // ValueOf answers 0 for an unknown name, which a real layer may also have. IdOf with its -1,
    // or Exists, is what tells the two apart.
    EXPECT_EQ(SortingLayers::ValueOf("Nope"), 0);
    EXPECT_EQ(SortingLayers::IdOf("Nope"), -1);
    EXPECT_EQ(SortingLayers::NameOf(back), "Background");
    std::vector<std::string> order;
    for (const auto& l : SortingLayers::Layers()) order.push_back(l.Name);
    // The order follows the values, not the order of adding: UI was added first but comes last.
    // Default was not added here, so it survives Reset, and its value lies between -10 and 50.
    EXPECT_EQ(order, (std::vector<std::string>{"Background", "Default", "UI"}));
    SortingLayers::Reset();
    EXPECT_FALSE(SortingLayers::Exists("UI"));
}

TEST(SpriteRendererTest, KeepsSpriteColourLayerOrderAndFlips) {
    velmo::test::HostApp host;
    SortingLayers::Reset();
    SortingLayers::Add("Front", 5);
    auto node = SceneNode::Create("hero");
    auto r = node->AddComponent<SpriteRenderer>();
    EXPECT_EQ(r->GetSprite(), nullptr);
    EXPECT_EQ(r->GetColor(), Color::white());
    EXPECT_EQ(r->SortingLayerName(), "Default");

    auto sprite = Sprite::Create("s", Texture2D::Create(4, 4));
    r->SetSprite(sprite);
    r->SetColor({1, 0, 0, 0.5f});
    r->SetSortingLayerName("Front");
    // The order is clamped to the signed 16-bit range. A plain narrowing cast would turn 100000
    // into -31072 and put the sprite behind its neighbours.
    r->SetSortingOrder(100000);
    r->SetFlipX(true);
    EXPECT_EQ(r->SortingLayerValue(), 5);
    EXPECT_EQ(r->SortingOrder(), 32767);
    EXPECT_TRUE(r->FlipX());
    EXPECT_FALSE(r->FlipY());

    // The copy is taken while the layer is still Front. It shares the sprite by pointer instead of
    // cloning it.
    auto copy = SceneNode::Instantiate(*node);
    auto rc = copy->GetComponent<SpriteRenderer>();
    ASSERT_TRUE(rc);
    EXPECT_EQ(rc->GetSprite(), sprite);
    EXPECT_EQ(rc->SortingLayerName(), "Front");
    EXPECT_TRUE(rc->FlipX());

    r->SetSortingLayerName("Missing");
    EXPECT_EQ(r->SortingLayerName(), "Default");
    EXPECT_EQ(host.engineLog->Count("Sorting layer 'Missing' does not exist"), 1u);
    // The test still holds its own pointer here, so the null that follows comes from the destroyed
    // state and not from the object's memory being gone.
    sprite->Destroy();
    EXPECT_EQ(r->GetSprite(), nullptr);
    SortingLayers::Reset();
}

TEST(AudioSourceTest, PlayingEndsAfterTheClipsLengthOfRealTime) {
    velmo::test::HostApp host;
    auto node = SceneNode::Create("speaker");
    auto src = node->AddComponent<AudioSource>();
    src->Play();
    EXPECT_FALSE(src->IsPlaying());
    EXPECT_EQ(host.engineLog->Count("has no clip to play"), 1u);

    src->SetClip(std::make_shared<AudioClip>("beep", 1, 1000, 500));  // 0.5 s
    src->SetVolume(3);
    EXPECT_FLOAT_EQ(src->Volume(), 1);
    src->Play();
    EXPECT_TRUE(src->IsPlaying());
    host.clock->Advance(0.25);
    EXPECT_TRUE(src->IsPlaying());
    EXPECT_NEAR(src->Time(), 0.25, 1e-9);
    host.clock->Advance(0.25);
    EXPECT_FALSE(src->IsPlaying());  // exactly the clip's length later

    src->SetLoop(true);
    src->Play();
    // 10.1 s is twenty passes of 0.5 s and 0.1 s into the next, so Time reports the position
    // within the pass.
    host.clock->Advance(10.1);
    EXPECT_TRUE(src->IsPlaying());
    EXPECT_NEAR(src->Time(), 0.1, 1e-6);
    src->SetLoop(false);  // the current pass finishes
    // The pass stands at 0.1 s when looping is turned off. Adding 0.3 gives 0.4, still inside the
    // 0.5 s clip; the next 0.2 runs past its end.
    host.clock->Advance(0.3);
    EXPECT_TRUE(src->IsPlaying());
    host.clock->Advance(0.2);
    EXPECT_FALSE(src->IsPlaying());

    src->Play();
    src->Stop();
    EXPECT_FALSE(src->IsPlaying());
    src->Play();
    src->SetEnabled(false);  // disabling stops it, and a disabled player does not start
    EXPECT_FALSE(src->IsPlaying());
    src->Play();
    EXPECT_FALSE(src->IsPlaying());
    EXPECT_EQ(host.engineLog->Count("Can not play a disabled audio source"), 1u);
}
