// Asset components and the audio channels.
#include <gtest/gtest.h>

#include "host/scene/SceneNode.h"
#include "tests/stage/AssetsFixture.h"
#include "velmo_stage/Assets/Coms/AssetCom.h"
#include "velmo_stage/Assets/Coms/SpriteRendererAssetCom.h"
#include "velmo_stage/Audio/AudioManager.h"
#include "velmo_stage/Entity/GameEntity.h"

using namespace Tech::Velmo;
using namespace Tech::Velmo::Stage::Assets;
using Stage::Assets::Coms::AssetCom;
using Stage::Assets::Coms::SpriteRendererAssetCom;
using Stage::Audio::AudioManager;
using velmo::test::Png;
using velmo::test::Wav;

namespace {

// Packs two sprites and two sound clips into one bundle, so the tests can judge components and
// audio channels by one measure: how many handles on each asset are still open.
class AssetComsTest : public velmo::test::AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        Host::AssetBundleWriter w("art");
        for (const char* name : {"hero", "villain"}) w.Add(name, "Sprite", Png(4, 4, velmo::test::Coord), std::string(name) + ".png");
        w.Add("long", "AudioClip", Wav(1, 1000, 16, 2500), "long.wav");  // 2.5 s
        w.Add("short", "AudioClip", Wav(1, 1000, 16, 500), "short.wav");  // 0.5 s
        addBundle(w, "art", {"hero", "villain", "long", "short"});
    }
    // Reads the reference count of the bundle's instance of `name`. An asset with no instance
    // counts as 0, so the tests can ask about one that is fully released without a special case.
    int handles(const std::string& name) {
        auto& inst = wrapper("art")->Instances();
        auto it = inst.find(name);
        return it == inst.end() ? 0 : it->second->RefCount();
    }
};

}  // namespace

TEST_F(AssetComsTest, AssetComSlotsReplaceAndReleaseTheirHandles) {
    auto entity = Stage::Entity::GameEntity::New("knight", {});
    auto com = entity->NewCom<AssetCom>();
    // The counter is static and goes on from whatever ran before, so it is reset to make the
    // generated names _slot_0 and _slot_1 predictable.
    AssetCom::slotIndex = 0;
    auto first = com->GetSprite("hero", "face");
    ASSERT_TRUE(first);
    EXPECT_EQ(com->Refs().at("face")->Owner(), "[AssetCom]knight/face");
    com->GetSprite("villain", "face");  // the same slot: hero goes
    EXPECT_EQ(handles("hero"), 0);
    EXPECT_TRUE(first->IsDestroyed());
    EXPECT_EQ(handles("villain"), 1);

    // Without a slot name each call takes a fresh slot, so the second load does not replace the
    // first and hero ends up with two handles.
    com->GetSprite("hero", std::nullopt);
    com->GetSprite("hero", std::nullopt);
    EXPECT_TRUE(com->Refs().contains("_slot_0"));
    EXPECT_TRUE(com->Refs().contains("_slot_1"));
    EXPECT_EQ(handles("hero"), 2);

    // One object in two slots: releasing the object releases both.
    auto heroAsset = com->Refs().at("_slot_0")->Asset();
    com->ReleaseAsset(heroAsset);
    EXPECT_EQ(handles("hero"), 0);
    // Only "face", still holding villain, is left.
    EXPECT_EQ(com->Refs().size(), 1u);

    // Villain now has two handles, in "face" and "extra". Releasing by handle drops just the
    // second, and releasing a slot name that does not exist changes nothing, so the count ends at
    // 1.
    auto kept = com->GetAssetRef("villain", "extra", "Sprite");
    com->ReleaseAsset(kept);
    EXPECT_TRUE(kept->IsDisposed());
    com->ReleaseAsset(std::string("absent"));
    EXPECT_EQ(handles("villain"), 1);
    EXPECT_EQ(com->GetSprite("missing", "x"), nullptr);
    entity->Destroy();  // releases what is left, once
    EXPECT_EQ(handles("villain"), 0);
    EXPECT_TRUE(com->Refs().empty());
}

TEST_F(AssetComsTest, SpriteRendererComShowsAndReleasesItsSprite) {
    auto node = Host::SceneNode::Create("portrait");
    auto com = node->AddComponent<SpriteRendererAssetCom>();
    auto renderer = node->GetComponent<Host::SpriteRenderer>();
    ASSERT_TRUE(renderer);  // added with the component
    EXPECT_EQ(com->SpriteRenderer(), renderer);

    // The component takes over the handle: setting another asset releases the one before, which is
    // why hero falls to 0 below without a release in the test.
    com->SetAsset(AssetBus::LoadSprite("hero"));
    ASSERT_TRUE(renderer->GetSprite());
    EXPECT_EQ(renderer->GetSprite()->Name(), "hero");
    EXPECT_EQ(com->Asset()->Owner(), "[SpriteRendererAssetCom]portrait");
    com->SetAsset(AssetBus::LoadSprite("villain"));
    EXPECT_EQ(handles("hero"), 0);
    // Null is a valid asset: it empties the renderer as well as releasing the handle.
    com->SetAsset(nullptr);
    EXPECT_EQ(renderer->GetSprite(), nullptr);
    EXPECT_EQ(handles("villain"), 0);

    com->SetAsset(AssetBus::LoadSprite("hero"));
    // The node goes while a sprite is still set, so the release has to come from the component's
    // own destruction.
    Host::SceneNode::DestroyImmediate(node);
    EXPECT_EQ(handles("hero"), 0);
}

class AudioTest : public AssetComsTest {
protected:
    void SetUp() override {
        AssetComsTest::SetUp();
        node = Host::SceneNode::Create("audio");
        audio = std::make_unique<AudioManager>(node);
    }
    void TearDown() override {
        // The manager goes first, while the bundle store its handles came from has not been
        // cleared yet.
        audio.reset();
        AssetComsTest::TearDown();
    }
    std::shared_ptr<Host::SceneNode> node;
    std::unique_ptr<AudioManager> audio;
};

TEST_F(AudioTest, NineOverlappingSoundsOnEightChannels) {
    // The clock is not stepped in this test, so no clip can end and free its channel: every call
    // needs a new one and takes one handle.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(audio->Play("long")) << i;
    EXPECT_EQ(handles("long"), 8);
    EXPECT_EQ(audio->Play("long"), nullptr);
    EXPECT_EQ(log.Count("Max audio channel number : 8"), 1u);
    // The refused sound's handle is not left behind.
    EXPECT_EQ(handles("long"), 8);
    EXPECT_EQ(audio->Channels().size(), 8u);
    EXPECT_EQ(node->GetComponents<Host::AudioSource>().size(), 8u);
    // All eight channels are still taken here, yet it is the missing clip that gets logged.
    EXPECT_EQ(audio->Play("unknown"), nullptr);
    EXPECT_EQ(log.Count("Cannot find AudioClip : unknown"), 1u);
}

TEST_F(AudioTest, AFinishedChannelIsReleasedByThePollAndReused) {
    auto a = audio->Play("short");
    auto b = audio->Play("long");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // Six steps of 0.25 s make 1.5 s: past the short clip's 0.5 s and past one poll, but within
    // the long clip's 2.5 s, so only the first channel becomes free.
    Step(0.25, 6);  // the short clip is over and the once-a-second poll has run
    EXPECT_EQ(handles("short"), 0);
    EXPECT_EQ(a->Clip(), nullptr);
    auto c = audio->Play("short");
    EXPECT_EQ(c, a);  // reused, not a new one
    EXPECT_EQ(audio->Channels().size(), 2u);
}

TEST_F(AudioTest, VolumeReachesPlayingChannelsOnlyAndMuteAll) {
    auto idle = audio->Play("short");
    auto playing = audio->Play("long");
    // After 1 s the 0.5 s clip is over and the 2.5 s clip still plays, which gives one idle and
    // one playing channel.
    Step(0.25, 4);
    ASSERT_FALSE(idle->IsPlaying());
    // A volume change skips the idle channel, which stays at 1.0 until its next Play. Mute, in
    // contrast, reaches idle channels at once.
    audio->SetVolume(0.3f);
    EXPECT_FLOAT_EQ(playing->AudioCom()->Volume(), 0.3f);
    EXPECT_FLOAT_EQ(idle->AudioCom()->Volume(), 1.0f);
    audio->SetMute(true);
    EXPECT_TRUE(idle->AudioCom()->Mute());
    EXPECT_TRUE(playing->AudioCom()->Mute());
    EXPECT_EQ(audio->Play("short"), idle);
    EXPECT_FLOAT_EQ(idle->AudioCom()->Volume(), 0.3f);  // given when it plays again
}

TEST_F(AudioTest, LoopingSoundsKeepTheirClipUntilStopped) {
    auto loop = audio->Play("short", true);
    auto other = audio->Play("short", true);
    // Ten seconds are twenty lengths of the clip and about ten polls; none of them may take a
    // looping channel for a finished one.
    Step(0.25, 40);
    EXPECT_EQ(handles("short"), 2);
    // Stop gives the handle back at once; no frame is run before the count is read.
    loop->Stop();
    EXPECT_EQ(handles("short"), 1);
    audio->StopAll();
    EXPECT_EQ(handles("short"), 0);
    EXPECT_FALSE(other->IsPlaying());
    // Dispose also takes the AudioSource components off the node, not just the channels out of the
    // list.
    audio->Dispose();
    EXPECT_TRUE(audio->Channels().empty());
    EXPECT_TRUE(node->GetComponents<Host::AudioSource>().empty());
}

TEST_F(AudioTest, AnInactivePlayerOrDestroyedNodeTakesNoHandle) {
    node->SetActive(false);
    EXPECT_TRUE(audio->Play("short"));  // the channel exists but cannot play
    EXPECT_EQ(log.Count("Audio Channel is not active"), 1u);
    EXPECT_EQ(handles("short"), 0);
    // The shared_ptr keeps the object in memory after its destruction, so a manager can still be
    // built on it. Play has to notice the state, log it and keep no handle.
    Host::SceneNode::DestroyImmediate(node);
    auto fresh = std::make_unique<AudioManager>(node);
    EXPECT_EQ(fresh->Play("short"), nullptr);
    EXPECT_EQ(log.Count("The SceneNode to which the sound was added has been destroyed"), 1u);
    EXPECT_EQ(handles("short"), 0);
}
